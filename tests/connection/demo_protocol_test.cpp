/*
 * Checks the demo unit format at the byte level: writeUnit and readUnit, the error each names for
 * a short or refused field, the read length limits, and the decoders decodeGameState and
 * decodeGameStateDelta. Units are written to strings with ostringstream and read back through
 * istringstream, and readError folds each outcome into "ok", "EOF" or the ReadError text so
 * table-driven cases compare plain strings. FullBuf stands in for a sink that fills after a set
 * number of bytes. The delta decoder cases check both the error text and that a failing decode
 * leaves its base state untouched.
 */
#include "connection/DemoProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "connection/RunLength.h"
#include "tests/connection/StateDelta.h"
#include "tests/support/GameFixtures.h"

namespace {

using namespace zk::demo_protocol;
using Bytes = std::vector<uint8_t>;
using zk::GameState;
using zk::connectiontest::encodeDelta;

std::string bytes(const Unit& u) {
  std::ostringstream out;
  writeUnit(out, u);
  return out.str();
}

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// EndOfFile and ReadError are kept apart: "EOF" means the stream ended cleanly before the unit
// began.
std::string readError(const std::string& file, uint32_t maxlen) {
  std::istringstream in(file);
  try {
    readUnit(in, maxlen);
  } catch (const ReadError& e) {
    return e.what();
  } catch (const EndOfFile&) {
    return "EOF";
  }
  return "ok";
}

TEST(DemoProtocol, ExactUnitBytes) {
  // A unit is tag1, tag2 and data length, each four little-endian bytes, then the data; the last
  // case here shows the byte order.
  EXPECT_EQ(toBytes(bytes(Unit{DEMOH_VERSION, DEMO_VERSION, {}})),
            (Bytes{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(toBytes(bytes(Unit{DEMOH_WORLD, 3, {'d', 'm', '1'}})),
            (Bytes{1, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 'd', 'm', '1'}));
  auto gs = zk::testgame::new_state();
  gs->game_time = 1000;
  // 0xE8 0x03 is the time 1000, and the length 5 covers the five-byte all-zero delta.
  EXPECT_EQ(toBytes(bytes(Unit{DEMOH_GSDELTA, gs->game_time, encodeDelta(*gs, *gs)})),
            (Bytes{0x03, 0, 0, 0, 0xE8, 0x03, 0, 0, 0x05, 0, 0, 0, 0x01, 0x01, 0xC2, 0x37, 0x00}));
  EXPECT_EQ(toBytes(bytes(Unit{0x04030201, 0xA0B0C0D0, {}})),
            (Bytes{1, 2, 3, 4, 0xD0, 0xC0, 0xB0, 0xA0, 0, 0, 0, 0}));
}

TEST(DemoProtocol, ReadsWhatWasWritten) {
  std::ostringstream out;
  writeUnit(out, Unit{DEMOH_MSG, 77, {'h', 'i'}});
  writeUnit(out, Unit{DEMOH_MAPCHANGE, 78, {}});
  std::istringstream in(out.str());
  Unit a = readUnit(in, kMaxUnitData);
  EXPECT_EQ(a.tag1, DEMOH_MSG);
  EXPECT_EQ(a.tag2, 77u);
  EXPECT_EQ(a.data, (Bytes{'h', 'i'}));
  Unit b = readUnit(in, 0);  // no data: any maxlen will do
  EXPECT_EQ(b.tag1, DEMOH_MAPCHANGE);
  EXPECT_TRUE(b.data.empty());
  EXPECT_THROW(readUnit(in, kMaxUnitData), EndOfFile);
}

TEST(DemoProtocol, TruncationAtEveryOffset) {
  const std::string whole = bytes(Unit{DEMOH_MSG, 5, {'h', 'e', 'l', 'l', 'o'}});
  // 17 bytes are the 12-byte fixed part plus five bytes of data.
  ASSERT_EQ(whole.size(), 17u);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    // A cut at 0 is a clean end; any cut inside a field names that field, and cuts of 12 to 16
    // fall in the data.
    const char* expected = cut == 0   ? "EOF"
                           : cut < 4  ? "couldn't read unit (tag1)"
                           : cut < 8  ? "couldn't read unit (tag2)"
                           : cut < 12 ? "couldn't read unit (len)"
                                      : "couldn't read unit (data)";
    EXPECT_EQ(readError(whole.substr(0, cut), kMaxUnitData), expected) << cut;
  }
  EXPECT_EQ(readError(whole, kMaxUnitData), "ok");
}

TEST(DemoProtocol, ReaderLimits) {
  struct Case {
    const char* name;
    Unit unit;
    uint32_t maxlen;
    std::string expected;
  };
  const std::string sizeMsg = "expected data.size()=sizeof(GameState), but ";
  // The limits shown are 4 bytes for version data, 4096 for the world name and 33904 (twice 16952)
  // for later units; a DEMOH_GS unit must hold exactly 16952 bytes, checked separately, so a limit
  // of 0 still reaches the size check.
  const std::vector<Case> cases = {
      {"version at its limit", {DEMOH_VERSION, 1, Bytes(4)}, kMaxVersionData, "ok"},
      {"version over its limit", {DEMOH_VERSION, 1, Bytes(5)}, kMaxVersionData, "couldn't read unit (len > maxlen)"},
      {"world at its limit", {DEMOH_WORLD, 0, Bytes(4096, 'a')}, kMaxWorldData, "ok"},
      {"world over its limit", {DEMOH_WORLD, 0, Bytes(4097, 'a')}, kMaxWorldData, "couldn't read unit (len > maxlen)"},
      {"whole state", {DEMOH_GS, 0, Bytes(16952)}, kMaxStateData, "ok"},
      {"whole state, small limit", {DEMOH_GS, 0, Bytes(16952)}, 4, "couldn't read unit (len > maxlen)"},
      {"state one short", {DEMOH_GS, 0, Bytes(16951)}, kMaxUnitData, sizeMsg + "16951 != 16952"},
      {"state one long", {DEMOH_GS, 0, Bytes(16953)}, kMaxUnitData, sizeMsg + "16953 != 16952"},
      {"empty state", {DEMOH_GS, 0, {}}, 0, sizeMsg + "0 != 16952"},
      {"later unit at its limit", {DEMOH_GSDELTA, 0, Bytes(33904)}, kMaxUnitData, "ok"},
      {"later unit over its limit", {DEMOH_MSG, 0, Bytes(33905)}, kMaxUnitData, "couldn't read unit (len > maxlen)"},
      {"empty data, limit 0", {DEMOH_MSG, 0, {}}, 0, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(readError(bytes(c.unit), c.maxlen), c.expected) << c.name;
}

// A length far beyond the limit is refused before anything is allocated.
TEST(DemoProtocol, HugeLengthIsRefusedUpFront) {
  // The length field holds 0xFFFFFFFF, the largest uint32, and is rejected against the limit
  // before any data is read.
  const std::string head("\x04\0\0\0\0\0\0\0\xff\xff\xff\xff", 12);
  EXPECT_EQ(readError(head, kMaxUnitData), "couldn't read unit (len > maxlen)");
}

// A stream buffer that takes `room` bytes and then refuses.
class FullBuf : public std::streambuf {
 public:
  explicit FullBuf(size_t room) : room_(room) {}

 protected:
  // Accepts as many bytes as room remains and reports the shorter count, which the stream treats
  // as a failed write.
  std::streamsize xsputn(const char*, std::streamsize n) override {
    const auto k = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_));
    room_ -= static_cast<size_t>(k);
    return k;
  }
  // Single characters use the same budget, returning eof once it is spent.
  int_type overflow(int_type c) override { return room_ ? (--room_, c) : traits_type::eof(); }

 private:
  size_t room_;
};

TEST(DemoProtocol, WriteErrorNamesTheField) {
  // Four bytes per field: room 0 to 3 fails in tag1, 4 in tag2, 8 in len, and 12 or 14 in the
  // three data bytes, which would need 15.
  const std::vector<std::pair<size_t, std::string>> cases = {
      {0, "couldn't write unit (tag1)"}, {3, "couldn't write unit (tag1)"}, {4, "couldn't write unit (tag2)"},
      {8, "couldn't write unit (len)"},  {12, "couldn't write unit (data)"}, {14, "couldn't write unit (data)"},
  };
  for (const auto& [room, expected] : cases) {
    FullBuf buf(room);
    std::ostream out(&buf);
    try {
      writeUnit(out, Unit{DEMOH_MSG, 1, {'a', 'b', 'c'}});
      ADD_FAILURE() << room;
    } catch (const WriteError& e) {
      EXPECT_EQ(std::string(e.what()), expected) << room;
    }
  }
  std::ostringstream bad;
  bad.setstate(std::ios::badbit);
  // A stream already in a bad state fails on its first write.
  EXPECT_THROW(writeUnit(bad, Unit{DEMOH_VERSION, 1, {}}), WriteError);
}

TEST(DemoProtocol, DecodeGameState) {
  auto gs = zk::testgame::new_state();
  gs->game_time = 4242;
  gs->game_seq = 17;
  Unit u{DEMOH_GS, 4242, Bytes(sizeof(GameState))};
  std::memcpy(u.data.data(), gs.get(), sizeof(GameState));
  const GameState back = decodeGameState(u);
  EXPECT_EQ(std::memcmp(&back, gs.get(), sizeof(GameState)), 0);

  auto message = [](const Unit& unit) -> std::string {
    try {
      decodeGameState(unit);
    } catch (const ReadError& e) {
      return std::string("ReadError: ") + e.what();
    } catch (const std::runtime_error& e) {
      return std::string("runtime_error: ") + e.what();
    }
    return "ok";
  };
  Unit wrongTime = u;
  wrongTime.tag2 = 4243;
  EXPECT_EQ(message(wrongTime), "ReadError: incompatible gs.game_time: expected 4242, found 4243");
  Unit wrongKind = u;
  wrongKind.tag1 = DEMOH_GSDELTA;
  // tag1 3 is DEMOH_GSDELTA, refused where a whole state is expected.
  EXPECT_EQ(message(wrongKind), "ReadError: expected DEMOH_GS, found 3");
  Unit shortData = u;
  shortData.data.pop_back();
  // A wrong data size here is reported as a runtime_error, not a ReadError, because readUnit is
  // expected to have rejected it already.
  EXPECT_EQ(message(shortData),
            "runtime_error: Programmer error: data.size() != sizeof(GameState), which should have been caught "
            "elsewhere");
}

TEST(DemoProtocol, DeltaRoundTrips) {
  auto a = zk::testgame::new_state();
  zk::testgame::put_player(*a, 2, 10, 20, 30, "two");
  std::mt19937 rng(3);
  GameState prev = *a;
  for (int k = 0; k < 50; ++k) {
    GameState next = prev;
    auto* b = reinterpret_cast<uint8_t*>(&next);
    // Up to 199 random bytes are overwritten per step, from a fixed seed so failures repeat.
    for (int n = rng() % 200; n > 0; --n) b[rng() % sizeof(GameState)] = static_cast<uint8_t>(rng());
    // Set after the random bytes so the state's time and the unit's tag2 agree.
    next.game_time = prev.game_time + 10;
    const GameState got = decodeGameStateDelta(prev, Unit{DEMOH_GSDELTA, next.game_time, encodeDelta(prev, next)});
    ASSERT_EQ(std::memcmp(&got, &next, sizeof(GameState)), 0) << k;
    prev = next;
  }
  // Two identical states: the previous state comes back unchanged.
  const GameState same = decodeGameStateDelta(*a, Unit{DEMOH_GSDELTA, 0, encodeDelta(*a, *a)});
  EXPECT_EQ(std::memcmp(&same, a.get(), sizeof(GameState)), 0);
}

TEST(DemoProtocol, StrictDeltaDecoderErrors) {
  // 16,952 = 0x4237 + 1: "M, 0xC2, 0x37, s" is one whole state's run.
  struct Case {
    const char* name;
    uint32_t tag1;
    Bytes data;
    std::string expected;
  };
  // The five bytes the leading comment describes as one run over the whole state, used as the
  // valid base case.
  const Bytes full = {1, 1, 0xC2, 0x37, 0};
  auto plus = [](Bytes b, std::initializer_list<uint8_t> more) {
    b.insert(b.end(), more);
    return b;
  };
  const std::vector<Case> cases = {
      {"whole state of zeros", DEMOH_GSDELTA, full, "ok"},
      {"wrong kind", DEMOH_GS, full, "ReadError: expected DEMOH_GSDELTA, found 2"},
      {"empty", DEMOH_GSDELTA, {}, "ReadError: empty RLE data"},
      {"marker only", DEMOH_GSDELTA, {7}, "ReadError: RLE data decoded to 0 bytes, expected 16952"},
      {"one literal past the end", DEMOH_GSDELTA, plus(full, {0}), "ReadError: RLE data expands beyond expected size"},
      // 16,951 zeros, then one more byte fills the state exactly.
      {"last literal", DEMOH_GSDELTA, {1, 1, 0xC2, 0x36, 0, 5}, "ok"},
      {"run past the end", DEMOH_GSDELTA, {1, 1, 0xC2, 0x36, 0, 1, 3, 5},
       "ReadError: RLE data expands beyond expected size"},
      {"marker run past the end", DEMOH_GSDELTA, {1, 1, 0xC2, 0x36, 0, 1, 1},
       "ReadError: RLE data expands beyond expected size"},
      {"one short", DEMOH_GSDELTA, {1, 1, 0xC2, 0x36, 0}, "ReadError: RLE data decoded to 16951 bytes, expected 16952"},
      {"no count", DEMOH_GSDELTA, {1, 1}, "ReadError: truncated RLE repeat count"},
      {"no symbol", DEMOH_GSDELTA, {1, 1, 5}, "ReadError: truncated RLE repeat symbol"},
      {"no low count byte", DEMOH_GSDELTA, {1, 1, 0xC2}, "ReadError: truncated RLE long repeat count"},
      {"no long symbol", DEMOH_GSDELTA, {1, 1, 0xC2, 0x37}, "ReadError: truncated RLE repeat symbol"},
      {"too large for a delta", DEMOH_GSDELTA, Bytes(33905, 2),
       "runtime_error: Programmer error: data.size() > 2*sizeof(GameState), which should have been caught "
       "elsewhere"},
  };
  auto base = zk::testgame::new_state();
  for (const auto& c : cases) {
    std::string got = "ok";
    // A copy taken before each decode proves that a failing decode leaves the base state
    // untouched.
    const GameState before = *base;
    try {
      decodeGameStateDelta(*base, Unit{c.tag1, 0, c.data});
    } catch (const ReadError& e) {
      got = std::string("ReadError: ") + e.what();
    } catch (const std::runtime_error& e) {
      got = std::string("runtime_error: ") + e.what();
    }
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(std::memcmp(&before, base.get(), sizeof(GameState)), 0) << c.name;
  }
}

}  // namespace
