// The master server's datagram handling on arbitrary input: the input is a
// sequence of datagrams, each a source byte (picks one of a few addresses),
// a u16 little-endian length and its bytes. Replies must be whole datagrams
// within the piece size, and the bookkeeping must stay within its bounds.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/Protocol.h"
#include "server/MasterServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  zk::master::Config cfg;
  cfg.maxServers = 64;
  cfg.maxPerAddress = 16;
  cfg.maxPiece = 100;
  cfg.expiryMs = 50;
  zk::master::MasterServer master(cfg);
  size_t at = 0;
  int64_t now = 0;
  while (at + 3 <= size) {
    const uint8_t source = data[at];
    const size_t len = std::min<size_t>(size_t(data[at + 1]) | size_t(data[at + 2]) << 8, size - at - 3);
    std::vector<uint8_t> d(data + at + 3, data + at + 3 + len);
    at += 3 + len;
    now += source >> 4;
    const uint32_t addr = 0x0100007Fu + (uint32_t(source & 3) << 24);
    for (const auto& reply : master.handle(d, addr, static_cast<uint16_t>(1 + (source & 12)), now))
      if (reply.size() < zk::protocol::kHeaderSize || reply.size() > zk::protocol::kHeaderSize + cfg.maxPiece)
        std::abort();
    if (master.serverCount() > cfg.maxServers) std::abort();
    master.expire(now);
  }
  return 0;
}
