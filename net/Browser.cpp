/*
 * Runs the console's server browser. The refresh command sends one query to the master server;
 * each update polls it, and when the list arrives the addresses are queued. From that queue update
 * starts up to net_queryrate server queries per call, polls them and collects the listed replies
 * in m_servers. Once the queue and the queries are both empty, it prints the records sorted by
 * ping. Refreshing a single address queries that server alone and prints its record as soon as it
 * arrives.
 */
#include "net/Browser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/Clock.h"
#include "net/Fragmenter.h"
#include "net/Protocol.h"

namespace zk {

namespace {

void printLine(Console& console, const std::string& text) {
  auto out = console.get_stream();
  *out << text << std::endl;
}

// Text with no leading digits reads as 0.
int readInt(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

int timeoutOf(Console& console) { return readInt(console.variables.get("net_browser_timeout")); }

}  // namespace

std::string Browser::formatAddress(uint32_t address, uint16_t port) {
  return std::to_string(address & 0xff) + "." + std::to_string((address >> 8) & 0xff) + "." +
         std::to_string((address >> 16) & 0xff) + "." + std::to_string(address >> 24) + ":" + std::to_string(port);
}

Browser::MasterQuery::MasterQuery(const std::string& address, int timeoutMs)
    : NetQuery(address, static_cast<uint32_t>(timeoutMs), zk::protocol::kDefaultMasterPort,
               {zk::protocol::MASTER_LIST}, [this](std::span<const uint8_t> reply) {
                 // Each entry is 6 bytes, a 4-byte address followed by a little-endian port, and a
                 // trailing partial entry is ignored: a 14-byte reply yields two addresses.
                 for (size_t at = 0; at + 6 <= reply.size(); at += 6) {
                   const uint8_t* r = reply.data() + at;
                   const uint32_t addr = zk::protocol::readU32(r);
                   const uint16_t port = static_cast<uint16_t>(r[4] | r[5] << 8);
                   m_addresses.push_back(formatAddress(addr, port));
                 }
               }) {}

Browser::ServerQuery::ServerQuery(const std::string& address, int timeoutMs, bool listed)
    : NetQuery(address, static_cast<uint32_t>(timeoutMs), zk::protocol::kDefaultServerPort,
               {zk::protocol::SERVER_INFO}, [this](std::span<const uint8_t> reply) { onReply(reply); }),
      m_listed(listed) {}

void Browser::ServerQuery::onReply(std::span<const uint8_t> reply) {
  if (reply.empty()) throw Error("Unexpected empty message received while listening for server query response");
  if (reply[0] != zk::protocol::SERVER_INFO_REPLY)
    throw Error("Unexpected '" + std::to_string(static_cast<int>(static_cast<int8_t>(reply[0]))) +
                "' message received when listening for server query response.");
  // The first byte is the message type and the record follows it.
  m_info.read(reply.data() + 1, reply.size() - 1);
  // The hostname field is overwritten with the queried address, whatever the server sent.
  m_info.set("hostname", address());
  // The difference is taken in unsigned 32-bit arithmetic and read back as signed, so a wrap of
  // the millisecond clock between send and reply still gives a small positive ping.
  m_info.set("ping", static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(Clock::nowMs()) -
                                                           static_cast<uint32_t>(startTime()))));
}

// The command captures this, so the Browser must outlive the console's use of that command.
Browser::Browser(Console& console, const std::string& master) {
  console.variables.init("net_master", master);
  console.variables.init("net_queryrate", 1);
  console.variables.init("net_browser_timeout", 1500);
  console.add_command("refresh",
                      {"Usage: refresh [address]?", "If no argument is provided, updates the server list from",
                       "the master server and refreshes all servers, sorting by",
                       "ping.  If an argument is provided, refreshes that server", "alone."},
                      [this](Console& c, const std::vector<std::string>& args, bool pressed) {
                        refresh(c, args, pressed);
                      });
}

void Browser::refresh(Console& console, const std::vector<std::string>& args, bool pressed) {
  // Only presses act; releases are ignored.
  if (!pressed) return;
  if (args.size() >= 2) {
    // A single-server query is not listed: its record is printed directly, never joins m_servers,
    // and may run even while a full refresh is active.
    queryServer(console, args[1], false);
    return;
  }
  // Any master query, server query or queued address means a full refresh is still running.
  if (!m_masterQueries.empty() || !m_serverQueries.empty() || !m_pending.empty()) {
    printLine(console, "Refresh already in progress.");
    return;
  }
  const std::string master = console.variables.get("net_master");
  try {
    // If the query's constructor throws the transport exception, nothing is added.
    m_masterQueries.emplace_back(master, timeoutOf(console));
  } catch (const NetClientTransport::Exception& e) {
    printLine(console, "Couldn't query master (" + master + "): ");
    printLine(console, std::string("  ") + e.what());
    return;
  }
  printLine(console, "Sent query to master.");
}

