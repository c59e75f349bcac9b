#pragma once
// UDP implementation of NetClientTransport: one socket bound to any local
// port, one remote IPv4 address, the 60-byte header on every datagram, and
// reassembly of fragmented messages.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/Fragmenter.h"
#include "net/NetClientTransport.h"

class NetClient2 : public NetClientTransport {
 public:
  // Bounds on what a fragment header may make us hold: a larger count is
  // refused, a message growing beyond kMaxMessageBytes is dropped, and the
  // oldest pending message goes when a new one would exceed kMaxPending.
  static constexpr uint32_t kMaxFragments = 4096;
  static constexpr size_t kMaxMessageBytes = 4u << 20;
  static constexpr size_t kMaxPending = 16;
  // A message must be complete this long after its first fragment arrived.
  static constexpr uint32_t kFragmentTimeoutMs = 1000;

  NetClient2(const std::string& host, uint16_t port);
  ~NetClient2() override;
  NetClient2(const NetClient2&) = delete;
  NetClient2& operator=(const NetClient2&) = delete;

  void receive(Handler& handler) override;
  void send(std::span<const uint8_t> bytes) override;
  void sendMessage(uint8_t type, const Parameters& params) override;

  uint32_t connectionNumber() const { return m_connection; }
  // The local port the system picked.
  uint16_t localPort() const;
  size_t pendingMessages() const { return m_pending.size(); }

  // Runs the checks and reassembly of one datagram as if it had come from the
  // remote address; the result views the receive buffer. For fuzzing.
  std::optional<std::span<const uint8_t>> acceptDatagram(std::span<const uint8_t> datagram);

 private:
  struct Pending {
    std::vector<std::vector<uint8_t>> slots;
    std::vector<bool> filled;
    size_t missing = 0;
    size_t bytes = 0;
    uint32_t deadline = 0;
    uint64_t order = 0;
  };

  std::optional<std::span<const uint8_t>> process(size_t length, const sockaddr_in& from);
  std::optional<std::span<const uint8_t>> reassemble(const zk::protocol::DatagramHeader& h, size_t length);
  void expire();

  int m_socket = -1;
  sockaddr_in m_remote{};
  std::vector<uint8_t> m_recv;
  std::vector<uint8_t> m_send;
  uint32_t m_connection = 0;
  std::unordered_map<uint32_t, Pending> m_pending;
  uint64_t m_nextOrder = 0;
};
