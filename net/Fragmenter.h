#pragma once
// Building and reading datagrams: the 60-byte header, and the splitting of a
// message too large for one datagram into fragments (the server side of the
// client's reassembly).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zk::protocol {

struct DatagramHeader {
  uint32_t connection = 0;
  bool fragment = false;
  uint32_t messageId = 0;
  uint32_t fragIndex = 0;
  uint32_t fragCount = 0;
};

// The header of a datagram; empty when it is shorter than the header.
std::optional<DatagramHeader> readHeader(std::span<const uint8_t> datagram);

// Writes the header into the first kHeaderSize bytes of `out` (zeroing them
// first); does nothing when `out` is shorter.
void writeHeader(std::span<uint8_t> out, const DatagramHeader& header);

// One whole, unfragmented datagram carrying `message`.
std::vector<uint8_t> datagram(uint32_t connection, std::span<const uint8_t> message);

// The datagrams that carry `message`: one plain datagram when it fits in
// maxPiece payload bytes, else fragments of at most maxPiece bytes each, in
// index order, all with the given message identifier. maxPiece 0 counts as 1.
std::vector<std::vector<uint8_t>> fragment(uint32_t connection, uint32_t messageId,
                                           std::span<const uint8_t> message, size_t maxPiece);

// The datagram a game server sends the master server to register (and keep
// registered) its game port: type MASTER_HEARTBEAT and {"port": gamePort}.
std::vector<uint8_t> heartbeatDatagram(uint16_t gamePort);

// Little-endian helpers.
inline uint32_t readU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void writeU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace zk::protocol
