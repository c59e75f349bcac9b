#pragma once
// Owns the user's way of joining a server: the connect and reconnect commands,
// their variables, and the pending handshake, polled once a frame.

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "core/Console.h"
#include "net/ConnectAttempt.h"

namespace zk {

class ConnectAttemptManager {
 public:
  using Factory = std::function<std::unique_ptr<IConnectAttempt>(Console&, const std::string&, int)>;

  ConnectAttemptManager(Console& console, Factory factory);
  ConnectAttemptManager(const ConnectAttemptManager&) = delete;
  ConnectAttemptManager& operator=(const ConnectAttemptManager&) = delete;

  // The accepted transport and the server's initial parameters, once.
  std::optional<ConnectAccepted> poll(Console& console);

 private:
  void connect(Console& console, const std::vector<std::string>& args, bool pressed);
  void reconnect(Console& console, const std::vector<std::string>& args, bool pressed);

  Factory m_factory;
  std::list<std::unique_ptr<IConnectAttempt>> m_attempts;
};

}  // namespace zk