void Browser::queryServer(Console& console, const std::string& address, bool listed) {
  try {
    m_serverQueries.emplace_back(address, timeoutOf(console), listed);
  } catch (const NetClientTransport::Exception& e) {
    printLine(console, "Couldn't query server (" + address + "): ");
    printLine(console, std::string("  ") + e.what());
  }
}

void Browser::update(Console& console) {
  std::list<MasterQuery> doneMasters;
  // checkQuery returns 1 on timeout and 2 on completion. Finished queries are spliced into
  // doneMasters and destroyed only when update returns.
  for (auto it = m_masterQueries.begin(); it != m_masterQueries.end();) {
    bool drop = true;
    try {
      switch (it->checkQuery()) {
        case 1:
          printLine(console, "Query to master server timed out.");
          break;
        case 2: {
          const size_t n = it->addresses().size();
          printLine(console, "Received updated server list.");
          printLine(console, std::to_string(n) + " server" + (n == 1 ? "" : "s") + " found.");
          printLine(console, "Refreshing server list...");
          // A new list discards the previous records before the new replies arrive.
          m_servers.clear();
          m_pending.insert(m_pending.end(), it->addresses().begin(), it->addresses().end());
          m_collecting = true;
          break;
        }
        default:
          // Any other result keeps the query for the next update, while an exception leaves drop
          // set and removes it.
          drop = false;
      }
    } catch (const NetQuery::Error& e) {
      printLine(console, e.what());
    } catch (const NetClientTransport::Exception& e) {
      printLine(console, "Couldn't query master server: ");
      printLine(console, std::string("  ") + e.what());
    }
    auto next = std::next(it);
    if (drop) doneMasters.splice(doneMasters.end(), m_masterQueries, it);
    it = next;
  }

  // With a rate of 1 and 30 queued addresses, one server query starts per update for 30 updates; a
  // rate of 0 or less starts none.
  long rate = std::strtol(console.variables.get("net_queryrate").c_str(), nullptr, 10);
  while (rate > 0 && !m_pending.empty()) {
    const std::string address = m_pending.front();
    m_pending.pop_front();
    // queryServer catches transport failures itself, so a bad address is printed and skipped.
    queryServer(console, address, true);
    --rate;
  }

  std::list<ServerQuery> doneServers;
  for (auto it = m_serverQueries.begin(); it != m_serverQueries.end();) {
    bool drop = true;
    try {
      switch (it->checkQuery()) {
        case 1:
          printLine(console, "Query to '" + it->address() + "' timed out.");
          break;
        case 2:
          if (it->listed())
            m_servers.push_back(it->info());
          else
            printServer(console, it->info());
          break;
        default:
          drop = false;
      }
    } catch (const NetQuery::Error& e) {
      printLine(console, e.what());
    } catch (const Parameters::Exception& e) {
      printLine(console, e.what());
    } catch (const NetClientTransport::Exception& e) {
      printLine(console, "Couldn't query server: ");
      printLine(console, std::string("  ") + e.what());
    }
    auto next = std::next(it);
    if (drop) doneServers.splice(doneServers.end(), m_serverQueries, it);
    it = next;
  }

  // A collection ends only when nothing waits and nothing is left to ask: on
  // a fast network every query of one update may already be answered while
  // addresses are still pending.
  if (m_collecting && m_serverQueries.empty() && m_pending.empty()) {
    m_collecting = false;
    if (!m_servers.empty()) {
      // Equal pings end in no particular order, since std::sort is not stable.
      std::sort(m_servers.begin(), m_servers.end(), pingLess);
      for (const Parameters& record : m_servers) printServer(console, record);
    }
  }
}

bool Browser::pingLess(const Parameters& a, const Parameters& b) {
  // A non-numeric ping reads as 0 and sorts first.
  return std::strtol(a.get("ping").c_str(), nullptr, 10) < std::strtol(b.get("ping").c_str(), nullptr, 10);
}

void Browser::printServer(Console& console, const Parameters& record) {
  char line[256];
  // The name is cut to 20 characters to fit the %20s column; snprintf cuts the whole line at 255
  // characters.
  const std::string name = record.get("name").substr(0, 20);
  std::snprintf(line, sizeof(line), "%20s %3dms %8s %d/%d v%d %-22s", name.c_str(), readInt(record.get("ping")),
                record.get("map").c_str(), readInt(record.get("players")), readInt(record.get("maxplayers")),
                readInt(record.get("version")), record.get("hostname").c_str());
  printLine(console, line);
}

}  // namespace zk
