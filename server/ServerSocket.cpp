#include "server/ServerSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <stdexcept>

#include "net/Socket.h"

namespace zk::server {

ServerSocket::ServerSocket(uint16_t port) : buffer_(65536) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd_ < 0) throw std::runtime_error("socket() -> " + lastSocketErrorText() + ".");
  if (setNonBlocking(fd_) < 0) {
    const std::string err = lastSocketErrorText();
    closeSocket(fd_);
    throw std::runtime_error("ioctl() -> " + err + ".");
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    const std::string err = lastSocketErrorText();
    closeSocket(fd_);
    throw std::runtime_error("bind() -> " + err + ".");
  }
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

ServerSocket::~ServerSocket() { closeSocket(fd_); }

bool ServerSocket::wait(int64_t timeoutUs) { return waitReadable(fd_, timeoutUs); }

std::optional<std::span<const uint8_t>> ServerSocket::receive(Endpoint& from) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  const ssize_t n = ::recvfrom(fd_, buffer_.data(), buffer_.size(), 0, reinterpret_cast<sockaddr*>(&a), &len);
  if (n < 0) return std::nullopt;
  from.ip = ntohl(a.sin_addr.s_addr);
  from.port = ntohs(a.sin_port);
  return std::span<const uint8_t>(buffer_.data(), size_t(n));
}

void ServerSocket::send(const Endpoint& to, std::span<const uint8_t> bytes) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(to.port);
  a.sin_addr.s_addr = htonl(to.ip);
  ::sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

std::optional<Endpoint> resolveEndpoint(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
  Endpoint e;
  e.ip = ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
  e.port = port;
  ::freeaddrinfo(res);
  return e;
}

}  // namespace zk::server
