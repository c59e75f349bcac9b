/*
 * Encodes and decodes the fixed 60-byte little-endian datagram header, and builds outgoing
 * datagrams: one plain datagram, a sequence of fragments for a large message, or the master-server
 * heartbeat. fragment falls back to datagram when the message fits. heartbeatDatagram serialises
 * its parameters behind a type byte and then wraps them with datagram.
 */
#include "net/Fragmenter.h"

#include <algorithm>
#include <cstring>

#include "core/Parameters.h"
#include "net/Protocol.h"

namespace zk::protocol {

std::optional<DatagramHeader> readHeader(std::span<const uint8_t> datagram) {
  if (datagram.size() < kHeaderSize) return std::nullopt;
  const uint8_t* p = datagram.data();
  DatagramHeader h;
  h.connection = readU32(p + kOffConnection);
  // Any non-zero byte counts as the fragment flag.
  h.fragment = p[kOffFragment] != 0;
  h.messageId = readU32(p + kOffMessageId);
  h.fragIndex = readU32(p + kOffFragIndex);
  h.fragCount = readU32(p + kOffFragCount);
  return h;
}

void writeHeader(std::span<uint8_t> out, const DatagramHeader& header) {
  if (out.size() < kHeaderSize) return;
  uint8_t* p = out.data();
  // Zeroing first keeps the unused header bytes at zero, including the fragment fields of a plain
  // datagram.
  std::memset(p, 0, kHeaderSize);
  writeU32(p + kOffConnection, header.connection);
  p[kOffFragment] = header.fragment ? 1 : 0;
  if (header.fragment) {
    writeU32(p + kOffMessageId, header.messageId);
    writeU32(p + kOffFragIndex, header.fragIndex);
    writeU32(p + kOffFragCount, header.fragCount);
  }
}

std::vector<uint8_t> datagram(uint32_t connection, std::span<const uint8_t> message) {
  std::vector<uint8_t> out(kHeaderSize + message.size());
  DatagramHeader h;
  h.connection = connection;
  // A default header has fragment false, so only the connection number is written.
  writeHeader(out, h);
  if (!message.empty()) std::memcpy(out.data() + kHeaderSize, message.data(), message.size());
  return out;
}

std::vector<std::vector<uint8_t>> fragment(uint32_t connection, uint32_t messageId,
                                           std::span<const uint8_t> message, size_t maxPiece) {
  // With maxPiece 0, the count computed below would divide by zero.
  maxPiece = std::max<size_t>(maxPiece, 1);
  std::vector<std::vector<uint8_t>> out;
  if (message.size() <= maxPiece) {
    out.push_back(datagram(connection, message));
    return out;
  }
  // Rounded-up division: 2500 bytes with maxPiece 1000 gives 3 pieces of 1000, 1000 and 500 bytes.
  const size_t count = (message.size() + maxPiece - 1) / maxPiece;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t begin = i * maxPiece;
    const size_t len = std::min(maxPiece, message.size() - begin);
    std::vector<uint8_t> d(kHeaderSize + len);
    // The index and count are cut to 32 bits.
    DatagramHeader h{connection, true, messageId, uint32_t(i), uint32_t(count)};
    writeHeader(d, h);
    std::memcpy(d.data() + kHeaderSize, message.data() + begin, len);
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<uint8_t> heartbeatDatagram(uint16_t gamePort) {
  Parameters p;
  p.set("port", gamePort);
  // One byte holds the message type, followed by the parameter bytes, whose length p.size()
  // reports.
  std::vector<uint8_t> body(1 + p.size());
  body[0] = MASTER_HEARTBEAT;
  p.write(body.data() + 1);
  // Sent as a plain datagram with connection number 0.
  return datagram(0, body);
}

}  // namespace zk::protocol
