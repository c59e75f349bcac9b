/*
 * Relays UDP datagrams on loopback between a client-facing and a server-facing socket. A
 * background thread polls both sockets and passes each datagram through the test's filter and the
 * seeded random faults. Surviving copies are queued by due time, and whatever is due is sent on
 * each loop. The constructor opens both sockets before starting the thread, and the destructor
 * stops and joins the thread before closing them. Faults, filter and counters are shared with the
 * test under one mutex. The client's address is learned from its latest datagram, so server
 * replies that come before any client datagram are counted out but not sent.
 */
#include "tests/support/UdpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <queue>
#include <random>
#include <stdexcept>
#include <vector>

namespace zk::testnet {

namespace {

// Binding port 0 lets the system choose a free port, which getsockname then reads back.
int openSocket(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) throw std::runtime_error("relay: socket failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("relay: bind failed");
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Held {
  int64_t due;
  uint64_t order;
  bool toServer;
  std::vector<uint8_t> bytes;
  // Orders by due time, then by arrival, so datagrams due in the same millisecond leave in the
  // order they came; std::greater puts the earliest on top.
  bool operator>(const Held& o) const { return due != o.due ? due > o.due : order > o.order; }
};

}  // namespace

UdpRelay::UdpRelay(uint16_t serverPort, Faults faults) : serverPort_(serverPort), faults_(faults) {
  uint16_t unused = 0;
  front_ = openSocket(port_);
  back_ = openSocket(unused);
  thread_ = std::thread([this] { run(); });
}

UdpRelay::~UdpRelay() {
  stop_ = true;
  thread_.join();
  ::close(front_);
  ::close(back_);
}

void UdpRelay::setFaults(const Faults& f) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_ = f;
}

void UdpRelay::setFilter(Filter filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  filter_ = std::move(filter);
}

UdpRelay::Counts UdpRelay::counts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

std::string UdpRelay::report() {
  const Counts c = counts();
  return "in " + std::to_string(c.in) + ", dropped " + std::to_string(c.dropped) + ", duplicated " +
         std::to_string(c.duplicated) + ", reordered " + std::to_string(c.reordered) + ", out " +
         std::to_string(c.out);
}

void UdpRelay::run() {
  // Seeded once when the thread starts, so a later setFaults changes the rates but not the
  // sequence already running.
  std::mt19937 rng(faults_.seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::priority_queue<Held, std::vector<Held>, std::greater<Held>> held;
  uint64_t order = 0;
  sockaddr_in client{};
  bool haveClient = false;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(serverPort_);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<uint8_t> buf(65536);
  while (!stop_) {
    pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
    ::poll(fds, 2, 1);
    for (int k = 0; k < 2; ++k) {
      if (!(fds[k].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fds[k].fd, buf.data(), buf.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      const bool toServer = k == 0;
      if (toServer) {
        client = from;
        haveClient = true;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      ++counts_.in;
      const std::span<const uint8_t> bytes(buf.data(), static_cast<size_t>(n));
      const Verdict verdict = filter_ ? filter_(toServer, bytes) : Verdict{};
      // A filter drop skips the random drop draw (short-circuit), so filtered datagrams also shift
      // which random numbers later datagrams get.
      if (verdict.drop || u(rng) < faults_.drop) {
        ++counts_.dropped;
        continue;
      }
      int copies = 1;
      if (u(rng) < faults_.duplicate) {
        ++counts_.duplicated;
        copies = 2;
      }
      for (int c = 0; c < copies; ++c) {
        // Each copy draws its own reorder chance, so a duplicated pair can split; with delayMs 0
        // and reorderMs 30, one copy can leave now and the other 30 ms later.
        int64_t due = nowMs() + faults_.delayMs + verdict.delayMs;
        if (u(rng) < faults_.reorder) {
          ++counts_.reordered;
          due += faults_.reorderMs;
        }
        held.push({due, order++, toServer, std::vector<uint8_t>(buf.begin(), buf.begin() + n)});
      }
    }
    const int64_t now = nowMs();
    while (!held.empty() && held.top().due <= now) {
      // h refers into the queue, so it is only used before the pop below.
      const Held& h = held.top();
      if (h.toServer) {
        ::sendto(back_, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
      } else if (haveClient) {
        ::sendto(front_, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&client), sizeof client);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_.out;
      }
      held.pop();
    }
  }
}

}  // namespace zk::testnet
