/*
 * Exercises demo recording and playback end to end: a DemoRecorder writes units to a file in a
 * per-test temporary directory, or the fixture writes hand-built units with writeUnit, and a
 * Playback reads them back. Playback is driven the way a client drives it, calling
 * getRenderContext once per frame and then draining pollEvent, with each queued event turned into
 * a short string so whole sequences can be compared. NewGameState events also keep their states
 * whole in the fixture's `states`, for bytewise comparison with what was recorded. SetUp sets
 * demoscale to 1e9 so recorded time is reached at once unless a test sets another scale, and
 * console lines are read back to check what recorder and playback printed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "connection/DemoProtocol.h"
#include "connection/DemoRecorder.h"
#include "connection/Playback.h"
#include "connection/RunLength.h"
#include "core/Console.h"
#include "tests/connection/StateDelta.h"
#include "tests/support/Fifo.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/GameFixtures.h"

namespace {

using namespace zk::demo_protocol;
using zk::GameState;
using zk::connectiontest::encodeDelta;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Players in slots 3 and 6 sit at mirrored x positions (x and -x), so states built with different
// x differ in bytes and encode to a non-empty delta; `seq` is the number that appears in the
// "State N" descriptions.
GameState stateAt(uint32_t time, uint32_t seq, float x) {
  auto gs = zk::testgame::new_state();  // 100 ticks per second
  zk::testgame::put_player(*gs, 3, x, 0, 0, "three");
  zk::testgame::put_player(*gs, 6, -x, 0, 0, "six");
  gs->game_time = time;
  gs->game_seq = seq;
  return *gs;
}

// memcmp covers the whole struct, padding included, so a round trip must reproduce every byte, not
// just the fields.
bool same(const GameState& a, const GameState& b) { return std::memcmp(&a, &b, sizeof(GameState)) == 0; }

// A raw copy of the struct is the payload a DEMOH_GS unit carries; its size is the one the error
// texts below report as 16952.
Bytes stateBytes(const GameState& s) {
  Bytes b(sizeof(GameState));
  std::memcpy(b.data(), &s, sizeof(GameState));
  return b;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Console lines, oldest first.
std::vector<std::string> lines(Console& c) {
  std::vector<std::string> r;
  // The post-decrement test visits indices from line_count()-1 down to 0 and stops at zero without
  // wrapping the unsigned counter.
  for (size_t i = c.line_count(); i-- > 0;) r.push_back(c.get_line(static_cast<uint32_t>(i)));
  return r;
}

// Exact matches only; tests use it to check a message was printed exactly once, or, by subtracting
// an earlier count on the shared console, once per run.
int countLine(Console& c, const std::string& line) {
  int n = 0;
  for (const auto& l : lines(c)) n += l == line;
  return n;
}

class Demo : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather than a
    // string literal.
    char tmpl[] = "/tmp/zk-demo-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    console.variables.set("demoscale", "1e9");
  }
  // remove_all also removes any FIFO or demo subfolder a test created inside the directory.
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  // Units are written with no check on their order or contents, so tests can build files the
  // recorder would never produce; the ofstream truncates, so a reused name starts empty each time.
  void writeFile(const std::string& name, const std::vector<Unit>& units) {
    std::ofstream out(path(name), std::ios::binary);
    for (const auto& u : units) writeUnit(out, u);
  }

  std::vector<Unit> header(uint32_t player, const GameState& first) {
    // The three units Playback requires first: the version unit with empty data, the world unit
    // with the followed player in tag2 and the map name as data, and the whole state tagged with
    // its own game_time, which must match the time inside the state.
    return {{DEMOH_VERSION, DEMO_VERSION, {}}, {DEMOH_WORLD, player, text("dm1")}, {DEMOH_GS, first.game_time, stateBytes(first)}};
  }

  // Short descriptions of events; states also kept whole.
  std::string describe(const zk::ClientEvent& e) {
    using namespace zk::client_event;
    // Chat and major flags are appended, so a wrong flag changes the string and fails the
    // comparison.
    if (auto* p = std::get_if<Print>(&e)) return "Print " + p->text + (p->chat ? " chat" : "") + (p->major ? " major" : "");
    if (auto* l = std::get_if<LoadWorld>(&e)) return "LoadWorld " + l->map;
    if (std::holds_alternative<DemoFinished>(e)) return "DemoFinished";
    if (auto* s = std::get_if<NewGameState>(&e)) {
      // Every described state is also stored, so describing the same event twice would store it
      // twice.
      states.push_back(s->state);
      return "State " + std::to_string(s->state.game_seq) + " local " + std::to_string(s->local) +
             (s->spectating ? " spectating" : "");
    }
    // Any other event kind shows as its variant index, so an unexpected event still fails
    // comparisons instead of vanishing.
    return "other " + std::to_string(e.index());
  }

  std::vector<std::string> drain(zk::Playback& pb) {
    std::vector<std::string> r;
    while (auto e = pb.pollEvent()) r.push_back(describe(*e));
    return r;
  }

  // Frames until DemoFinished (then `extra` more), within a deadline.
  std::vector<std::string> play(zk::Playback& pb, int extra = 3) {
    std::vector<std::string> r;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // after stays -1 until DemoFinished is seen, then counts frames; with extra 3 the frame that
    // yields DemoFinished leaves after at 1 and two more frames run, so an event arriving after
    // the end would still be caught.
    int after = -1;
    while (Clock::now() < deadline && after < extra) {
      // The returned context is ignored here; the call is what advances the playback clock and
      // queues events.
      pb.getRenderContext(console, std::nullopt);
      for (auto& s : drain(pb)) {
        if (s == "DemoFinished") after = 0;
        r.push_back(std::move(s));
      }
      // Counting after draining means the frame that delivered DemoFinished already counts as one.
      if (after >= 0) ++after;
    }
    return r;
  }

  std::string dir;
  Console console{256};
  // Filled by describe as a side effect, in delivery order.
  std::vector<GameState> states;
};

// A recorder that is never initialised still leaves a file holding only the version unit: tag1 0,
// tag2 1 and data length 0, each four little-endian bytes.
TEST_F(Demo, RecordAndStopLeavesTheVersionUnit) {
  { zk::DemoRecorder rec(console, path("a.dem")); }
  std::ifstream in(path("a.dem"), std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file, std::string("\0\0\0\0\1\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(countLine(console, "Preparing to record demo '" + path("a.dem") + "'."), 1);
  EXPECT_EQ(countLine(console, "Demo recording complete."), 1);
}

TEST_F(Demo, RecorderWritesUnitsInOrder) {
  zk::World world;
  world.name = "dm1";
  const GameState s0 = stateAt(1000, 1, 0), s1 = stateAt(1010, 2, 5);
  {
    zk::DemoRecorder rec(console, path("a.dem"));
    EXPECT_FALSE(rec.initialised());
    rec.init(world, 3, s0);
    EXPECT_TRUE(rec.initialised());
    rec.write_msg("hello");
    rec.write_gs(s1);
    rec.write_map_change("dm2");
    rec.write_gs(s1);  // unchanged: an all-zero delta
  }
  EXPECT_EQ(countLine(console, "Recording demo."), 1);
  std::ifstream in(path("a.dem"), std::ios::binary);
  std::vector<Unit> units;
  try {
    // Only a clean end of file throws EndOfFile and ends the loop; any ReadError escapes and fails
    // the test.
    for (;;) units.push_back(readUnit(in, kMaxUnitData));
  } catch (const EndOfFile&) {
  }
  ASSERT_EQ(units.size(), 7u);
  // tag1 is the unit kind; tag2 is the player for the world unit and a game time for the rest,
  // where the message and the map change carry the time of the latest state written before them
  // (1000, then 1010).
  const std::vector<std::pair<uint32_t, uint32_t>> tags = {{0, 1},    {1, 3},    {2, 1000}, {4, 1000},
                                                           {3, 1010}, {5, 1010}, {3, 1010}};
  for (size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(units[i].tag1, tags[i].first) << i;
    EXPECT_EQ(units[i].tag2, tags[i].second) << i;
  }
  EXPECT_EQ(units[1].data, text("dm1"));
  EXPECT_TRUE(same(decodeGameState(units[2]), s0));
  EXPECT_EQ(units[3].data, text("hello"));
  EXPECT_TRUE(same(decodeGameStateDelta(s0, units[4]), s1));
  EXPECT_EQ(units[4].data, encodeDelta(s0, s1));
  EXPECT_EQ(units[5].data, text("dm2"));
  // Identical states encode to a single zero run over the whole state; the protocol tests name
  // these same five bytes `full`.
  EXPECT_EQ(units[6].data, (Bytes{1, 1, 0xC2, 0x37, 0}));
}

TEST_F(Demo, RecorderErrors) {
  auto message = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const zk::DemoRecorder::Error& e) {
      return e.what();
    }
    return "ok";
  };
  // Only regular files: a FIFO without a reader would block the open.
  zk::test::Fifo fifo(path("fifo.dem"));
  // A missing parent directory, a directory, a FIFO and /dev/full all fail in the constructor with
  // one shared message.
  for (const std::string& name : {path("no/such/dir.dem"), dir, fifo.path(), std::string("/dev/full")})
    EXPECT_EQ(message([&] { zk::DemoRecorder r(console, name); }), "couldn't open demo file") << name;
  EXPECT_FALSE(fifo.blocked());
  zk::DemoRecorder rec(console, path("a.dem"));
  // Each write method refuses before init and names itself in the error.
  EXPECT_EQ(message([&] { rec.write_gs(stateAt(1, 1, 0)); }), "write_gs called before init");
  EXPECT_EQ(message([&] { rec.write_msg("x"); }), "write_msg called before init");
  EXPECT_EQ(message([&] { rec.write_map_change("x"); }), "write_map_change called before init");
  {
    // The whole state is larger than the stream's buffer, so its write fails
    // at once on a file that cannot grow.
    zk::DemoRecorder full(console, path("full.dem"));
    zk::World w;
    zk::test::FileSizeLimit limit(100);
    // The error names the data field, which places the failure after the unit's fixed-size fields.
    EXPECT_EQ(message([&] { full.init(w, 0, stateAt(1, 1, 0)); }), "couldn't write unit (data)");
  }
}

TEST_F(Demo, RoundTripThroughMapChangesAndMessages) {
  zk::World world;
  world.name = "dm1";
  std::vector<GameState> recorded;
  // Six states 10 ms apart, with seq 1 to 6 and player x 0 to 5.
  for (uint32_t k = 0; k < 6; ++k) recorded.push_back(stateAt(1000 + 10 * k, k + 1, float(k)));
  recorded[4].ents[6].player.health = 7;  // some change beyond the positions
  {
    zk::DemoRecorder rec(console, path("a.dem"));
    rec.init(world, 3, recorded[0]);
    rec.write_msg("a");
    rec.write_gs(recorded[1]);
    rec.write_map_change("dm2");
    rec.write_gs(recorded[2]);
    rec.write_msg("b");
    rec.write_gs(recorded[3]);
    rec.write_gs(recorded[4]);
    rec.write_gs(recorded[5]);
  }
  std::vector<std::string> events;
  {
    zk::Playback pb(console, path("a.dem"));
    // The world unit's player (3) is copied into cl_follow during construction, before any frame
    // runs.
    EXPECT_EQ(console.variables.get("cl_follow"), "3");
    // The header state is installed by the constructor without a NewGameState event, which is why
    // five states are collected for six recorded.
    EXPECT_TRUE(same(*pb.getGameState(), recorded[0]));
    events = play(pb);
    EXPECT_TRUE(same(*pb.getGameState(), recorded[5]));
  }
  // A map change recorded after a state carries that state's time, and at
  // one time map changes come before states.
  const std::vector<std::string> expected = {
      "LoadWorld dm1",          "Print a",
      "LoadWorld dm2",          "State 2 local 3 spectating",
      "State 3 local 3 spectating", "Print b",
      "State 4 local 3 spectating", "State 5 local 3 spectating",
      "State 6 local 3 spectating", "DemoFinished"};
  EXPECT_EQ(events, expected);
  ASSERT_EQ(states.size(), 5u);
  // states[k] pairs with recorded[k + 1] because the header state is not delivered as an event.
  for (size_t k = 0; k < states.size(); ++k) EXPECT_TRUE(same(states[k], recorded[k + 1])) << k;
  EXPECT_EQ(countLine(console, "Playing demo '" + path("a.dem") + "'."), 1);
  EXPECT_EQ(countLine(console, "Demo playback complete."), 1);
}

// A server text longer than the reader takes is cut to its limit, so the
// demo stays playable after it.
TEST_F(Demo, OverlongTextIsCutToWhatTheReaderTakes) {
  zk::World world;
  world.name = "dm1";
  const GameState s0 = stateAt(1000, 1, 0), s1 = stateAt(1010, 2, 1);
  {
    zk::DemoRecorder rec(console, path("a.dem"));
    rec.init(world, 3, s0);
    // The message exceeds kMaxUnitData by 100 bytes.
    rec.write_msg(std::string(kMaxUnitData + 100, 'x'));
    rec.write_gs(s1);
  }
  std::vector<std::string> events;
  {
    zk::Playback pb(console, path("a.dem"));
    events = play(pb);
  }
  // The delivered text holds exactly kMaxUnitData bytes, and the state written after it still
  // arrives.
  const std::vector<std::string> expected = {"LoadWorld dm1", "Print " + std::string(kMaxUnitData, 'x'),
                                             "State 2 local 3 spectating", "DemoFinished"};
  EXPECT_EQ(events, expected);
}

TEST_F(Demo, ConstructionErrors) {
  const GameState s0 = stateAt(1000, 1, 0);
  // Copies a unit with its tags kept and only its payload replaced.
  auto withData = [](Unit u, Bytes d) {
    u.data = std::move(d);
    return u;
  };
  const Unit version{DEMOH_VERSION, DEMO_VERSION, {}};
  const Unit world{DEMOH_WORLD, 3, text("dm1")};
  const Unit gs{DEMOH_GS, 1000, stateBytes(s0)};
  struct Case {
    const char* name;
    std::vector<Unit> units;
    std::string expected;
  };
  // tag2 999 disagrees with the 1000 stored inside the state.
  Unit wrongTime = gs;
  wrongTime.tag2 = 999;
  // Each case must fail in the constructor; the limits shown are 4 bytes of version data, 4096
  // bytes of world name and exactly 16952 bytes of state, where 16953 is refused by the read limit
  // but 100 passes it and fails the size check.
  const std::vector<Case> cases = {
      {"empty file", {}, "unexpected EOF"},
      {"version only", {version}, "unexpected EOF"},
      {"no state", {version, world}, "unexpected EOF"},
      {"version data", {withData(version, {1}), world, gs}, "invalid demo header: nonempty data"},
      {"version data too long", {withData(version, Bytes(5)), world, gs}, "couldn't read unit (len > maxlen)"},
      {"version kind", {{7, 1, {}}, world, gs}, "incompatible DEMOH_VERSION : expected 0, found 7"},
      {"version number", {{DEMOH_VERSION, 2, {}}, world, gs}, "incompatible DEMO_VERSION : expected 1, found 2"},
      {"world kind", {version, {DEMOH_MSG, 3, text("dm1")}, gs}, "incompatible DEMOH_WORLD : expected 1, found 4"},
      {"world name too long", {version, withData(world, Bytes(4097, 'a')), gs}, "couldn't read unit (len > maxlen)"},
      {"player 8", {version, {DEMOH_WORLD, 8, text("dm1")}, gs}, "invalid localid"},
      {"NUL in world name", {version, withData(world, {'d', 0, 'm'}), gs}, "corrupted demo: world name holds a NUL byte"},
      {"state too long", {version, world, withData(gs, Bytes(16953))}, "couldn't read unit (len > maxlen)"},
      {"short state", {version, world, withData(gs, Bytes(100))}, "expected data.size()=sizeof(GameState), but 100 != 16952"},
      {"delta first", {version, world, {DEMOH_GSDELTA, 1000, {1, 1, 0xC2, 0x37, 0}}}, "expected DEMOH_GS, found 3"},
      {"state time", {version, world, wrongTime}, "incompatible gs.game_time: expected 1000, found 999"},
  };
  for (const auto& c : cases) {
    writeFile("bad.dem", c.units);
    std::string got = "ok";
    try {
      // Construction alone reads and checks the whole header; no frame is needed to raise these
      // errors.
      zk::Playback pb(console, path("bad.dem"));
    } catch (const zk::Playback::Error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
  // What is missing or no regular file, also under "demo/": a FIFO would
  // block the open, a device would never end.
  std::filesystem::create_directory(path("demo"));
  zk::test::Fifo fifo(path("fifo.dem"));
  zk::test::Fifo demoFifo(path("demo/fifo2.dem"));
  const auto old = std::filesystem::current_path();
  // Relative names now resolve inside the temporary directory, and fifo2.dem exists only under
  // demo/, so it is reached only through the demo folder fallback.
  std::filesystem::current_path(dir);
  for (const std::string& name : {path("missing.dem"), std::string("fifo.dem"), std::string("fifo2.dem"),
                                  std::string("demo"), std::string("/dev/zero")}) {
    std::string got;
    try {
      zk::Playback pb(console, name);
    } catch (const zk::Playback::Error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, "couldn't load demo file") << name;
  }
  // Only EXPECT checks run since the change, so this restore is always reached.
  std::filesystem::current_path(old);
  EXPECT_FALSE(fifo.blocked());
  EXPECT_FALSE(demoFifo.blocked());
}

TEST_F(Demo, FallsBackToTheDemoFolder) {
  std::filesystem::create_directory(path("demo"));
  const GameState s0 = stateAt(1000, 1, 0);
  // The file exists only under demo/, and is opened by a bare relative name.
  auto units = header(6, s0);
  {
    std::ofstream out(path("demo/x.dem"), std::ios::binary);
    for (const auto& u : units) writeUnit(out, u);
  }
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::vector<std::string> events;
  {
    zk::Playback pb(console, "x.dem");
    // Only construction and one drain: the LoadWorld event is queued by the constructor itself.
    events = drain(pb);
  }
  std::filesystem::current_path(old);
  EXPECT_EQ(events, std::vector<std::string>{"LoadWorld dm1"});
  // The console shows the name as given, not the demo/ path it was found under.
  EXPECT_EQ(countLine(console, "Playing demo 'x.dem'."), 1);
  EXPECT_EQ(console.variables.get("cl_follow"), "6");
}

TEST_F(Demo, OutOfOrderStatesAreDropped) {
  // s1's seq 3 is below s0's 5, so s1 is dropped with a note on stderr, while s2 (seq 6), encoded
  // as a delta against the dropped s1, is still delivered.
  const GameState s0 = stateAt(1000, 5, 0), s1 = stateAt(1010, 3, 1), s2 = stateAt(1020, 6, 2);
  auto units = header(3, s0);
  units.push_back({DEMOH_GSDELTA, 1010, encodeDelta(s0, s1)});
  units.push_back({DEMOH_GSDELTA, 1020, encodeDelta(s1, s2)});
  writeFile("a.dem", units);
  testing::internal::CaptureStderr();
  std::vector<std::string> events;
  {
    zk::Playback pb(console, path("a.dem"));
    events = play(pb);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "order messed up: 3 < 5\n");
  EXPECT_EQ(events, (std::vector<std::string>{"LoadWorld dm1", "State 6 local 3 spectating", "DemoFinished"}));
}

// A damaged tail ends the playback where the damage starts: the states before
// it are delivered, the error is printed once, nothing after it is applied.
TEST_F(Demo, DamagedDemoEndsAtTheDamage) {
  const GameState s0 = stateAt(1000, 1, 0), s1 = stateAt(1010, 2, 1), s2 = stateAt(1020, 3, 2),
                  s3 = stateAt(1030, 4, 3);
  struct Case {
    const char* name;
    // The tail follows s0's header and s1's delta, so state 2 is always delivered first.
    std::vector<Unit> tail;  // after s0 and s1's delta
    size_t cut;              // bytes to drop from the end of the file
    std::string error;
    int states;  // delivered before the damage
  };
  // A cut of 3 ends the file inside the delta's data; a cut of 5 removes the one-byte message data
  // and its four length bytes; the marker-only delta decodes to nothing, and the 33905-byte
  // message exceeds kMaxUnitData by one, so in both of those cases the good delta after it is
  // never applied.
  const std::vector<Case> cases = {
      {"cut inside a delta", {{DEMOH_GSDELTA, 1020, encodeDelta(s1, s2)}}, 3, "couldn't read unit (data)", 1},
      {"cut inside a header", {{DEMOH_GSDELTA, 1020, encodeDelta(s1, s2)}, {DEMOH_MSG, 1020, text("x")}}, 5,
       "couldn't read unit (len)", 2},
      {"broken delta, then a good one",
       {{DEMOH_GSDELTA, 1020, {7}}, {DEMOH_GSDELTA, 1030, encodeDelta(s2, s3)}},
       0,
       "RLE data decoded to 0 bytes, expected 16952",
       1},
      {"length over the limit, then a unit",
       {{DEMOH_MSG, 1020, Bytes(33905, 'x')}, {DEMOH_GSDELTA, 1030, encodeDelta(s1, s3)}},
       0,
       "couldn't read unit (len > maxlen)",
       1},
  };
  for (const auto& c : cases) {
    auto units = header(3, s0);
    units.push_back({DEMOH_GSDELTA, 1010, encodeDelta(s0, s1)});
    units.insert(units.end(), c.tail.begin(), c.tail.end());
    writeFile("a.dem", units);
    // Shrinks the file by `cut` bytes to simulate a truncated recording.
    std::filesystem::resize_file(path("a.dem"), std::filesystem::file_size(path("a.dem")) - c.cut);
    const std::string line = "Demo playback: demo_protocol::ReadError: " + c.error;
    // The console outlives each case, so the count is taken before and compared after.
    const int before = countLine(console, line);
    std::vector<std::string> events;
    {
      zk::Playback pb(console, path("a.dem"));
      events = play(pb);
    }
    std::vector<std::string> expected = {"LoadWorld dm1", "State 2 local 3 spectating"};
    if (c.states == 2) expected.push_back("State 3 local 3 spectating");
    expected.push_back("DemoFinished");
    EXPECT_EQ(events, expected) << c.name;
    EXPECT_EQ(countLine(console, line) - before, 1) << c.name;
  }
}

TEST_F(Demo, UnrecognizedUnitsAreSkipped) {
  const GameState s0 = stateAt(1000, 1, 0), s1 = stateAt(1010, 2, 1), s2 = stateAt(1020, 3, 2);
  auto units = header(3, s0);
  units.push_back({DEMOH_GSDELTA, 1010, encodeDelta(s0, s1)});
  // A whole state after the header is refused with a console line naming tag1 2, and the delta
  // against s1 that follows is still applied.
  units.push_back({DEMOH_GS, 1010, stateBytes(s1)});
  units.push_back({DEMOH_GSDELTA, 1020, encodeDelta(s1, s2)});
  writeFile("a.dem", units);
  std::vector<std::string> events;
  {
    zk::Playback pb(console, path("a.dem"));
    events = play(pb);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"LoadWorld dm1", "State 2 local 3 spectating",
                                              "State 3 local 3 spectating", "DemoFinished"}));
  EXPECT_EQ(countLine(console, "Demo playback: unrecognized tag1 = 2, suggesting corrupted demofile."), 1);
  // The last delivered state equals s2, so the skipped unit changed nothing.
  EXPECT_TRUE(same(states.back(), s2));
}

TEST_F(Demo, NulInMapNameEndsThePlayback) {
  const GameState s0 = stateAt(1000, 1, 0), s1 = stateAt(1010, 2, 1);
  auto units = header(3, s0);
  // An embedded NUL in the map change ends playback at once; the delta after it is never
  // delivered.
  units.push_back({DEMOH_MAPCHANGE, 1000, {'d', 0, '2'}});
  units.push_back({DEMOH_GSDELTA, 1010, encodeDelta(s0, s1)});
  writeFile("a.dem", units);
  std::vector<std::string> events;
  {
    zk::Playback pb(console, path("a.dem"));
    events = play(pb);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"LoadWorld dm1", "DemoFinished"}));
  EXPECT_EQ(countLine(console, "Demo playback: demo_protocol::ReadError: corrupted demo: map name holds a NUL byte"), 1);
}

// With the clock standing still at the first state's time, states recorded at
// or before that time are delivered at once, which pins the interpolation.
TEST_F(Demo, ViewInterpolatesBetweenTheTwoNewestStates) {
  // Scale 0 stops the clock, so the render time stays at the header state's time.
  console.variables.set("demoscale", "0");
  // s1's time 995 is before s0's 1000, so it is due at once even though its seq is newer.
  GameState s0 = stateAt(1000, 1, 0), s1 = stateAt(995, 2, 10);
  // Interpolating yaw from -536 (65000) to 500 gives the midpoint -18, stored as 65536 - 18 =
  // 65518; pitch goes from -100 to 101, midpoint 0.5.
  s0.ents[3].player.yaw = 65000;
  s1.ents[3].player.yaw = 500;
  s0.ents[3].player.pitch = static_cast<uint16_t>(-100);
  s1.ents[3].player.pitch = 101;
  // A copy of s1 with only seq and the teleport flag changed, so any difference in the view comes
  // from the flag.
  GameState s2 = s1;  // the same, teleported
  s2.game_seq = 3;
  s2.ents[3].player.teleported = 1;
  for (bool teleport : {false, true}) {
    auto units = header(3, s0);
    units.push_back({DEMOH_GSDELTA, 995, encodeDelta(s0, s1)});
    if (teleport) units.push_back({DEMOH_GSDELTA, 995, encodeDelta(s1, s2)});
    writeFile("a.dem", units);
    zk::Playback pb(console, path("a.dem"));
    auto rc = pb.getRenderContext(console, std::nullopt);
    ASSERT_TRUE(rc) << teleport;
    // Half a tick (5 of 10 ms) past the newest state.
    EXPECT_EQ(rc->client_to_render, 3u);
    EXPECT_EQ(rc->following, 1);
    EXPECT_EQ(rc->render_time, 1000);
    EXPECT_EQ(rc->correction, 0);
    EXPECT_EQ(rc->pitch_correction, 0);
    EXPECT_EQ(rc->yaw_correction, 0);
    if (!teleport) {
      // Eye x 5 is halfway between s0's 0 and s1's 10, matching the half-tick fraction.
      EXPECT_FLOAT_EQ(rc->eye[0], 5.0f);
      EXPECT_EQ(rc->yaw, 65518);  // forward through 0: -536 to 500
      EXPECT_EQ(rc->pitch, 0);    // floor(0.5)
    } else {
      // Teleported into the newest state: no glide from the old place.
      EXPECT_FLOAT_EQ(rc->eye[0], 10.0f);
      EXPECT_EQ(rc->yaw, 500);
      EXPECT_EQ(rc->pitch, 101);
    }
  }
}

TEST_F(Demo, MapChangeComesFirstAndResetsTheView) {
  console.variables.set("demoscale", "0");
  const GameState s0 = stateAt(1000, 1, 0), s1 = stateAt(1000, 2, 10);
  auto units = header(3, s0);
  units.push_back({DEMOH_MAPCHANGE, 1000, text("dm2")});
  units.push_back({DEMOH_GSDELTA, 1000, encodeDelta(s0, s1)});
  units.push_back({DEMOH_MSG, 5000, text("later")});  // keeps the demo going
  writeFile("a.dem", units);
  zk::Playback pb(console, path("a.dem"));
  // The first frame yields no context while the world loads, and the map change at time 1000 is
  // queued before the state at the same time.
  EXPECT_FALSE(pb.getRenderContext(console, std::nullopt));  // the world loads first
  EXPECT_EQ(drain(pb), (std::vector<std::string>{"LoadWorld dm1", "LoadWorld dm2", "State 2 local 3 spectating"}));
  auto rc = pb.getRenderContext(console, std::nullopt);
  ASSERT_TRUE(rc);
  EXPECT_FLOAT_EQ(rc->eye[0], 10.0f);  // fraction 0, but the previous state is the new one
}

TEST_F(Demo, FollowsTheNextPlayerSlot) {
  console.variables.set("demoscale", "0");
  GameState s0 = stateAt(1000, 1, 0);
  auto units = header(3, s0);
  units.push_back({DEMOH_MSG, 5000, text("later")});  // keeps the demo going
  writeFile("a.dem", units);
  {
    zk::Playback pb(console, path("a.dem"));
    console.variables.set("cl_follow", 13);  // slot 5: no player; 6 is next
    auto rc = pb.getRenderContext(console, std::nullopt);
    ASSERT_TRUE(rc);
    EXPECT_EQ(rc->client_to_render, 6u);
    // The slot actually followed is written back to cl_follow.
    EXPECT_EQ(console.variables.get("cl_follow"), "6");
    console.variables.set("cl_follow", 7);  // wraps round to 3
    rc = pb.getRenderContext(console, std::nullopt);
    ASSERT_TRUE(rc);
    EXPECT_EQ(rc->client_to_render, 3u);
    EXPECT_EQ(console.variables.get("cl_follow"), "3");
  }
  // With both players made spectators no slot can be followed, and getRenderContext returns
  // nothing.
  s0.ents[3].type = zk::EntityType::spectator;
  s0.ents[6].type = zk::EntityType::spectator;
  units = header(3, s0);
  units.push_back({DEMOH_MSG, 5000, text("later")});
  writeFile("a.dem", units);
  zk::Playback pb(console, path("a.dem"));
  EXPECT_FALSE(pb.getRenderContext(console, std::nullopt));
}

// A clock that does not run: nothing further is read or delivered.
TEST_F(Demo, StoppedClock) {
  const GameState s0 = stateAt(1000, 1, 0), s1 = stateAt(1001, 2, 1);
  auto units = header(3, s0);
  units.push_back({DEMOH_GSDELTA, 1001, encodeDelta(s0, s1)});
  writeFile("a.dem", units);
  // Zero, negative, non-numeric and NaN scales all leave the clock stopped: render_time stays 1000
  // and the state at 1001 is never delivered during 20 ms.
  for (const char* scale : {"0", "-1", "abc", "nan"}) {
    console.variables.set("demoscale", scale);
    zk::Playback pb(console, path("a.dem"));
    drain(pb);
    const auto until = Clock::now() + std::chrono::milliseconds(20);
    while (Clock::now() < until) {
      auto rc = pb.getRenderContext(console, std::nullopt);
      ASSERT_TRUE(rc) << scale;
      EXPECT_EQ(rc->render_time, 1000) << scale;
      EXPECT_TRUE(drain(pb).empty()) << scale;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// A huge scale reads a bounded number of units per frame and catches up.
TEST_F(Demo, HugeScaleReadsBoundedUnitsPerFrame) {
  console.variables.set("demoscale", "1e300");
  // Three times the per-frame limit, so delivering every state needs at least three frames.
  const int n = 3 * zk::Playback::kMaxUnitsPerFrame;
  GameState prev = stateAt(1000, 1, 0);
  auto units = header(3, prev);
  for (int k = 1; k <= n; ++k) {
    const GameState next = stateAt(1000 + 10 * k, k + 1, float(k));
    units.push_back({DEMOH_GSDELTA, next.game_time, encodeDelta(prev, next)});
    prev = next;
  }
  writeFile("a.dem", units);
  zk::Playback pb(console, path("a.dem"));
  drain(pb);
  int delivered = 0, frames = 0;
  bool finished = false;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!finished && Clock::now() < deadline) {
    pb.getRenderContext(console, std::nullopt);
    ++frames;
    int thisFrame = 0;
    for (const auto& e : drain(pb)) {
      if (e == "DemoFinished") finished = true;
      else ++thisFrame;
    }
    // Each frame delivers at most kMaxUnitsPerFrame states, however far the clock has run ahead.
    EXPECT_LE(thisFrame, zk::Playback::kMaxUnitsPerFrame);
    delivered += thisFrame;
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(delivered, n);
  EXPECT_GE(frames, 3);
  // The final state equals the last recorded one, so no delta was skipped on the way.
  EXPECT_TRUE(same(*pb.getGameState(), prev));
}

// Units whose states lie far ahead of the units' own times (a damaged file)
// are decoded as soon as they are read but not yet due: reading stops once a
// bounded number of them waits, instead of holding the whole file as states.
TEST_F(Demo, StatesNotYetDueHoldBackReading) {
  console.variables.set("demoscale", "0");  // the clock stands at 1000
  const GameState s0 = stateAt(1000, 1, 0);
  const GameState ahead = stateAt(1000000, 2, 1);
  auto units = header(3, s0);
  // The file holds 100 more future states than kMaxPendingStates, followed by a message that is
  // never reached.
  const int n = static_cast<int>(zk::Playback::kMaxPendingStates) + 100;
  units.push_back({DEMOH_GSDELTA, 1000, encodeDelta(s0, ahead)});
  for (int k = 1; k < n; ++k) units.push_back({DEMOH_GSDELTA, 1000, encodeDelta(ahead, ahead)});
  units.push_back({DEMOH_MSG, 1000, text("after")});
  writeFile("a.dem", units);
  zk::Playback pb(console, path("a.dem"));
  drain(pb);
  std::vector<std::string> events;
  for (int frame = 0; frame < 20; ++frame) {
    ASSERT_TRUE(pb.getRenderContext(console, std::nullopt));
    for (auto& e : drain(pb)) events.push_back(std::move(e));
  }
  // Twenty frames deliver nothing: no state becomes due and reading stays held back before the
  // message.
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(same(*pb.getGameState(), s0));
}

// Twice real time: a state recorded 1000 ms after the first arrives after
// about 500 ms.
TEST_F(Demo, ScaleTwoRunsAtTwiceRealTime) {
  console.variables.set("demoscale", "2");
  const GameState s0 = stateAt(1000, 1, 0), s1 = stateAt(2000, 2, 1);
  auto units = header(3, s0);
  units.push_back({DEMOH_GSDELTA, 2000, encodeDelta(s0, s1)});
  writeFile("a.dem", units);
  zk::Playback pb(console, path("a.dem"));
  drain(pb);
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(5);
  bool arrived = false;
  while (!arrived && Clock::now() < deadline) {
    pb.getRenderContext(console, std::nullopt);
    for (const auto& e : drain(pb)) arrived |= e.rfind("State", 0) == 0;
    if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_TRUE(arrived);
  // The 400 to 1000 ms window allows scheduling slack around the nominal 500 ms.
  EXPECT_GE(ms, 400);
  EXPECT_LE(ms, 1000);
}

}  // namespace
