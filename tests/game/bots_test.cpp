// The bot: target choice, weapon choice, aim and movement input.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/GameLogic.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/WorldBuilder.h"
#include "world/World.h"

using namespace zk;
using namespace zk::gamelogic;

namespace {

using testgame::new_state;
using testgame::put_player;

constexpr uint8_t kPatterns[8] = {
    button_forward, button_forward | button_right, button_right, button_back | button_right,
    button_back,    button_back | button_left,     button_left,  button_forward | button_left,
};

bool is_pattern(uint8_t moves) {
  for (uint8_t p : kPatterns)
    if (p == moves) return true;
  return false;
}

// A wall across the x axis at x = 50, facing the origin.
World wall_world() {
  World w;
  w.surfs.push_back(testworld::makeSurface({{50, -100, 100}, {50, 100, 100}, {50, 100, -100}, {50, -100, -100}}));
  w.buildGrid();
  return w;
}

TEST(Bot, WithoutTargetHoldsFireAndWanders) {
  World w;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::srand(seed);
    auto gs = new_state();
    put_player(*gs, 2, 0, 0, 0, "Bot");
    gs->inputs[2].buttons = kFireButtons | button_jump;
    gs->inputs[2].yaw = 1234;
    std::array<int, 2> memory = {7, 0};
    bot_think(*gs, w, 2, memory, false, 0.0f);
    const GameInput& in = gs->inputs[2];
    EXPECT_EQ(in.time, 5000u);
    EXPECT_EQ(in.buttons & kFireButtons, 0);
    EXPECT_TRUE(is_pattern(in.buttons & kMoveButtons)) << int(in.buttons);
    EXPECT_EQ(in.flags & input_ready, input_ready);
    EXPECT_EQ(in.yaw, 1234);
    EXPECT_EQ(memory[0], 0);
    EXPECT_GE(memory[1], 10);
    EXPECT_LE(memory[1], 39);
  }
}

TEST(Bot, KeepsMovementWhileCounterRuns) {
  World w;
  auto gs = new_state();
  put_player(*gs, 0, 0, 0, 0, "Bot");
  gs->inputs[0].buttons = button_back | button_left;
  std::array<int, 2> memory = {0, 5};
  bot_think(*gs, w, 0, memory, false, 0.0f);
  EXPECT_EQ(gs->inputs[0].buttons & kMoveButtons, button_back | button_left);
  EXPECT_EQ(memory[1], 4);
}

TEST(Bot, TurnsAQuarterOfTheWayTowardsTheTarget) {
  World w;
  struct Case {
    float tx, ty, tz;
    uint16_t old_yaw;
    int16_t old_pitch;
    uint16_t yaw;
    int16_t pitch;
  } cases[] = {
      // +x: wanted yaw floor((pi/2) * 65535 / 2pi) = 16383
      {100, 0, 0, 0, 400, 4095, 300},
      // -z: wanted yaw pi - pi = 0
      {0, 0, -100, 1000, 0, 750, 0},
      // +z: wanted yaw pi - 0 = pi: 32767; from 0 it is a half turn, taken directly
      {0, 0, 100, 0, 0, 8191, 0},
      // above at 45 degrees: wanted pitch -pi/4 = floor(-8191.875) = -8192
      {0, 100, -100, 0, 0, 0, -2048},
      // -x: wanted yaw 3pi/2 = 49151 (-16385 as signed): the shorter way back past 0
      {-100, 0, 0, 0, 0, static_cast<uint16_t>(-4097), 0},
  };
  for (const Case& c : cases) {
    auto gs = new_state();
    put_player(*gs, 1, 0, 0, 0, "Bot");
    put_player(*gs, 6, c.tx, c.ty, c.tz, "Target");
    gs->inputs[1].yaw = c.old_yaw;
    gs->inputs[1].pitch = c.old_pitch;
    std::array<int, 2> memory = {0, 3};
    std::srand(7);
    bot_think(*gs, w, 1, memory, false, 0.0f);
    const GameInput& in = gs->inputs[1];
    EXPECT_EQ(in.yaw, c.yaw) << c.tx << " " << c.ty << " " << c.tz;
    EXPECT_EQ(in.pitch, c.pitch) << c.tx << " " << c.ty << " " << c.tz;
    const uint8_t fire = in.buttons & kFireButtons;
    EXPECT_TRUE(fire == button_rail || fire == button_rocket || fire == button_shaft) << int(fire);
  }
}

TEST(Bot, TargetsTheNearestPlayerDeadOrAlive) {
  World w;
  auto gs = new_state();
  put_player(*gs, 4, 0, 0, 0, "Bot");
  put_player(*gs, 5, 100, 0, 0, "East");   // equal distance, higher slot
  put_player(*gs, 3, -100, 0, 0, "West");  // lower slot wins the tie
  gs->ents[3].player.dead = 1;
  gs->ents[7].type = EntityType::spectator;  // not a target
  std::array<int, 2> memory = {0, 3};
  bot_think(*gs, w, 4, memory, false, 0.0f);
  EXPECT_EQ(gs->inputs[4].yaw, static_cast<uint16_t>(-4097));
}

