#pragma once
// The game server's UDP socket: bound to one port on every local address,
// non-blocking. Replies leave from the local address the peer sent to:
// clients ignore datagrams from any other source, and on a host with
// several addresses the kernel's choice may differ.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/GameServer.h"

namespace zk::server {

class ServerSocket {
 public:
  // Throws std::runtime_error when the socket cannot be made or bound.
  explicit ServerSocket(uint16_t port);
  ~ServerSocket();
  ServerSocket(const ServerSocket&) = delete;
  ServerSocket& operator=(const ServerSocket&) = delete;

  // The bound port (useful with port 0).
  uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  // Waits at most timeoutUs for a datagram; true when one is ready.
  bool wait(int64_t timeoutUs);
  // Reads one datagram; none when nothing is queued.
  std::optional<std::span<const uint8_t>> receive(Endpoint& from);
  // Sends one datagram; failures (a full send buffer included) drop it.
  void send(const Endpoint& to, std::span<const uint8_t> bytes);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<uint8_t> buffer_;
  // The local address (network order) each peer last sent to, by peer key.
  std::unordered_map<uint64_t, uint32_t> local_;
};

// Looks a host name or dotted address up; none when it does not resolve.
std::optional<Endpoint> resolveEndpoint(const std::string& host, uint16_t port);

}  // namespace zk::server
