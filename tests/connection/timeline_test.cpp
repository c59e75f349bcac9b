#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "connection/Timeline.h"
#include "tests/support/GameFixtures.h"

namespace {

using zk::ClockOffset;
using zk::ClockSettings;

TEST(ClockOffset, FirstSampleSetsOffsetExactly) {
  ClockOffset c;
  std::ostringstream dbg;
  c.update({1000, 5000, 1}, {}, dbg);
  EXPECT_EQ(c.offset(), 4000);
  EXPECT_EQ(c.gameClock(1000), 5000);
  EXPECT_TRUE(dbg.str().empty());
}

// Each row: the second sample's deviation from the first offset, the settings,
// and the offset that results.
TEST(ClockOffset, SecondSampleMovesOffsetByRule) {
  struct Case {
    int64_t deviation;
    ClockSettings settings;
    int64_t expected;
  } cases[] = {
      {600, {}, 4600},                     // jump: reset
      {-600, {}, 3400},                    // jump back: reset
      {501, {}, 4501},                     // just above the reset limit
      {500, {}, 4250},                     // half way (truncating)
      {40, {}, 4020},                      // half way
      {-41, {}, 3979},                     // half way: (3959 + 4000) / 2
      {31, {}, 4015},                      // just at the half-way limit
      {10, {false, -5, 5, 2, 3}, 4003},    // above net_delta_max: + net_delta_decr
      {-10, {false, -5, 5, 2, 3}, 3998},   // below net_delta_min: - net_delta_incr
      {4, {false, -5, 5, 2, 3}, 4000},     // inside the band: unchanged
      {30, {false, -50, 50, 2, 3}, 4000},  // inside a wide band
  };
  for (const Case& k : cases) {
    ClockOffset c;
    std::ostringstream dbg;
    c.update({1000, 5000, 1}, k.settings, dbg);
    c.update({2000, 6000 + k.deviation, 2}, k.settings, dbg);
    EXPECT_EQ(c.offset(), k.expected) << "deviation " << k.deviation;
  }
}

TEST(ClockOffset, GameClockNeverGoesBackExceptOnReset) {
  ClockOffset c;
  std::ostringstream dbg;
  c.update({1000, 5000, 1}, {}, dbg);
  EXPECT_EQ(c.gameClock(1010), 5010);
  EXPECT_EQ(c.gameClock(1010), 5010);  // same millisecond, same value
  // Half-way correction backwards: the clock holds its last value.
  c.update({1020, 4980, 2}, {}, dbg);  // candidate 3960, delta -40 -> 3980
  EXPECT_EQ(c.offset(), 3980);
  EXPECT_EQ(c.gameClock(1020), 5010);
  EXPECT_EQ(c.gameClock(1031), 5011);
  // A reset larger than 500 ms lets it go back.
  c.update({1040, 4000, 3}, {}, dbg);
  EXPECT_EQ(c.gameClock(1040), 4000);
}

TEST(ClockOffset, KeepsFiftySamplesAndWritesDebugLines) {
  ClockOffset c;
  std::ostringstream dbg;
  ClockSettings s;
  for (int i = 0; i < 60; ++i) c.update({i * 10, 1000 + i * 10, static_cast<uint64_t>(i)}, s, dbg);
  EXPECT_EQ(c.samples().size(), 50u);
  EXPECT_EQ(c.samples().front().seq, 10u);
  EXPECT_TRUE(dbg.str().empty());
  s.debugdeltas = true;
  c.update({600, 1603, 60}, s, dbg);
  EXPECT_EQ(dbg.str(),
            "\ndelta:3\nold offset:1000\nnew offset:1003\nset offset:1000\n"
            "deltas: wall=10 game=13 seq=60 RMS=0.428571\n");
}

TEST(Timeline, KeepsSixHundredStatesAndSnapshotsTheTwoNewest) {
  auto gs = zk::testgame::new_state();
  zk::Timeline tl;
  std::ostringstream dbg;
  for (uint32_t i = 1; i <= 602; ++i) {
    gs->game_seq = i;
    gs->game_time = 1000 + i * 10;
    tl.add(*gs, 100 + i * 10, {}, dbg);
  }
  EXPECT_EQ(tl.states.size(), 600u);
  EXPECT_EQ(tl.states.front().game_seq, 3u);
  EXPECT_EQ(tl.received, 602u);
  auto snap = std::make_unique<zk::TimelineSnapshot>();
  tl.snapshot(100 + 602 * 10, *snap);
  EXPECT_EQ(snap->newest.game_seq, 602u);
  EXPECT_EQ(snap->previous.game_seq, 601u);
  EXPECT_EQ(snap->clock, 1000 + 602 * 10);
  EXPECT_EQ(snap->received, 602u);

  zk::Timeline one;
  one.add(*gs, 0, {}, dbg);
  one.snapshot(0, *snap);
  EXPECT_EQ(snap->previous.game_seq, snap->newest.game_seq);
}

TEST(Timeline, TickLength) {
  auto gs = zk::testgame::new_state();
  const std::pair<int16_t, int32_t> cases[] = {{60, 16}, {100, 10}, {1, 1000}, {0, 1000}, {-5, 1000}, {2000, 1}};
  for (auto [rate, tick] : cases) {
    gs->rules.tick_rate = rate;
    EXPECT_EQ(zk::tickMs(*gs), tick) << rate;
  }
}

}  // namespace
