#include "connection/RunLength.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/GameLogic.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/WorldBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode(const Bytes& in) {
  Bytes out(2 * in.size() + 2);
  out.resize(compress(in.data(), static_cast<uint32_t>(in.size()), out.data()));
  return out;
}

// Decodes into a buffer of cap bytes pre-filled with 0xEE.
std::optional<Bytes> decode(const Bytes& enc, uint32_t cap, Bytes* whole = nullptr) {
  Bytes out(cap, 0xEE);
  auto n = RLE_Uncompress(enc.data(), out.data(), static_cast<uint32_t>(enc.size()), cap);
  if (whole) *whole = out;
  if (!n) return std::nullopt;
  out.resize(*n);
  return out;
}

Bytes repeat(uint8_t v, size_t n) { return Bytes(n, v); }

// The code as its rules state it, byte by byte and without shortcuts: the
// oracle for the encoder's fast paths.
Bytes referenceEncode(const Bytes& in) {
  if (in.empty()) return {};
  uint32_t counts[256] = {};
  for (uint8_t b : in) ++counts[b];
  unsigned m = 0;
  for (unsigned v = 1; v < 256; ++v)
    if (counts[v] < counts[m]) m = v;
  const uint8_t marker = static_cast<uint8_t>(m);
  Bytes out{marker};
  size_t i = 0;
  while (i < in.size()) {
    const uint8_t s = in[i];
    size_t run = 1;
    while (i + run < in.size() && in[i + run] == s && run < 32768) ++run;
    i += run;
    if (run <= 3 && s == marker) {
      out.insert(out.end(), {marker, static_cast<uint8_t>(run - 1)});
    } else if (run <= 3) {
      out.insert(out.end(), run, s);
    } else if (run <= 128) {
      out.insert(out.end(), {marker, static_cast<uint8_t>(run - 1), s});
    } else {
      const size_t c = run - 1;
      const uint8_t high = static_cast<uint8_t>(0x80 | (c >> 8)), low = static_cast<uint8_t>(c & 0xff);
      out.insert(out.end(), {marker, high, low, s});
    }
  }
  return out;
}

// Encodes a XOR b through compressXor; checks the XOR it leaves in scratch.
Bytes encodeXor(const Bytes& a, const Bytes& b) {
  const uint32_t n = static_cast<uint32_t>(a.size());
  Bytes scratch(n + 1, 0xEE), out(2 * n + 2);
  out.resize(compressXor(a.data(), b.data(), n, scratch.data(), out.data()));
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(scratch[i], a[i] ^ b[i]) << i;
  EXPECT_EQ(scratch[n], 0xEE);
  return out;
}

Bytes xorOf(const Bytes& a, const Bytes& b) {
  Bytes x(a.size());
  for (size_t i = 0; i < a.size(); ++i) x[i] = a[i] ^ b[i];
  return x;
}

