/*
 * Wraps one non-blocking IPv4 UDP socket for the game server. The constructor binds every local
 * address and turns on IP_PKTINFO, so receive learns which local address each datagram was sent to
 * and records it in local_ under the sender's key. send looks that key up and, when it is found,
 * passes the address back in a control message so the reply leaves from it. Endpoints hold
 * host-order addresses, converted at each system call, while local_ keeps the network-order value
 * the kernel reports.
 */
#include "server/ServerSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>
#include <stdexcept>

#include "net/Socket.h"

namespace zk::server {

// The 65536-byte buffer is large enough for any UDP datagram.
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
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  // With port 0 the kernel picks the port, so the bound address is read back to report the real
  // one.
  port_ = ntohs(a.sin_port);
}

ServerSocket::~ServerSocket() { closeSocket(fd_); }

bool ServerSocket::wait(int64_t timeoutUs) { return waitReadable(fd_, timeoutUs); }

std::optional<std::span<const uint8_t>> ServerSocket::receive(Endpoint& from) {
  sockaddr_in a{};
  iovec iov{buffer_.data(), buffer_.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr m{};
  m.msg_name = &a;
  m.msg_namelen = sizeof a;
  m.msg_iov = &iov;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd_, &m, 0);
  // On a non-blocking socket an empty queue makes recvmsg fail, and that ends the caller's read
  // loop.
  if (n < 0) return std::nullopt;
  from.ip = ntohl(a.sin_addr.s_addr);
  from.port = ntohs(a.sin_port);
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
    in_pktinfo info;
    std::memcpy(&info, CMSG_DATA(c), sizeof info);
    // Bounded: a flood of forged sources only costs the remembered choices.
    if (local_.size() >= 4096 && !local_.count(from.key())) local_.clear();
    local_[from.key()] = info.ipi_addr.s_addr;
  }
  return std::span<const uint8_t>(buffer_.data(), size_t(n));
}

void ServerSocket::send(const Endpoint& to, std::span<const uint8_t> bytes) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(to.port);
  a.sin_addr.s_addr = htonl(to.ip);
  const auto it = local_.find(to.key());
  if (it == local_.end()) {
    ::sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return;
  }
  iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr m{};
  m.msg_name = &a;
  m.msg_namelen = sizeof a;
  m.msg_iov = &iov;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&m);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  // ipi_spec_dst sets the source address of the outgoing datagram; the rest of in_pktinfo stays
  // zero.
  info.ipi_spec_dst.s_addr = it->second;
  std::memcpy(CMSG_DATA(c), &info, sizeof info);
  ::sendmsg(fd_, &m, MSG_DONTWAIT);
}

std::optional<Endpoint> resolveEndpoint(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  // Only the first IPv4 result is used.
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
  Endpoint e;
  e.ip = ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
  e.port = port;
  ::freeaddrinfo(res);
  return e;
}

}  // namespace zk::server
