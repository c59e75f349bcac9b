#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>

#include "connection/Prediction.h"
#include "game/GameLogic.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/WorldBuilder.h"

namespace {

using namespace zk::gamelogic;
using zk::GameInput;
using zk::Prediction;

GameInput input(uint32_t time, uint32_t seq, uint8_t buttons, uint16_t yaw = 0) {
  GameInput in{};
  in.time = time;
  in.sequence = seq;
  in.ack = 1;
  in.buttons = buttons;
  in.yaw = yaw;
  return in;
}

struct PredictionFixture : ::testing::Test {
  PredictionFixture() {
    zk::testworld::addBoxRoom(world, {-1000, 0, -1000}, {1000, 500, 1000});
    base = zk::testgame::new_state();
    base->rules.tick_rate = 60;
    base->rules.accel = 3200;
    zk::testgame::put_player(*base, 2, 0, 40, 0, "me");
    base->inputs[2] = input(5000, 10, 0);
  }
  zk::World world;
  std::unique_ptr<zk::GameState> base;
  std::deque<GameInput> inputs;
};

TEST_F(PredictionFixture, InvalidArguments) {
  inputs.push_back(input(5000, 11, button_forward));
  EXPECT_NO_THROW(Prediction::Args(*base, world, 2, inputs, 5040, {}, {}));
  EXPECT_THROW(Prediction::Args(*base, world, 3, inputs, 5040, {}, {}), Prediction::Args::Invalid);
  EXPECT_THROW(Prediction::Args(*base, world, 9, inputs, 5040, {}, {}), Prediction::Args::Invalid);
  std::deque<GameInput> none;
  EXPECT_THROW(Prediction::Args(*base, world, 2, none, 5040, {}, {}), Prediction::Args::Invalid);
  base->inputs[2].ack = 0;
  try {
    Prediction::Args(*base, world, 2, inputs, 5040, {}, {});
    FAIL();
  } catch (const Prediction::Args::Invalid& e) {
    EXPECT_STREQ(e.what(), "invalid prediction arguments");
  }
}

TEST(ChooseInput, GreatestTimeNotAboveThenGreaterSequence) {
  std::deque<GameInput> in = {input(100, 1, 1), input(116, 3, 2), input(116, 2, 3), input(132, 4, 4)};
  struct Case {
    int64_t t;
    int buttons;  // -1: none
  } cases[] = {{99, -1}, {100, 1}, {115, 1}, {116, 2}, {131, 2}, {132, 4}, {5000, 4}};
  for (const Case& c : cases) {
    const GameInput* got = zk::chooseInput(in, c.t);
    if (c.buttons < 0)
      EXPECT_EQ(got, nullptr) << c.t;
    else
      ASSERT_TRUE(got && got->buttons == c.buttons) << c.t;
  }
}

// 60 ticks/s: tick 16 ms. 40 ms ahead: steps at +16 and +32 and a partial
// step of 8 ms, each with the input in force at its time.
TEST_F(PredictionFixture, WholeTicksThenPartialStepWithChosenInputs) {
  inputs = {input(4990, 9, 0), input(5010, 11, button_forward), input(5020, 12, button_forward | button_left)};
  Prediction p;
  const Prediction::Result r = p.predict(Prediction::Args(*base, world, 2, inputs, 5040, {}, {}));

  auto expected = std::make_unique<zk::GameState>(*base);
  expected->inputs[2] = inputs[1];  // at 5016
  predict_step(*expected, world, 2, 16);
  expected->inputs[2] = inputs[2];  // at 5032
  predict_step(*expected, world, 2, 16);
  predict_step(*expected, world, 2, 8);  // at 5040
  const PlayerEntity& e = expected->ents[2].player;
  EXPECT_EQ(std::memcmp(r.pos, e.pos, sizeof r.pos), 0);
  EXPECT_EQ(r.yaw, e.yaw);
  EXPECT_EQ(r.pitch, e.pitch);
  EXPECT_EQ(r.pitchCorrection, 0);
  EXPECT_EQ(r.yawCorrection, 0);
  EXPECT_NE(r.pos[0] == 0.0f && r.pos[2] == 0.0f, true);  // it did move

  // One 40 ms step would land elsewhere: the split matters.
  auto single = std::make_unique<zk::GameState>(*base);
  single->inputs[2] = inputs[2];
  predict_step(*single, world, 2, 40);
  EXPECT_NE(std::memcmp(r.pos, single->ents[2].player.pos, sizeof r.pos), 0);
}

TEST_F(PredictionFixture, MaxPredictBoundsTheTarget) {
  inputs = {input(5000, 11, button_forward)};
  const PlayerEntity& start = base->ents[2].player;
  Prediction p;
  // net_maxpredict 0 (and negative): no step at all.
  for (int32_t mp : {0, -20}) {
    const Prediction::Result r = p.predict(Prediction::Args(*base, world, 2, inputs, 5400, {}, mp));
    EXPECT_EQ(std::memcmp(r.pos, start.pos, sizeof r.pos), 0);
  }
  // 32: exactly two ticks, same as a target of 5032.
  const Prediction::Result a = p.predict(Prediction::Args(*base, world, 2, inputs, 5400, {}, 32));
  const Prediction::Result b = p.predict(Prediction::Args(*base, world, 2, inputs, 5032, {}, {}));
  EXPECT_EQ(std::memcmp(a.pos, b.pos, sizeof a.pos), 0);
  EXPECT_NE(std::memcmp(a.pos, start.pos, sizeof a.pos), 0);
}

TEST_F(PredictionFixture, ForcedViewGivesCorrections) {
  PlayerEntity& e = base->ents[2].player;
  e.yaw = 1000;
  e.pitch = static_cast<uint16_t>(-200);
  e.view_lock = 1;
  base->inputs[2].yaw = 65000;
  base->inputs[2].pitch = 300;
  inputs = {input(5000, 11, 0, 65000)};
  inputs[0].pitch = 300;
  Prediction p;
  // No step (target not ahead): entity minus input angles.
  Prediction::Result r = p.predict(Prediction::Args(*base, world, 2, inputs, 5000, {}, {}));
  EXPECT_EQ(r.yaw, 1000);
  EXPECT_EQ(r.yawCorrection, 1536);
  EXPECT_EQ(r.pitchCorrection, -500);
  // Stepping: the replayed input is turned onto the forced view, the counter
  // runs out and the offsets stay those of the force.
  r = p.predict(Prediction::Args(*base, world, 2, inputs, 5048, 100, {}));
  EXPECT_EQ(r.yaw, 1000);
  EXPECT_EQ(r.pitch, static_cast<uint16_t>(-200));
  EXPECT_EQ(r.yawCorrection, 1536);
  EXPECT_EQ(r.pitchCorrection, -500);
  EXPECT_EQ(p.forceWaitDeadline, 5100u);
  // Without a force: no corrections at all.
  e.view_lock = 0;
  r = p.predict(Prediction::Args(*base, world, 2, inputs, 5048, 100, {}));
  EXPECT_EQ(r.yawCorrection, 0);
  EXPECT_EQ(r.pitchCorrection, 0);
  EXPECT_EQ(r.yaw, 65000);
}

TEST(Smoothing, DecaysAMispredictionWithoutOvershoot) {
  zk::Smoothing s;
  s.reset(1);
  EXPECT_EQ(s.smooth(1, {8, 0, 0}, std::nullopt, 0.5f)[0], 8.0f);
  // A new state: the prediction jumps from 8 to 0; Q (from the previous
  // state) still says 8.
  EXPECT_EQ(s.smooth(2, {0, 0, 0}, std::array<float, 3>{8, 0, 0}, 0.5f)[0], 4.0f);
  EXPECT_EQ(s.smooth(2, {0, 0, 0}, std::nullopt, 0.5f)[0], 2.0f);
  // The prediction moves past the shown position: clamped to it.
  EXPECT_EQ(s.smooth(2, {3, 0, 0}, std::nullopt, 0.5f)[0], 3.0f);
  // Never beyond the last shown position either.
  s.reset(5);
  EXPECT_EQ(s.smooth(5, {0, 0, 0}, std::nullopt, 1.0f)[0], 0.0f);
  EXPECT_EQ(s.smooth(6, {1, 0, 0}, std::array<float, 3>{-10, 0, 0}, 1.0f)[0], 0.0f);
  // A new count without Q drops the error.
  EXPECT_EQ(s.smooth(7, {2, 0, 0}, std::nullopt, 1.0f)[0], 2.0f);
}

}  // namespace
