/*
 * Checks how raw server messages become client events, console lines and errors, and checks the
 * layout of the input message and the world-number helpers. Game-state messages are built by
 * copying a GameState's bytes, XORing them with a base state when a delta is wanted, compressing
 * the result and writing a GameStateHeader in front. Parameter messages are a type byte followed
 * by serialized Parameters. The Decoder fixture holds three stored states with sequence numbers 10
 * to 12. decodeServerMessage takes these as the states a delta may refer to, together with local
 * slot 3 and a receive time. Each test inspects the events, console, errors, outOfOrder and
 * worldNumber of the returned DecodedMessage.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/GameMessages.h"
#include "connection/RunLength.h"
#include "net/Protocol.h"
#include "tests/support/GameFixtures.h"

namespace {

using namespace zk;
using Bytes = std::vector<uint8_t>;

// Puts player "me" in slot 3 with its x position equal to seq, so every sequence number yields
// different state bytes.
std::unique_ptr<GameState> stateWithSeq(uint32_t seq, uint32_t time) {
  auto gs = testgame::new_state();
  gs->game_seq = seq;
  gs->game_time = time;
  testgame::put_player(*gs, 3, static_cast<float>(seq), 0, 0, "me");
  // For seq 12 this gives 11, the "gs.my lastgameseq" value the missing-base test expects from the
  // newest stored state.
  gs->inputs[3].ack = seq - 1;
  return gs;
}

// A game-state message carrying `state` whole, or as a delta against `base`.
Bytes stateMessage(const GameState& state, const GameState* base, uint32_t seq) {
  // The state's raw bytes. A delta XORs them with the base byte by byte, so unchanged bytes become
  // zero and XORing with the same base again restores the state.
  Bytes raw(sizeof(GameState));
  std::memcpy(raw.data(), &state, sizeof state);
  if (base)
    for (size_t i = 0; i < raw.size(); ++i) raw[i] ^= reinterpret_cast<const uint8_t*>(base)[i];
  // Leaves twice the raw size for the compressed output, then shrinks to the n bytes compress
  // reports, so the header's length field is the true message size.
  Bytes m(GameStateHeader::kSize + 2 * raw.size());
  const uint32_t n = compress(raw.data(), static_cast<uint32_t>(raw.size()), m.data() + GameStateHeader::kSize);
  m.resize(GameStateHeader::kSize + n);
  // Header fields in order: message type, total length, sequence number, delta flag, and the
  // base's game_seq (0 for a whole state).
  GameStateHeader{protocol::S2C_GAMESTATE, static_cast<uint32_t>(m.size()), seq, base ? 1u : 0u,
                  base ? base->game_seq : 0u}
      .write(m.data());
  return m;
}

// A type byte followed by p.size() bytes of serialized parameters.
Bytes paramsMessage(uint8_t type, const Parameters& p) {
  Bytes m(1 + p.size());
  m[0] = type;
  p.write(m.data() + 1);
  return m;
}

Parameters params(std::initializer_list<std::pair<const char*, const char*>> kv) {
  Parameters p;
  for (auto& [k, v] : kv) p.set(k, v);
  return p;
}

// Stored states have seq 10, 11 and 12 with game_time 1100, 1110 and 1120; none is an empty
// history for decoding without any stored state.
struct Decoder : ::testing::Test {
  Decoder() {
    for (uint32_t s : {10u, 11u, 12u}) stored.push_back(*stateWithSeq(s, 1000 + s * 10));
  }
  std::deque<GameState> stored;
  const std::deque<GameState> none;
};

// std::get throws if the single event is of another kind, which also fails the test.
const client_event::NewGameState& newState(const DecodedMessage& d) {
  EXPECT_EQ(d.events.size(), 1u);
  return std::get<client_event::NewGameState>(d.events.at(0));
}

TEST_F(Decoder, FullStateAndDeltasAgainstOldestAndNewest) {
  auto next = stateWithSeq(13, 1130);
  // The spectator entity in slot 3 is what makes the decoded event report spectating.
  next->ents[3].type = gamelogic::EntityType::spectator;
  struct Case {
    const char* name;
    const GameState* base;
    const std::deque<GameState>* stored;
  } cases[] = {
      {"full, nothing stored", nullptr, &none},
      {"full", nullptr, &stored},
      {"delta on oldest", &stored.front(), &stored},
      {"delta on newest", &stored.back(), &stored},
  };
  // Seq 13 is decoded whole and as deltas against seq 10 and seq 12. Every result must match next
  // byte for byte, so the base is looked up by its sequence number, not just taken as the newest
  // stored state.
  for (const Case& c : cases) {
    // Slot 3 and receive time 777 are passed through into the event unchanged.
    const DecodedMessage d = decodeServerMessage(stateMessage(*next, c.base, 13), *c.stored, 3, 777);
    const auto& ev = newState(d);
    EXPECT_EQ(std::memcmp(&ev.state, next.get(), sizeof(GameState)), 0) << c.name;
    EXPECT_EQ(ev.local, 3u);
    EXPECT_TRUE(ev.spectating);
    EXPECT_EQ(ev.receivedUs, 777);
    EXPECT_TRUE(d.console.empty() && d.errors.empty()) << c.name;
  }
  // Not spectating when the slot holds a player.
  const auto d = decodeServerMessage(stateMessage(stored.back(), nullptr, 12), stored, 3, 0);
  EXPECT_FALSE(newState(d).spectating);
}

TEST_F(Decoder, MissingBaseAsksForAFullState) {
  const auto next = stateWithSeq(13, 1130);
  const auto oldBase = stateWithSeq(7, 1070);
  // Base seq 7 lies outside the stored range 10 to 12, so the decoder emits ResetStateAck instead
  // of a state, and writes its dump to the console rather than to errors.
  const DecodedMessage d = decodeServerMessage(stateMessage(*next, oldBase.get(), 13), stored, 3, 0);
  ASSERT_EQ(d.events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<client_event::ResetStateAck>(d.events[0]));
  const std::vector<std::string> lines = {"Warning: dropping delta packet: ", "gsOld seq: [:10, 12",
                                          "s2c.delta_gameseq = 7", "s2c.svseq = 13", "gs.my lastgameseq = 11"};
  EXPECT_EQ(d.console, lines);
  EXPECT_TRUE(d.errors.empty());
}

TEST_F(Decoder, DeltaWithoutStoredStatesIsDropped) {
  const auto next = stateWithSeq(13, 1130);
  const Bytes m = stateMessage(*next, &stored.back(), 13);
  // With no stored states at all, a delta yields no event and a single error line, with len equal
  // to the full message size.
  const DecodedMessage d = decodeServerMessage(m, none, 3, 0);
  EXPECT_TRUE(d.events.empty());
  ASSERT_EQ(d.errors.size(), 1u);
  EXPECT_EQ(d.errors[0], "Warning: dropping initial delta packet: len:" + std::to_string(m.size()) +
                             " seq:13 delta:1 delta_seq:12");
}

TEST_F(Decoder, OutOfOrderDroppedEqualAccepted) {
  const Bytes older = stateMessage(stored[1], nullptr, 11);
  // Seq 11 is below the newest stored seq 12, so the message is dropped, reported in errors with a
  // header dump, and flagged outOfOrder.
  DecodedMessage d = decodeServerMessage(older, stored, 3, 0);
  EXPECT_TRUE(d.events.empty());
  const std::vector<std::string> lines = {
      "Warning: s2c out of order (11 < 12), dropping.",
      "Dump of s2c: len:" + std::to_string(older.size()) + " seq:11 delta:0 delta_seq:0"};
  EXPECT_EQ(d.errors, lines);
  EXPECT_TRUE(d.outOfOrder);
  // Compared as signed: a "negative" sequence number is older than 12.
  d = decodeServerMessage(stateMessage(stored[1], nullptr, 0x80000000u), stored, 3, 0);
  EXPECT_TRUE(d.events.empty());
  EXPECT_EQ(d.errors.at(0), "Warning: s2c out of order (-2147483648 < 12), dropping.");
  // The same sequence number again is a second new state.
  d = decodeServerMessage(stateMessage(stored.back(), nullptr, 12), stored, 3, 0);
  EXPECT_EQ(newState(d).state.game_seq, 12u);
  EXPECT_FALSE(d.outOfOrder);
}

TEST_F(Decoder, ShortAndMalformedPayloads) {
  // A header-sized message with no payload at all is rejected by throwing, not by an error line.
  Bytes m(20, 0);
  m[0] = protocol::S2C_GAMESTATE;
  try {
    decodeServerMessage(m, stored, 3, 0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "error: received malformed state from server");
  }
  // 21 bytes: marker 1 then one item M,0xC2,0x37,0 would be 24; a single
  // marker byte decodes to nothing: a zero-length state, dropped.
  m.push_back(1);
  DecodedMessage d = decodeServerMessage(m, none, 3, 0);
  EXPECT_TRUE(d.events.empty());
  ASSERT_EQ(d.errors.size(), 1u);
  // The len, seq and delta fields in the dump are all 0 because this header was never written.
  EXPECT_EQ(d.errors[0], "Warning: dropping state of 0 bytes instead of 16952: len:0 seq:0 delta:0 delta_seq:0");

  // 16,952 zero bytes in five: a whole, empty state.
  m.resize(20);
  for (uint8_t b : {1, 1, 0xC2, 0x37, 0}) m.push_back(b);
  d = decodeServerMessage(m, none, 3, 0);
  // game_time 0 shows that the decoded state is all zeros.
  EXPECT_EQ(newState(d).state.game_time, 0u);

  // One byte too many, or a run cut short: malformed.
  Bytes over = m;
  // A trailing extra byte, or a final run missing its last byte, both throw.
  over.push_back(7);
  EXPECT_THROW(decodeServerMessage(over, none, 3, 0), std::runtime_error);
  Bytes cut = m;
  cut.pop_back();
  EXPECT_THROW(decodeServerMessage(cut, none, 3, 0), std::runtime_error);

  // A short delta leaves no stale bytes and no event.
  Bytes shortDelta(20, 0);
  // The header names base 12, which is stored, so only the payload's length, one byte short of a
  // state, causes the drop.
  GameStateHeader{protocol::S2C_GAMESTATE, 0, 13, 1, 12}.write(shortDelta.data());
  for (uint8_t b : {1, 1, 0xC2, 0x36, 0}) shortDelta.push_back(b);  // 16,951 bytes
  d = decodeServerMessage(shortDelta, stored, 3, 0);
  EXPECT_TRUE(d.events.empty());
  EXPECT_EQ(d.errors.size(), 1u);
}

TEST_F(Decoder, TextMapChangeAndDropMessages) {
  struct Case {
    const char* name;
    Bytes message;
    std::vector<std::string> console;
    std::function<void(const std::vector<ClientEvent>&)> check;
    std::optional<uint16_t> number = std::nullopt;
  };
  // print and one return checkers: print matches the text and flags of a single Print event, and
  // one matches the variant index of a single event.
  auto none_ = [](const std::vector<ClientEvent>& ev) { EXPECT_TRUE(ev.empty()); };
  auto print = [](std::string text, bool chat, bool major) {
    return [=](const std::vector<ClientEvent>& ev) {
      ASSERT_EQ(ev.size(), 1u);
      const auto& p = std::get<client_event::Print>(ev[0]);
      EXPECT_EQ(p.text, text);
      EXPECT_EQ(p.chat, chat);
      EXPECT_EQ(p.major, major);
    };
  };
  auto one = [](size_t index) {
    return [=](const std::vector<ClientEvent>& ev) {
      ASSERT_EQ(ev.size(), 1u);
      EXPECT_EQ(ev[0].index(), index);
    };
  };
  // Bytes 5,0,0 after the type are a body that Parameters::read rejects. The same body is reused
  // under the DROP and MAPCHANGE types.
  const Bytes garbage3 = {protocol::S2C_MSG, 5, 0, 0};
  Bytes garbage4 = garbage3;
  garbage4[0] = protocol::S2C_DROP;
  Bytes garbage16 = garbage3;
  garbage16[0] = protocol::S2C_MAPCHANGE;
  std::string why;
  // Captures read's own error text, so the expected console lines quote it exactly; the ASSERT
  // ensures read did throw with a message.
  try {
    Parameters().read(garbage3.data() + 1, garbage3.size() - 1);
  } catch (const std::exception& e) {
    why = e.what();
  }
  ASSERT_FALSE(why.empty());

  std::vector<Case> cases = {
      {"plain", paramsMessage(protocol::S2C_MSG, params({{"info", ""}, {"msg", "hello"}})), {}, print("hello", false, false)},
      {"no info", paramsMessage(protocol::S2C_MSG, params({{"msg", "hi"}})), {}, print("hi", false, false)},
      {"chat", paramsMessage(protocol::S2C_MSG, params({{"info", "chat"}, {"msg", "a: b"}})), {}, print("a: b", true, false)},
      {"major", paramsMessage(protocol::S2C_MSG, params({{"info", "major"}, {"msg", "FIGHT"}})), {}, print("FIGHT", false, true)},
      {"forceready", paramsMessage(protocol::S2C_MSG, params({{"info", "forceready"}, {"msg", "x"}})), {}, one(3)},
      {"bad msg", garbage3, {"Couldn't read S2C_MSG parameters: " + why}, none_},
      {"mapchange", paramsMessage(protocol::S2C_MAPCHANGE, params({{"g_map", "arena2"}})), {},
       [](const std::vector<ClientEvent>& ev) {
         ASSERT_EQ(ev.size(), 1u);
         EXPECT_EQ(std::get<client_event::LoadWorld>(ev[0]).map, "arena2");
       }},
      {"numbered mapchange", paramsMessage(protocol::S2C_MAPCHANGE, params({{"g_map", "arena2"}, {"g_mapnum", "9"}})),
       {},
       [](const std::vector<ClientEvent>& ev) {
         ASSERT_EQ(ev.size(), 1u);
         EXPECT_EQ(std::get<client_event::LoadWorld>(ev[0]).map, "arena2");
       },
       9},
      {"bad mapchange", garbage16, {"Couldn't read S2C_MAPCHANGE parameters: " + why}, none_},
      {"drop", paramsMessage(protocol::S2C_DROP, params({{"msg", "kicked"}})), {"Dropped from server:", "  kicked"}, one(5)},
      {"bad drop", garbage4, {"Dropped from server:", "Couldn't read S2C_DROP parameters: " + why}, one(5)},
      {"init", paramsMessage(protocol::S2C_INIT, params({{"localid", "1"}})), {"Unexpected S2C_INIT."}, none_},
      // The server repeating its reply to our join: nothing to say.
      {"numbered init", paramsMessage(protocol::S2C_INIT, params({{"localid", "1"}, {"g_mapnum", "3"}})), {}, none_, 3},
      {"init with a bad number", paramsMessage(protocol::S2C_INIT, params({{"localid", "1"}, {"g_mapnum", "0"}})),
       {"Unexpected S2C_INIT."}, none_},
      {"bad init", {protocol::S2C_INIT, 5, 0, 0}, {"Unexpected S2C_INIT."}, none_},
      {"params", paramsMessage(protocol::S2C_PARAMS, Parameters()), {"Unexpected S2C_PARAMS."}, none_},
      {"empty", {}, {}, none_},
  };
  // Other type bytes, like the empty message, produce no console line, no error and no event.
  for (int type : {0, 1, 3, 5, 7, 8, 9, 10, 11, 12, 14, 17, 18, 19, 20, 21, 255})
    cases.push_back({"ignored", {static_cast<uint8_t>(type), 0, 0, 0, 0}, {}, none_});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedMessage d = decodeServerMessage(c.message, stored, 3, 0);
    EXPECT_EQ(d.console, c.console);
    // None of these message kinds ever writes to errors; problems go to the console.
    EXPECT_TRUE(d.errors.empty());
    c.check(d.events);
    // worldNumber is set only by a valid g_mapnum, here 9 for the map change and 3 for the init.
    EXPECT_EQ(d.worldNumber, c.number);
  }
}

// A 25-byte message with type 12 first. Fields are little-endian: time in bytes 9 to 12, sequence
// from byte 13, ack from byte 17 and buttons from byte 21.
TEST(GameMessageFormats, InputMessageAndHeaderDump) {
  GameInput in{};
  in.time = 0x01020304;
  in.sequence = 9;
  in.ack = 77;
  in.buttons = 0x21;
  const auto m = buildInputMessage(in);
  ASSERT_EQ(m.size(), 25u);
  EXPECT_EQ(m[0], 12);
  EXPECT_EQ(m[9], 0x04);
  EXPECT_EQ(m[12], 0x01);
  EXPECT_EQ(m[13], 9);
  EXPECT_EQ(m[17], 77);
  EXPECT_EQ(m[21], 0x21);
  EXPECT_EQ((GameStateHeader{13, 40, 5, 1, 4}.dump()), "len:40 seq:5 delta:1 delta_seq:4");
  // The world number rides in the two bytes the input does not otherwise use.
  setReportedWorld(in, 0x0102);
  const auto n = buildInputMessage(in);
  EXPECT_EQ(n[23], 0x02);
  EXPECT_EQ(n[24], 0x01);
  EXPECT_EQ(reportedWorld(in), 0x0102);
  EXPECT_EQ(std::memcmp(m.data(), n.data(), 23), 0);
}

TEST(GameMessageFormats, WorldNumbers) {
  struct Parse {
    const char* text;
    std::optional<uint16_t> number;
  };
  // Only plain decimal digits with a value from 1 to 65535 parse; leading zeros are allowed, but
  // signs, spaces, trailing characters, 0 and overflow are rejected.
  for (const Parse& p : std::vector<Parse>{{"1", 1},
                                           {"65535", 65535},
                                           {"007", 7},
                                           {"0", std::nullopt},
                                           {"65536", std::nullopt},
                                           {"99999999999999999999", std::nullopt},
                                           {"", std::nullopt},
                                           {"-1", std::nullopt},
                                           {"+1", std::nullopt},
                                           {" 1", std::nullopt},
                                           {"1x", std::nullopt}})
    EXPECT_EQ(parseWorldNumber(p.text), p.number) << p.text;

  EXPECT_EQ(nextWorldNumber(0), 1);
  EXPECT_EQ(nextWorldNumber(41), 42);
  // The increment skips 0 when it wraps.
  EXPECT_EQ(nextWorldNumber(65535), 1);  // 0 stays "no number"

  struct Order {
    uint16_t a, b;
    bool newer;
  };
  // a is newer than b when (a - b) mod 65536 is between 1 and 32767. For example, 1 after 65535
  // gives 2 (newer), 32768 after 1 gives 32767 (newer), and 32769 after 1 gives 32768 (not newer).
  for (const Order& o : std::vector<Order>{{2, 1, true},
                                           {1, 2, false},
                                           {5, 5, false},
                                           {1, 65535, true},  // across the wrap
                                           {65535, 1, false},
                                           {3, 65534, true},
                                           {32768, 1, true},  // just under half the space ahead
                                           {32769, 1, false}})
    EXPECT_EQ(worldNumberNewer(o.a, o.b), o.newer) << o.a << " after " << o.b;
}

}  // namespace
