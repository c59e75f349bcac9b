#pragma once
// The master server's bookkeeping, apart from its socket: game servers
// register with heartbeats and expire when those stop; a list request is
// answered with 6-byte records (address in network order, little-endian port),
// fragmented when long, and replies are rate-limited per source address
// because a one-datagram request with a long reply invites amplification.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace zk::master {

struct Config {
  int64_t expiryMs = 60000;      // an entry lives this long after its last heartbeat
  size_t maxPiece = 1200;        // payload bytes per reply datagram
  int repliesPerWindow = 5;      // list replies one source address may get per window
  int64_t windowMs = 10000;
  size_t maxServers = 4096;      // entries in all
  size_t maxPerAddress = 32;     // entries registered from one source address
  size_t maxSources = 65536;     // source addresses tracked by the rate limit
};

class MasterServer {
 public:
  explicit MasterServer(Config config = {});

  // One datagram from IPv4 address `addr` (network byte order) and port
  // `port` (host order); returns the datagrams to send back to that source.
  std::vector<std::vector<uint8_t>> handle(std::span<const uint8_t> datagram, uint32_t addr, uint16_t port,
                                           int64_t nowMs);
  // Removes the entries whose last heartbeat is expiryMs old or older.
  void expire(int64_t nowMs);

  // The list reply's payload: one record per registered server.
  std::vector<uint8_t> records() const;
  size_t serverCount() const { return m_servers.size(); }

  // Receives one log line per registration and expiry.
  std::function<void(const std::string&)> log;

 private:
  struct Key {
    uint32_t addr;  // network order
    uint16_t port;  // host order
    bool operator<(const Key& o) const { return addr != o.addr ? addr < o.addr : port < o.port; }
  };
  struct Budget {
    int64_t windowStart = 0;
    int used = 0;
  };

  void heartbeat(std::span<const uint8_t> payload, uint32_t addr, int64_t nowMs);
  bool allowReply(uint32_t addr, int64_t nowMs);
  void say(const std::string& line) const;

  Config m_config;
  std::map<Key, int64_t> m_servers;  // last heartbeat time
  std::unordered_map<uint32_t, size_t> m_perAddress;
  std::unordered_map<uint32_t, Budget> m_budgets;
  uint32_t m_nextMessageId = 1;
};

// "a.b.c.d:port" of an address in network byte order.
std::string formatEndpoint(uint32_t addr, uint16_t port);

}  // namespace zk::master
