#pragma once
// A UDP relay for fault injection on 127.0.0.1: the client sends to the
// relay's port, the relay forwards to the server and the server's answers
// back to the client, dropping, duplicating, reordering and delaying
// datagrams at set rates (one seeded generator, so a run can be repeated).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace zk::testnet {

class UdpRelay {
 public:
  struct Faults {
    double drop = 0;       // probability a datagram is lost
    double duplicate = 0;  // probability it is sent twice
    double reorder = 0;    // probability it is held back behind later ones
    int delayMs = 0;       // fixed delay of every datagram
    int reorderMs = 30;    // extra hold of a reordered one
    uint32_t seed = 1;
  };
  // A datagram's fate chosen by a test, before the random faults: lost, or
  // held back for a while. The filter sees the whole datagram, header
  // included, and runs on the relay's thread.
  struct Verdict {
    bool drop = false;
    int delayMs = 0;
  };
  using Filter = std::function<Verdict(bool toServer, std::span<const uint8_t> datagram)>;
  struct Counts {
    uint64_t in = 0, dropped = 0, duplicated = 0, reordered = 0, out = 0;
  };

  // Relays to 127.0.0.1:serverPort; the relay's own port is port().
  UdpRelay(uint16_t serverPort, Faults faults);
  ~UdpRelay();
  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;

  uint16_t port() const { return port_; }
  void setFaults(const Faults& f);
  void setFilter(Filter filter);
  Counts counts();
  // "in N, dropped N, duplicated N, reordered N, out N"
  std::string report();

 private:
  void run();

  int front_ = -1;  // faces the client
  int back_ = -1;   // faces the server
  uint16_t port_ = 0;
  uint16_t serverPort_ = 0;
  std::mutex mutex_;
  Faults faults_;
  Filter filter_;
  Counts counts_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zk::testnet
