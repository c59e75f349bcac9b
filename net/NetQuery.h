#pragma once
// A one-shot exchange: opens a transport to one address, sends one request,
// and is polled until a reply arrives or the time-out passes.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/NetClientTransport.h"

class NetQuery : private NetClientTransport::Handler {
 public:
  // A reply the query cannot use.
  class Error : public std::runtime_error {
   public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
  };

  // address: "host" or "host:port" (the text after the first colon, read as a
  // base-10 number cut to 16 bits; not a number gives 0).
  NetQuery(const std::string& address, uint32_t timeoutMs, uint16_t defaultPort, std::vector<uint8_t> request,
           std::function<void(std::span<const uint8_t>)> onReply);
  ~NetQuery() override;
  NetQuery(const NetQuery&) = delete;
  NetQuery& operator=(const NetQuery&) = delete;

  // 0 pending, 1 timed out (without reading), 2 a reply was handled.
  int checkQuery();
  const std::string& address() const { return m_address; }
  int32_t startTime() const { return m_startTime; }
  std::unique_ptr<NetClientTransport> takeTransport() { return std::move(m_netclient); }

  struct Target {
    std::string host;
    uint16_t port;
  };
  static Target splitAddress(const std::string& address, uint16_t defaultPort);

 protected:
  std::unique_ptr<NetClientTransport> m_netclient;

 private:
  bool onReceive(std::optional<std::span<const uint8_t>> message) override;

  int32_t m_startTime = 0;
  int32_t m_deadline = 0;
  std::string m_address;
  bool m_answered = false;
  std::function<void(std::span<const uint8_t>)> m_onReply;
};