TEST(RunLength, ExactEncodings) {
  struct Case {
    const char* name;
    Bytes in;
    Bytes expected;
  };
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  // Every value twice except 7 (once): the marker is 7.
  Bytes rare;
  for (int i = 0; i < 256; ++i) {
    rare.push_back(static_cast<uint8_t>(i));
    if (i != 7) rare.push_back(static_cast<uint8_t>(i));
  }
  const std::vector<Case> cases = {
      {"full zero state", repeat(0, 16952), {1, 1, 194, 55, 0}},
      // 32,768 + 7,232 copies; 7,231 = 28 * 256 + 63.
      {"40000 zeros", repeat(0, 40000), {1, 1, 0xFF, 0xFF, 0, 1, 0x80 | 28, 63, 0}},
      {"abc", {'a', 'b', 'c'}, {0, 'a', 'b', 'c'}},
      {"one byte", {5}, {0, 5}},
      {"128 equal", repeat(9, 128), {0, 0, 127, 9}},
      {"129 equal", repeat(9, 129), {0, 0, 128, 128, 9}},
      {"32768 equal", repeat(9, 32768), {0, 0, 0xFF, 0xFF, 9}},
      {"two and three equal literals", {4, 4, 6, 6, 6}, {0, 4, 4, 6, 6, 6}},
      {"four equal", {4, 4, 4, 4}, {0, 0, 3, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.in), c.expected) << c.name;
  // Every value once: all tie, the lowest (0) wins and becomes M, 0.
  Bytes enc = encode(all);
  ASSERT_EQ(enc.size(), 258u);
  EXPECT_EQ(Bytes(enc.begin(), enc.begin() + 3), (Bytes{0, 0, 0}));
  EXPECT_EQ(encode(rare)[0], 7);
}

// Runs of the marker value itself: the marker must be a byte that occurs, so
// every other value occurs more often.
TEST(RunLength, MarkerRuns) {
  struct Case {
    size_t run;
    Bytes items;  // what the leading run of zeros becomes
  };
  const std::vector<Case> cases = {
      {1, {0, 0}},
      {2, {0, 1}},
      {3, {0, 2}},
      {4, {0, 3, 0}},
      {200, {0, 128, 199, 0}},
  };
  for (const auto& c : cases) {
    // The zeros, then every other value once more often: 0 is the marker.
    Bytes in = repeat(0, c.run);
    for (int v = 1; v < 256; ++v) in.insert(in.end(), c.run + 1, uint8_t(v));
    const Bytes enc = encode(in);
    ASSERT_EQ(enc[0], 0) << c.run;
    EXPECT_EQ(Bytes(enc.begin() + 1, enc.begin() + 1 + c.items.size()), c.items) << c.run;
    EXPECT_EQ(decode(enc, static_cast<uint32_t>(in.size())), in) << c.run;
  }
}

TEST(RunLength, RoundTripsGeneratedInputs) {
  std::mt19937 rng(12345);
  for (int iter = 0; iter < 300; ++iter) {
    const size_t n = rng() % 70000;
    Bytes in(n);
    // Mix stretches of long runs, short runs and noise over a small or full alphabet.
    const unsigned alphabet = (iter % 3 == 0) ? 256 : 2 + rng() % 6;
    size_t i = 0;
    while (i < n) {
      const size_t run = (rng() % 4 == 0) ? rng() % 40000 : rng() % 6 + 1;
      const uint8_t v = static_cast<uint8_t>(rng() % alphabet);
      for (size_t k = 0; k < run && i < n; ++k) in[i++] = v;
    }
    const Bytes enc = encode(in);
    ASSERT_LE(enc.size(), n == 0 ? 0 : 1 + n + n / 256) << iter;
    EXPECT_EQ(decodedSize(enc.data(), static_cast<uint32_t>(enc.size())), n) << iter;
    Bytes whole;
    auto dec = decode(enc, static_cast<uint32_t>(n + 5), &whole);
    ASSERT_TRUE(dec) << iter;
    EXPECT_EQ(*dec, in) << iter;
    // Bytes past the decoded length stay as they were.
    EXPECT_EQ(Bytes(whole.begin() + n, whole.end()), repeat(0xEE, 5)) << iter;
  }
}

// Game states recorded from eight bots fighting on the arena: full states and
// deltas at the lags clients acknowledge with. The encoder, direct and while
// XOR-ing, writes exactly what the byte-by-byte rules give.
TEST(RunLength, RecordedStatesEncodeAsTheRulesSay) {
  using namespace zk;
  using namespace zk::gamelogic;
  const World w = testworld::makeArena(1);
  std::srand(4711);
  auto gs = testgame::new_state();
  start_map(*gs, w);
  for (int i = 0; i < 8; ++i) create_player(*gs, w, i, nullptr);
  std::array<std::array<int, 2>, 8> memory{};
  std::vector<Bytes> states;
  for (int tick = 0; tick < 400; ++tick) {
    for (int i = 0; i < 8; ++i) bot_think(*gs, w, i, memory[i], false, 40.0f);
    world_step(*gs, w, 10, nullptr);
    gs->game_seq = static_cast<uint32_t>(tick + 1);
    if (tick % 4 == 0) {
      const auto* p = reinterpret_cast<const uint8_t*>(gs.get());
      states.emplace_back(p, p + sizeof(GameState));
    }
  }
  size_t compared = 0;
  for (size_t k = 0; k < states.size(); ++k) {
    const Bytes& now = states[k];
    ASSERT_EQ(encode(now), referenceEncode(now)) << "full state " << k;
    for (size_t lag : {1, 2, 3, 5, 8, 63}) {
      if (lag > k) continue;
      const Bytes x = xorOf(now, states[k - lag]);
      const Bytes expected = referenceEncode(x);
      ASSERT_EQ(encode(x), expected) << "delta " << k << " lag " << lag;
      ASSERT_EQ(encodeXor(now, states[k - lag]), expected) << "delta " << k << " lag " << lag;
      ++compared;
    }
  }
  EXPECT_GT(compared, 400u);
}

// Generated inputs that reach every branch of the fast paths: lengths around
// the block sizes, long noise in which every value shows up early, every byte
// value present (a full count decides the marker, with ties), the lowest
// absent value above 0, runs across block boundaries and at the longest run
// length.
TEST(RunLength, GeneratedInputsEncodeAsTheRulesSay) {
  std::mt19937 rng(777);
  auto noise = [&](size_t n, unsigned alphabet, unsigned zeroPercent) {
    Bytes b(n);
    for (auto& v : b) v = rng() % 100 < zeroPercent ? 0 : static_cast<uint8_t>(rng() % alphabet);
    return b;
  };
  std::vector<std::pair<std::string, Bytes>> cases;
  for (size_t n : {1, 2, 3, 7, 8, 9, 31, 32, 33, 63, 64, 65, 95, 127, 128, 129, 255, 256, 257, 20000})
    for (unsigned zeros : {0, 50, 95})
      cases.push_back({"noise " + std::to_string(n) + "/" + std::to_string(zeros), noise(n, 256, zeros)});
  // Each value 1..255 once or twice, 0 everywhere else: a full count, and
  // ties among the values seen once.
  for (int variant = 0; variant < 3; ++variant) {
    Bytes b(16952, 0);
    for (int v = 1; v < 256; ++v)
      for (int k = 0; k < 1 + (v + variant) % 2; ++k) b[rng() % b.size()] = static_cast<uint8_t>(v);
    b[0] = 1;
    for (int v = 1; v < 256; ++v) b[100 + v] = static_cast<uint8_t>(v);  // each surely present
    cases.push_back({"all values " + std::to_string(variant), b});
  }
  // Zeros only in whole zero blocks, every other value twice: all occur.
  {
    Bytes b(64, 0);
    for (int v = 1; v < 256; ++v) b.insert(b.end(), 2, static_cast<uint8_t>(v));
    cases.push_back({"zero blocks", b});
  }
  // Only 0 and 1..k occur: the marker is k + 1.
  for (unsigned k : {1u, 17u, 254u})
    cases.push_back({"absent " + std::to_string(k + 1), noise(5000, k + 1, 30)});
  // Runs of every length class, placed at odd offsets across 32-byte blocks.
  {
    Bytes b;
    for (size_t run : {1, 2, 3, 4, 5, 31, 32, 33, 40, 128, 129, 1000, 32767, 32768, 32769, 70000}) {
      b.push_back(static_cast<uint8_t>(rng()));
      b.insert(b.end(), run, static_cast<uint8_t>(run % 3));
    }
    cases.push_back({"runs", b});
  }
  for (const auto& [name, in] : cases) {
    const Bytes expected = referenceEncode(in);
    EXPECT_EQ(encode(in), expected) << name;
    // Split the input into two XOR halves that give it back.
    const Bytes other = noise(in.size(), 256, 60);
    EXPECT_EQ(encodeXor(xorOf(in, other), other), expected) << name;
  }
}

TEST(RunLength, EmptyInputs) {
  uint8_t out[4] = {7, 7, 7, 7};
  EXPECT_EQ(compress(nullptr, 0, out), 0u);
  EXPECT_EQ(compressXor(nullptr, nullptr, 0, nullptr, out), 0u);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(decodedSize(nullptr, 0), 0u);
  EXPECT_EQ(RLE_Uncompress(nullptr, out, 0, 4), std::optional<uint32_t>(0));
  // A marker without items decodes to nothing.
  const uint8_t lone[] = {9};
  EXPECT_EQ(decodedSize(lone, 1), 0u);
  EXPECT_EQ(RLE_Uncompress(lone, out, 1, 4), std::optional<uint32_t>(0));
  EXPECT_EQ(out[0], 7);
}

// Items cut short by the end of the input decode to nothing and write nothing.
TEST(RunLength, TruncatedItemsAreRefused) {
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"marker as the last byte", {0, 'a', 0}},
      {"run without its symbol", {0, 'a', 0, 5}},
      {"long count without its low byte", {0, 'a', 0, 0x81}},
      {"long run without its symbol", {0, 'a', 0, 0x81, 3}},
  };
  for (const auto& [name, enc] : cases) {
    Bytes whole;
    EXPECT_FALSE(decode(enc, 1000, &whole)) << name;
    EXPECT_EQ(whole, repeat(0xEE, 1000)) << name;
    // decodedSize counts only the complete items (the literal 'a').
    EXPECT_EQ(decodedSize(enc.data(), static_cast<uint32_t>(enc.size())), 1u) << name;
  }
}

