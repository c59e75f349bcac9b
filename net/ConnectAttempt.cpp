/*
 * Builds the connect request from console variables and turns its single reply into a
 * ConnectResult. The handler passed to NetQuery classifies the reply's first byte. S2C_INIT takes
 * the transport out of the query and, if the body decodes, hands it over in ConnectAccepted.
 * S2C_DROP, and any other type, give ConnectRefused carrying the server's fields or a "msg" entry.
 * getResult moves the result out and leaves an emptied result of the same kind behind.
 */
#include "net/ConnectAttempt.h"

#include "net/Protocol.h"

namespace zk {

namespace {

// The protocol version this client speaks.
constexpr int kProtocolVersion = 2;

// An empty optional on a decode failure lets each caller pick its own fallback message.
std::optional<Parameters> decode(std::span<const uint8_t> body) {
  Parameters p;
  try {
    p.read(body.data(), body.size());
  } catch (const Parameters::Exception&) {
    return std::nullopt;
  }
  return p;
}

Parameters withMsg(const char* msg) {
  Parameters p;
  p.set("msg", msg);
  return p;
}

}  // namespace

std::vector<uint8_t> ConnectAttempt::buildConnectRequest(Console& console) {
  Parameters p;
  // The four string entries are copied as they are, and the protocol version is added as the
  // fifth.
  for (const char* key : {"cl_color_body", "cl_color_eye", "name", "password"})
    p.set(key, console.variables.get(key));
  p.set("version", kProtocolVersion);
  // The buffer holds one type byte followed by the serialised parameters.
  std::vector<uint8_t> out(1 + p.size());
  out[0] = zk::protocol::C2S_CONNECT;
  p.write(out.data() + 1);
  return out;
}

ConnectAttempt::ConnectAttempt(Console& console, const std::string& address, int timeoutMs)
    : NetQuery(address, static_cast<uint32_t>(timeoutMs), zk::protocol::kDefaultServerPort,
               buildConnectRequest(console), [this](std::span<const uint8_t> reply) { parseConnectReply(reply); }) {}

void ConnectAttempt::parseConnectReply(std::span<const uint8_t> reply) {
  std::unique_ptr<NetClientTransport> taken;
  // The transport is taken only for S2C_INIT. If that body then fails to decode, the transport is
  // kept in m_spent rather than returned to the query.
  if (!reply.empty() && reply[0] == zk::protocol::S2C_INIT) taken = takeTransport();
  if (reply.empty()) throw NetQuery::Error("Unexpected empty message received from server during connection attempt.");
  const auto body = reply.subspan(1);
  if (reply[0] == zk::protocol::S2C_INIT) {
    if (auto params = decode(body)) {
      m_result.emplace(ConnectAccepted{std::move(*params), std::move(taken)});
    } else {
      m_result.emplace(ConnectRefused{withMsg("Invalid connection response")});
      m_spent = std::move(taken);
    }
  } else if (reply[0] == zk::protocol::S2C_DROP) {
    if (auto params = decode(body))
      m_result.emplace(ConnectRefused{std::move(*params)});
    else
      m_result.emplace(ConnectRefused{withMsg("Invalid connection response")});
  } else {
    // An unknown message type becomes a refusal whose msg is "error".
    m_result.emplace(ConnectRefused{withMsg("error")});
  }
}

std::optional<ConnectResult> ConnectAttempt::getResult() {
  if (!m_result) return std::nullopt;
  ConnectResult out = std::move(*m_result);
  // The attempt keeps an emptied result of the same kind.
  if (std::holds_alternative<ConnectAccepted>(out))
    *m_result = ConnectAccepted{};
  else
    *m_result = ConnectRefused{};
  // Later calls return the emptied result rather than nullopt, so only the first call carries the
  // server's parameters and the transport.
  return std::optional<ConnectResult>(std::move(out));
}

}  // namespace zk

std::unique_ptr<zk::IConnectAttempt> makeConnectAttempt(Console& console, const std::string& address,
                                                        int timeoutMs) {
  return std::make_unique<zk::ConnectAttempt>(console, address, timeoutMs);
}
