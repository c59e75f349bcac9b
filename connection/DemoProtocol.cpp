/*
 * Serialises demo units as three little-endian u32 fields followed by raw data, and turns state
 * units back into GameState values. readUnit checks lengths before allocating and enforces the
 * whole-state size, so the decoders' size checks only repeat it. decodeGameStateDelta rebuilds a
 * state by run-length decoding the unit and XORing the result onto the previous state.
 */
#include "connection/DemoProtocol.h"

#include <cstring>

namespace zk::demo_protocol {

namespace {

constexpr uint32_t kStateSize = sizeof(GameState);

// Writes v low byte first whatever the host byte order; the field name goes into the WriteError
// text.
void writeU32(std::ostream& out, uint32_t v, const char* field) {
  const char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                     static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
  out.write(b, 4);
  if (!out) throw WriteError(std::string("couldn't write unit (") + field + ")");
}

// A stream ending inside these four bytes is a ReadError, not EndOfFile.
uint32_t readU32(std::istream& in, const char* field) {
  unsigned char b[4];
  if (!in.read(reinterpret_cast<char*>(b), 4))
    throw ReadError(std::string("couldn't read unit (") + field + ")");
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

void writeUnit(std::ostream& out, const Unit& unit) {
  writeU32(out, unit.tag1, "tag1");
  writeU32(out, unit.tag2, "tag2");
  writeU32(out, static_cast<uint32_t>(unit.data.size()), "len");
  if (!unit.data.empty()) {
    out.write(reinterpret_cast<const char*>(unit.data.data()), static_cast<std::streamsize>(unit.data.size()));
    if (!out) throw WriteError("couldn't write unit (data)");
  }
}

Unit readUnit(std::istream& in, uint32_t maxlen) {
  // EndOfFile only when no byte is left before tag1; a stream that ends inside a unit reaches a
  // ReadError below instead.
  if (in.peek() == std::char_traits<char>::eof()) throw EndOfFile{};
  Unit u;
  u.tag1 = readU32(in, "tag1");
  u.tag2 = readU32(in, "tag2");
  const uint32_t len = readU32(in, "len");
  if (len != 0) {
    // Checked before resize, so a corrupt len cannot cause a huge allocation.
    if (len > maxlen) throw ReadError("couldn't read unit (len > maxlen)");
    u.data.resize(len);
    if (!in.read(reinterpret_cast<char*>(u.data.data()), len)) throw ReadError("couldn't read unit (data)");
  }
  if (u.tag1 == DEMOH_GS && len != kStateSize)
    throw ReadError("expected data.size()=sizeof(GameState), but " + std::to_string(len) +
                    " != " + std::to_string(kStateSize));
  return u;
}

GameState decodeGameState(const Unit& unit) {
  if (unit.tag1 != DEMOH_GS) throw ReadError("expected DEMOH_GS, found " + std::to_string(unit.tag1));
  if (unit.data.size() != kStateSize)
    throw std::runtime_error(
        "Programmer error: data.size() != sizeof(GameState), which should have been caught elsewhere");
  GameState gs;
  std::memcpy(&gs, unit.data.data(), kStateSize);
  // tag2 of a whole-state unit must repeat the state's own game_time, as the recorder's init
  // writes it.
  if (gs.game_time != unit.tag2)
    throw ReadError("incompatible gs.game_time: expected " + std::to_string(gs.game_time) + ", found " +
                    std::to_string(unit.tag2));
  return gs;
}

GameState decodeGameStateDelta(const GameState& previous, const Unit& unit) {
  if (unit.tag1 != DEMOH_GSDELTA)
    throw ReadError("expected DEMOH_GSDELTA, found " + std::to_string(unit.tag1));
  if (unit.data.size() > 2 * kStateSize)
    throw std::runtime_error(
        "Programmer error: data.size() > 2*sizeof(GameState), which should have been caught elsewhere");
  if (unit.data.empty()) throw ReadError("empty RLE data");

  // XOR each decoded byte straight onto a copy of previous: the same as
  // decoding into a zeroed buffer first, and runs of zeros cost nothing.
  GameState result = previous;
  auto* dst = reinterpret_cast<uint8_t*>(&result);
  const uint8_t* in = unit.data.data();
  const size_t len = unit.data.size();
  // The first byte is the marker; every other byte not equal to it is a literal XORed onto the
  // next output byte.
  const uint8_t m = in[0];
  uint32_t out = 0;
  size_t i = 1;
  while (i < len) {
    const uint8_t b = in[i];
    if (b != m) {
      if (out == kStateSize) throw ReadError("RLE data expands beyond expected size");
      dst[out++] ^= b;
      ++i;
      continue;
    }
    if (i + 1 >= len) throw ReadError("truncated RLE repeat count");
    const uint8_t c = in[i + 1];
    uint32_t count;
    uint8_t symbol;
    // After a marker, c of 0..2 means c+1 copies of the marker itself; c with the top bit set
    // starts a 15-bit count (c&0x7f)*256+next byte, then a symbol; any other c is the count, then
    // a symbol. Each run covers count+1 bytes. With marker FE: FE 00 gives one FE, FE 05 00 gives
    // six zeros, FE 81 02 07 gives 259 bytes of 07.
    if (c <= 2) {
      count = c;
      symbol = m;
      i += 2;
    } else if (c & 0x80) {
      if (i + 2 >= len) throw ReadError("truncated RLE long repeat count");
      count = uint32_t(c & 0x7f) * 256 + in[i + 2];
      if (i + 3 >= len) throw ReadError("truncated RLE repeat symbol");
      symbol = in[i + 3];
      i += 4;
    } else {
      count = c;
      if (i + 2 >= len) throw ReadError("truncated RLE repeat symbol");
      symbol = in[i + 2];
      i += 3;
    }
    // out never exceeds kStateSize, so the subtraction cannot wrap, and an overrunning run is
    // refused before any byte is touched.
    if (count + 1 > kStateSize - out) throw ReadError("RLE data expands beyond expected size");
    if (symbol != 0)
      for (uint32_t k = 0; k <= count; ++k) dst[out + k] ^= symbol;
    out += count + 1;
  }
  // Exactly one state must come out; a short stream fails like a long one.
  if (out != kStateSize)
    throw ReadError("RLE data decoded to " + std::to_string(out) + " bytes, expected " +
                    std::to_string(kStateSize));
  return result;
}

}  // namespace zk::demo_protocol
