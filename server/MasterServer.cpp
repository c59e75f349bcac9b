/*
 * Keeps the master server's registry and answers its datagrams without touching a socket. handle
 * checks a datagram's header and hands a heartbeat payload to heartbeat, which adds or refreshes
 * an entry keyed by source address and game port. A lone list byte is answered with the records
 * payload cut into fragments, once allowReply's per-source budget allows it. m_servers and the
 * per-address counts in m_perAddress change together on every insert and expiry.
 */
#include "server/MasterServer.h"

#include <algorithm>
#include <cstdlib>

#include "core/Parameters.h"
#include "net/Fragmenter.h"
#include "net/Protocol.h"

namespace zk::master {

std::string formatEndpoint(uint32_t addr, uint16_t port) {
  // The address is in network byte order, so its first byte in memory is the first dotted octet on
  // any host.
  const auto* b = reinterpret_cast<const uint8_t*>(&addr);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]) + ":" + std::to_string(port);
}

MasterServer::MasterServer(Config config) : m_config(config) {}

void MasterServer::say(const std::string& line) const {
  if (log) log(line);
}

std::vector<std::vector<uint8_t>> MasterServer::handle(std::span<const uint8_t> datagram, uint32_t addr,
                                                       uint16_t port, int64_t nowMs) {
  using namespace zk::protocol;
  const auto header = readHeader(datagram);
  if (!header || header->fragment || port == 0) return {};
  // The client zeroes every header byte after the connection number; anything
  // else is not one of ours.
  for (size_t i = kOffFragment; i < kHeaderSize; ++i)
    if (datagram[i] != 0) return {};
  const auto payload = datagram.subspan(kHeaderSize);
  if (payload.empty()) return {};
  if (payload[0] == MASTER_HEARTBEAT) {
    heartbeat(payload.subspan(1), addr, nowMs);
    return {};
  }
  // A list request is exactly one byte; anything longer or of another type gets no reply.
  if (payload[0] != MASTER_LIST || payload.size() != 1) return {};
  if (!allowReply(addr, nowMs)) return {};
  expire(nowMs);
  const std::vector<uint8_t> body = records();
  // Each reply takes the next message id, so the pieces of successive replies carry different ids.
  return fragment(header->connection, m_nextMessageId++, body, m_config.maxPiece);
}

void MasterServer::heartbeat(std::span<const uint8_t> payload, uint32_t addr, int64_t nowMs) {
  Parameters params;
  try {
    params.read(payload.data(), payload.size());
  } catch (const Parameters::Exception&) {
    return;
  }
  const std::string& text = params.get("port");
  char* end = nullptr;
  const long gamePort = std::strtol(text.c_str(), &end, 10);
  // The port must be the whole text: strtol stops at the 'a' of "27a", leaving end off the
  // terminator, so it is refused, as is anything outside 1..65535.
  if (text.empty() || *end != '\0' || gamePort < 1 || gamePort > 65535) return;
  const Key key{addr, static_cast<uint16_t>(gamePort)};
  auto it = m_servers.find(key);
  // A known server only has its time refreshed; the limits apply to new entries alone.
  if (it != m_servers.end()) {
    it->second = nowMs;
    return;
  }
  expire(nowMs);
  // operator[] creates a zero count for a new address; when the entry is refused, that empty count
  // is erased again so refused addresses do not pile up in the map.
  size_t& fromHere = m_perAddress[addr];
  if (m_servers.size() >= m_config.maxServers || fromHere >= m_config.maxPerAddress) {
    if (fromHere == 0) m_perAddress.erase(addr);
    return;
  }
  ++fromHere;
  m_servers.emplace(key, nowMs);
  say("registered " + formatEndpoint(key.addr, key.port));
}

void MasterServer::expire(int64_t nowMs) {
  for (auto it = m_servers.begin(); it != m_servers.end();) {
    if (nowMs - it->second >= m_config.expiryMs) {
      say("expired " + formatEndpoint(it->first.addr, it->first.port));
      auto count = m_perAddress.find(it->first.addr);
      // The count falls with its entry and is dropped at zero, so m_perAddress holds only
      // addresses that still own entries.
      if (count != m_perAddress.end() && --count->second == 0) m_perAddress.erase(count);
      it = m_servers.erase(it);
    } else {
      ++it;
    }
  }
}

bool MasterServer::allowReply(uint32_t addr, int64_t nowMs) {
  auto it = m_budgets.find(addr);
  if (it == m_budgets.end()) {
    if (m_budgets.size() >= m_config.maxSources) {
      std::erase_if(m_budgets, [&](const auto& kv) { return nowMs - kv.second.windowStart >= m_config.windowMs; });
      // Every tracked source is still within its window: a flood of distinct
      // addresses; answer none of the newcomers until windows pass.
      if (m_budgets.size() >= m_config.maxSources) return false;
    }
    it = m_budgets.emplace(addr, Budget{nowMs, 0}).first;
  }
  Budget& b = it->second;
  // Fixed windows: with 5 replies per 10000 ms, requests at 0, 1, 2, 3 and 4 s pass, one at 5 s is
  // refused, and one at 10 s opens a new window with used back at 0.
  if (nowMs - b.windowStart >= m_config.windowMs) b = Budget{nowMs, 0};
  if (b.used >= m_config.repliesPerWindow) return false;
  ++b.used;
  return true;
}

std::vector<uint8_t> MasterServer::records() const {
  std::vector<uint8_t> out;
  out.reserve(m_servers.size() * 6);
  for (const auto& [key, last] : m_servers) {
    const auto* a = reinterpret_cast<const uint8_t*>(&key.addr);
    out.insert(out.end(), a, a + 4);
    out.push_back(static_cast<uint8_t>(key.port & 0xff));
    out.push_back(static_cast<uint8_t>(key.port >> 8));
  }
  return out;
}

}  // namespace zk::master
