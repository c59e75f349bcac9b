/*
 * Registers the connect and reconnect console commands and their variables, starts at most one
 * connection attempt through the injected factory, and checks pending attempts on each call to
 * poll. connect reads net_connect_timeout and passes the host text and that time-out to the
 * factory. poll removes finished attempts, reports time-outs, refusals and errors on the console,
 * and returns the accepted transport with the server's parameters. On acceptance the address is
 * stored in net_lastconnect, which reconnect replays through the connect command.
 */
#include "net/ConnectAttemptManager.h"

#include <cstdlib>
#include <stdexcept>

namespace zk {

namespace {

void printLine(Console& console, const std::string& text) {
  auto out = console.get_stream();
  *out << text << std::endl;
}

}  // namespace

// Both command lambdas capture this, so the manager must stay alive for as long as the console can
// run these commands.
ConnectAttemptManager::ConnectAttemptManager(Console& console, Factory factory) : m_factory(std::move(factory)) {
  console.variables.init("net_lastconnect", "localhost");
  console.variables.init("net_connect_timeout", 1500);
  console.variables.init("password", "");
  console.add_command("connect", {"Usage: connect [hostname]<:port>", "Join a game-hosting server."},
                      [this](Console& c, const std::vector<std::string>& args, bool pressed) {
                        connect(c, args, pressed);
                      });
  console.add_command("reconnect",
                      {"Usage: reconnect", "Reconnect to the most recent server.",
                       "Equivalent to 'connect $net_lastconnect'."},
                      [this](Console& c, const std::vector<std::string>& args, bool pressed) {
                        reconnect(c, args, pressed);
                      });
}

void ConnectAttemptManager::connect(Console& console, const std::vector<std::string>& args, bool pressed) {
  // Only the call with pressed true acts; a call with pressed false does nothing.
  if (!pressed) return;
  if (args.size() < 2) {
    // Without a hostname argument, the command's usage is printed through the help command.
    console.execute("help " + args[0], true);
    return;
  }
  // Any attempt still in the list blocks a new one, so there is at most one attempt at a time.
  if (!m_attempts.empty()) {
    printLine(console, "Connection attempt already in progress.");
    return;
  }
  // strtol gives 0 for text with no digits, so a non-numeric time-out variable becomes 0.
  const int timeout =
      static_cast<int>(std::strtol(console.variables.get("net_connect_timeout").c_str(), nullptr, 10));
  try {
    // When the factory throws, nothing is added, so a later connect can try again.
    m_attempts.push_back(m_factory(console, args[1], timeout));
  } catch (const NetClientTransport::Exception& e) {
    printLine(console, std::string("Couldn't connect: ") + e.what());
  }
}

void ConnectAttemptManager::reconnect(Console& console, const std::vector<std::string>&, bool pressed) {
  if (!pressed) return;
  // Runs through the console instead of calling connect directly, so the usage and in-progress
  // checks apply here too.
  console.execute("connect " + console.variables.get("net_lastconnect"), true);
}

std::optional<ConnectAccepted> ConnectAttemptManager::poll(Console& console) {
  std::optional<ConnectAccepted> result;
  // Finished attempts are moved here and are destroyed only when poll returns, after the loop has
  // stopped using them.
  std::list<std::unique_ptr<IConnectAttempt>> dropped;
  for (auto it = m_attempts.begin(); it != m_attempts.end();) {
    bool drop = true;
    try {
      // 1 means timed out and 2 means answered; any other value means still pending, and the
      // attempt is kept.
      switch ((*it)->checkQuery()) {
        case 1:
          printLine(console, "Connection attempt timed out.");
          break;
        case 2: {
          const std::string address = (*it)->getAddress();
          std::optional<ConnectResult> r = (*it)->getResult();
          if (!r) throw std::runtime_error("ConnectAttempt returned nil result unexpectedly");
          if (auto* accepted = std::get_if<ConnectAccepted>(&*r)) {
            if (!accepted->transport) throw std::runtime_error("Netclient = null in ConnectAccepted");
            console.variables.set("net_lastconnect", address);
            // The transport is moved out of the attempt into the returned value, together with the
            // accepted parameters.
            result.emplace(ConnectAccepted{accepted->params, std::move(accepted->transport)});
          } else {
            const auto& refused = std::get<ConnectRefused>(*r);
            printLine(console, "Connection attempt refused:" + refused.params.get("msg"));
          }
          break;
        }
        default:
          drop = false;
      }
    } catch (const NetQuery::Error& e) {
      printLine(console, e.what());
    } catch (const NetClientTransport::Exception& e) {
      printLine(console, std::string("Couldn't check connection attempt: ") + e.what());
    }
    // next is taken before splicing, because splice moves the node that it points at into dropped.
    auto next = std::next(it);
    if (drop) dropped.splice(dropped.end(), m_attempts, it);
    it = next;
  }
  if (result && !result->transport) throw std::runtime_error("Netclient = null in ConnectAccepted, #2");
  return result;
}

}  // namespace zk