TEST(RunLength, OversizeIsRefusedWithMessage) {
  // 16,952 zeros, then one more literal: 16,953 bytes.
  const Bytes enc = {1, 1, 194, 55, 0, 0};
  EXPECT_EQ(decodedSize(enc.data(), 6), 16953u);
  testing::internal::CaptureStderr();
  Bytes whole;
  EXPECT_FALSE(decode(enc, 16952, &whole));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RLE_Uncompress: 16952 < 16953\n");
  EXPECT_EQ(whole, repeat(0xEE, 16952));
  // Exactly the capacity is fine.
  auto ok = decode(Bytes(enc.begin(), enc.end() - 1), 16952);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, repeat(0, 16952));
}

// Long inputs of maximal runs: the decoded sum goes beyond 32 bits without
// wrapping back below the capacity.
TEST(RunLength, LengthSumDoesNotWrap) {
  Bytes enc = {1};
  // 131,073 items of 32,768 bytes = 2^32 + 32,768.
  for (int k = 0; k < 131073; ++k) enc.insert(enc.end(), {1, 0xFF, 0xFF, 0});
  EXPECT_EQ(decodedSize(enc.data(), static_cast<uint32_t>(enc.size())), UINT32_MAX);
  testing::internal::CaptureStderr();
  Bytes whole;
  EXPECT_FALSE(decode(enc, 16952, &whole));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RLE_Uncompress: 16952 < 4295000064\n");
  EXPECT_EQ(whole, repeat(0xEE, 16952));
}

}  // namespace