TEST(Bot, ShaftBurstContinues) {
  World w;
  auto gs = new_state();
  put_player(*gs, 0, 0, 0, 0, "Bot");
  put_player(*gs, 1, 5000, 0, 0, "Far");  // out of shaft range, still shafted during a burst
  gs->inputs[0].buttons = button_rail | button_forward;
  std::array<int, 2> memory = {5, 2};
  bot_think(*gs, w, 0, memory, false, 0.0f);
  EXPECT_EQ(gs->inputs[0].buttons & kFireButtons, button_shaft);
  EXPECT_EQ(memory[0], 4);
}

TEST(Bot, WeaponChoiceByDistance) {
  World w;
  int near_seen[4] = {0, 0, 0, 0}, far_seen[4] = {0, 0, 0, 0};
  auto index = [](uint8_t fire) { return fire == button_rail ? 1 : fire == button_rocket ? 2 : fire == button_shaft ? 3 : 0; };
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::srand(seed);
    for (float dist : {300.0f, 2000.0f}) {
      auto gs = new_state();
      put_player(*gs, 0, 0, 0, 0, "Bot");
      put_player(*gs, 1, dist, 0, 0, "T");
      std::array<int, 2> memory = {0, 3};
      bot_think(*gs, w, 0, memory, false, 0.0f);
      const int k = index(gs->inputs[0].buttons & kFireButtons);
      (dist < 1000 ? near_seen : far_seen)[k]++;
      if (k == 3) {
        EXPECT_GE(memory[0], 10);
        EXPECT_LE(memory[0], 19);
      } else {
        EXPECT_EQ(memory[0], 0);
      }
    }
  }
  EXPECT_EQ(near_seen[0], 0);
  EXPECT_GT(near_seen[1], 0);
  EXPECT_GT(near_seen[2], 0);
  EXPECT_GT(near_seen[3], 0);
  EXPECT_EQ(far_seen[0], 0);
  EXPECT_GT(far_seen[1], 0);
  EXPECT_GT(far_seen[2], 0);
  EXPECT_EQ(far_seen[3], 0);  // no shaft beyond its range
}

TEST(Bot, HoldsFireWithoutLineOfSight) {
  World w = wall_world();
  auto gs = new_state();
  put_player(*gs, 0, 0, 0, 0, "Bot");
  put_player(*gs, 1, 100, 0, 0, "Hidden");
  gs->inputs[0].buttons = button_rocket;
  gs->inputs[0].yaw = 777;
  std::array<int, 2> memory = {4, 0};
  bot_think(*gs, w, 0, memory, false, 0.0f);
  EXPECT_EQ(gs->inputs[0].buttons & kFireButtons, 0);
  EXPECT_EQ(gs->inputs[0].yaw, 777);
  EXPECT_EQ(memory[0], 0);
}

// The target at (1000, 0, 0), out of shaft range, runs along +z so that the
// lead point lies at (1000, 0, 1000). Aimed at the target the bot turns to
// yaw 4095 (a quarter of 16383); aimed at the lead point to 6143 (of 24575).
TEST(Bot, AimsByWhatItCanSee) {
  // Blocks the line to the lead point only (a wall in z = 500 facing the bot).
  World lead_hidden;
  lead_hidden.surfs.push_back(
      testworld::makeSurface({{300, -100, 500}, {300, 100, 500}, {700, 100, 500}, {700, -100, 500}}));
  lead_hidden.buildGrid();
  // Blocks the line to the target only (a wall in x = 500 facing the bot).
  World target_hidden;
  target_hidden.surfs.push_back(
      testworld::makeSurface({{500, -100, 200}, {500, 100, 200}, {500, 100, -200}, {500, -100, -200}}));
  target_hidden.buildGrid();

  int rails = 0, rockets = 0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    for (const World* w : {&lead_hidden, &target_hidden}) {
      std::srand(seed);
      auto gs = new_state();
      put_player(*gs, 0, 0, 0, 0, "Bot");
      put_player(*gs, 1, 1000, 0, 0, "Runner");
      gs->ents[1].player.vel[2] = 900;
      std::array<int, 2> memory = {0, 3};
      bot_think(*gs, *w, 0, memory, false, 0.0f);
      const GameInput& in = gs->inputs[0];
      const uint8_t fire = in.buttons & kFireButtons;
      if (w == &lead_hidden) {
        // Only the target visible: railgun or rocket, both aimed at the target.
        EXPECT_TRUE(fire == button_rail || fire == button_rocket) << int(fire);
        EXPECT_EQ(in.yaw, 4095) << seed;
        rails += fire == button_rail;
        rockets += fire == button_rocket;
      } else {
        // Only the lead point visible: a rocket at it.
        EXPECT_EQ(fire, button_rocket);
        EXPECT_EQ(in.yaw, 6143) << seed;
      }
      EXPECT_EQ(memory[0], 0);
    }
  }
  EXPECT_GT(rails, 0);
  EXPECT_GT(rockets, 0);
}

