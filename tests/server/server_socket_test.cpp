// The server socket answers from the local address its peer sent to.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "net/Socket.h"
#include "server/ServerSocket.h"

namespace zk::server {
namespace {

struct Udp {
  int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  Udp() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~Udp() { ::close(fd); }
};

// Sends a datagram to `serverIp` and returns the source address of the
// answer as text (empty when none came).
std::string answerSource(ServerSocket& server, const char* serverIp) {
  Udp client;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server.port());
  ::inet_pton(AF_INET, serverIp, &to.sin_addr);
  const uint8_t ping[1] = {19};
  if (::sendto(client.fd, ping, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != 1) return "";
  Endpoint from;
  std::optional<std::span<const uint8_t>> got;
  for (int i = 0; i < 20 && !got; ++i)
    if (server.wait(100000)) got = server.receive(from);
  if (!got) return "";
  const uint8_t pong[1] = {20};
  server.send(from, pong);
  if (!waitReadable(client.fd, 2000000)) return "";
  uint8_t buf[16];
  sockaddr_in src{};
  socklen_t len = sizeof src;
  if (::recvfrom(client.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&src), &len) != 1) return "";
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &src.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(src.sin_port));
}

TEST(ServerSocket, AnswersFromTheAddressThePeerSentTo) {
  ServerSocket server(0);
  const std::string port = ":" + std::to_string(server.port());
  // Network tests keep to 127.0.0.1, so a second local address (where the
  // kernel alone would pick the wrong source) is not exercised here.
  EXPECT_EQ(answerSource(server, "127.0.0.1"), "127.0.0.1" + port);
}

}  // namespace
}  // namespace zk::server
