#pragma once
// The connect handshake: one request with the player's name, colours,
// password and protocol version; one reply classified as accepted (with the
// open transport) or refused.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/Console.h"
#include "core/Parameters.h"
#include "net/NetClientTransport.h"
#include "net/NetQuery.h"

struct ConnectAccepted {
  Parameters params;
  std::unique_ptr<NetClientTransport> transport;
};

struct ConnectRefused {
  Parameters params;
};

using ConnectResult = std::variant<ConnectAccepted, ConnectRefused>;

namespace zk {

class IConnectAttempt {
 public:
  virtual ~IConnectAttempt() = default;
  virtual int checkQuery() = 0;
  virtual std::optional<ConnectResult> getResult() = 0;
  virtual const std::string& getAddress() const = 0;
};

class ConnectAttempt : public NetQuery, public IConnectAttempt {
 public:
  ConnectAttempt(Console& console, const std::string& address, int timeoutMs);

  int checkQuery() override { return NetQuery::checkQuery(); }
  std::optional<ConnectResult> getResult() override;
  const std::string& getAddress() const override { return address(); }

  // The request: byte 1 and the five entries taken from the console.
  static std::vector<uint8_t> buildConnectRequest(Console& console);

 private:
  void parseConnectReply(std::span<const uint8_t> reply);

  std::optional<ConnectResult> m_result;
  // A transport taken for an S2C_INIT that then did not decode: it is inside
  // its own receive pass, so it lives on until the attempt is destroyed.
  std::unique_ptr<NetClientTransport> m_spent;
};

}  // namespace zk

std::unique_ptr<zk::IConnectAttempt> makeConnectAttempt(Console& console, const std::string& address,
                                                        int timeoutMs);
