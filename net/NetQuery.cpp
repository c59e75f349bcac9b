#include "net/NetQuery.h"

#include <cstdlib>

#include "core/Clock.h"
#include "net/NetClient2.h"

NetQuery::Target NetQuery::splitAddress(const std::string& address, uint16_t defaultPort) {
  const auto colon = address.find(':');
  if (address.empty() || colon == std::string::npos) return {address, defaultPort};
  const std::string portText = address.substr(colon + 1);
  const long port = std::strtol(portText.c_str(), nullptr, 10);
  return {address.substr(0, colon), static_cast<uint16_t>(port)};
}

NetQuery::NetQuery(const std::string& address, uint32_t timeoutMs, uint16_t defaultPort,
                   std::vector<uint8_t> request, std::function<void(std::span<const uint8_t>)> onReply)
    : m_address(address), m_onReply(std::move(onReply)) {
  const Target target = splitAddress(address, defaultPort);
  auto client = std::make_unique<NetClient2>(target.host, target.port);
  client->send(request);
  m_netclient = std::move(client);
  const int64_t now = Clock::nowMs();
  m_startTime = static_cast<int32_t>(now);
  // In 64 bits, then cut: a time-out that wraps (a negative one passed as
  // unsigned) lands at or before the start and so times out at once.
  m_deadline = static_cast<int32_t>(static_cast<uint32_t>(now + static_cast<int64_t>(timeoutMs)));
}

NetQuery::~NetQuery() = default;

int NetQuery::checkQuery() {
  if (!m_netclient) throw std::runtime_error("NetQuery::checkQuery: !m_netclient");
  m_answered = false;
  const int32_t now = static_cast<int32_t>(Clock::nowMs());
  if (static_cast<int32_t>(static_cast<uint32_t>(m_deadline) - static_cast<uint32_t>(now)) <= 0) return 1;
  // The reply handler may take the transport; it stays alive meanwhile.
  NetClientTransport* transport = m_netclient.get();
  transport->receive(*this);
  return m_answered ? 2 : 0;
}

bool NetQuery::onReceive(std::optional<std::span<const uint8_t>> message) {
  if (!message) return false;
  m_answered = true;
  m_onReply(*message);
  return false;
}