// Walls straight ahead (-z) at 300, right (+x) at 100, behind (+z) at 400 and
// left (-x) at 200, each too narrow for a diagonal trace to meet. The farthest
// hit wins unless rand() % 3 == 0 passes it over; then, or with none found, a
// coin may draw a random pattern.
TEST(Bot, MovementPrefersTheFarthestOpening) {
  World w;
  w.surfs.push_back(testworld::makeSurface({{50, -100, -300}, {50, 100, -300}, {-50, 100, -300}, {-50, -100, -300}}));
  w.surfs.push_back(testworld::makeSurface({{100, -100, 50}, {100, 100, 50}, {100, 100, -50}, {100, -100, -50}}));
  w.surfs.push_back(testworld::makeSurface({{-50, -100, 400}, {-50, 100, 400}, {50, 100, 400}, {50, -100, 400}}));
  w.surfs.push_back(testworld::makeSurface({{-200, -100, -50}, {-200, 100, -50}, {-200, 100, 50}, {-200, -100, 50}}));
  w.buildGrid();
  const float hit_at[8] = {300, 0, 100, 0, 400, 0, 200, 0};  // 0: the trace meets nothing

  int farthest = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::srand(seed);
    int best = -1;
    float dmax = 0;
    for (int k = 0; k < 8; ++k)
      if (hit_at[k] > dmax && std::rand() % 3 != 0) {
        best = k;
        dmax = hit_at[k];
      }
    if (best < 0 || (std::rand() & 1)) best = std::rand() % 8;
    const int counter = std::rand() % 30 + 10;
    farthest += best == 4;

    auto gs = new_state();
    put_player(*gs, 0, 0, 0, 0, "Bot");
    std::array<int, 2> memory = {0, 0};
    std::srand(seed);
    bot_think(*gs, w, 0, memory, false, 0.0f);
    EXPECT_EQ(gs->inputs[0].buttons & kMoveButtons, kPatterns[best]) << seed;
    EXPECT_EQ(memory[1], counter) << seed;
  }
  EXPECT_GT(farthest, 15);
}

TEST(Bot, MovesTowardsOpenSpace) {
  // A single wall to the right: whatever the random choices, the pattern is
  // one of the eight.
  World w = wall_world();
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::srand(seed);
    auto gs = new_state();
    put_player(*gs, 0, 0, 0, 0, "Bot");
    std::array<int, 2> memory = {0, 0};
    bot_think(*gs, w, 0, memory, false, 0.0f);
    EXPECT_TRUE(is_pattern(gs->inputs[0].buttons & kMoveButtons));
  }
}

TEST(Bot, DebugOutput) {
  World w;
  auto gs = new_state();
  put_player(*gs, 0, 0, 0, 0, "Bot");
  put_player(*gs, 1, 900, 0, 0, "T");
  std::array<int, 2> memory = {0, 0};
  testing::internal::CaptureStderr();
  bot_think(*gs, w, 0, memory, true, 0.0f);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("dm:900\nrs:900\ntt:1\npp:900 0 0\n"), std::string::npos) << err;
  EXPECT_NE(err.find("wep:"), std::string::npos);
  EXPECT_NE(err.find("in.yaw:0 newyaw:4095 yaw: "), std::string::npos) << err;
  EXPECT_NE(err.find(" hmm: 16383\n"), std::string::npos) << err;
  EXPECT_NE(err.find("imax:"), std::string::npos);
}

TEST(Bot, ZeroRocketSpeedAimsAtTheTarget) {
  World w;
  auto gs = new_state();
  gs->rules.rocket_speed = 0;
  put_player(*gs, 0, 0, 0, 0, "Bot");
  put_player(*gs, 1, 100, 0, 0, "T");
  gs->ents[1].player.vel[2] = 1000;
  std::array<int, 2> memory = {0, 3};
  bot_think(*gs, w, 0, memory, false, 0.0f);
  // A lead of 0.00001 s: the aim is practically at the target, not undefined.
  EXPECT_GE(gs->inputs[0].yaw, 4095);
  EXPECT_LE(gs->inputs[0].yaw, 4096);
}

TEST(Bot, InvalidSlotThrows) {
  World w;
  auto gs = new_state();
  std::array<int, 2> memory = {0, 0};
  for (int i : {0, -1, 8, 200}) EXPECT_THROW(bot_think(*gs, w, i, memory, false, 0.0f), Error) << i;
}

}  // namespace
