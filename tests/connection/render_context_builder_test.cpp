/*
 * Checks buildRenderContext, which picks the entity to view from two game states and blends its
 * position and angles by render time. The Builder fixture sets up two states one 20 ms tick apart,
 * at times 980 and 1000, in which local player 1 moves from the origin to (10, 20, -40). Each test
 * changes flags, types or the follow variable on these states or on copies of them. It then reads
 * the returned context, which is empty when nothing can be viewed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "connection/RenderContextBuilder.h"
#include "tests/support/GameFixtures.h"

namespace {

using namespace zk::gamelogic;
using zk::buildRenderContext;

struct Builder : ::testing::Test {
  Builder() {
    newest = zk::testgame::new_state();
    newest->rules.tick_rate = 50;  // 20 ms ticks
    newest->game_time = 1000;
    // The previous state starts as a copy so that both states share rules and entities; its time
    // then steps back one tick.
    previous = std::make_unique<zk::GameState>(*newest);
    previous->game_time = 980;
    zk::testgame::put_player(*previous, 1, 0, 0, 0, "me");
    zk::testgame::put_player(*newest, 1, 10, 20, -40, "me");
    input.yaw = 123;
    input.pitch = -7;
  }
  std::unique_ptr<zk::GameState> newest, previous;
  zk::GameInput input{};
  Parameters vars;
};

// Angles are 16-bit fractions of a turn, blended the shorter way round. From 65000 to 500 is 1036
// units forward through 0, so t = 0.5 adds 518 and gives 65518. From 0 to 32768, exactly half a
// turn apart, the blend goes backwards to 49152.
TEST(InterpolateAngle, ShorterArc) {
  struct Case {
    uint16_t a, b;
    float t;
    uint16_t expected;
  } cases[] = {
      {65000, 500, 0.5f, 65518},  // forward through 0: 1036 units, half is 518
      {65000, 500, 0.0f, 65000},
      {65000, 500, 1.0f, 500},
      {500, 65000, 0.5f, 65518},
      {30000, 35536, 0.5f, 32768},  // through 32768, not through 0
      {35536, 30000, 0.25f, 34152},
      {100, 200, 0.5f, 150},
      {0, 32768, 0.5f, 49152},      // exactly half a turn apart
  };
  for (const Case& c : cases)
    EXPECT_EQ(zk::interpolateAngle(c.a, c.b, c.t), c.expected) << c.a << "->" << c.b << " at " << c.t;
}

TEST_F(Builder, LocalPlayerInterpolatesOneTickBehindAndUsesInputAngles) {
  struct Case {
    int32_t renderTime;
    float x;
  } cases[] = {{990, 0}, {1000, 0}, {1010, 5}, {1020, 10}, {1500, 10}};
  for (const Case& c : cases) {
    auto rc = buildRenderContext(*newest, *previous, c.renderTime, 1, input, vars);
    ASSERT_TRUE(rc);
    EXPECT_FLOAT_EQ(rc->eye[0], c.x) << c.renderTime;
    // Z runs from 0 to -40 while x runs from 0 to 10, so z stays at -4 times x.
    EXPECT_FLOAT_EQ(rc->eye[2], -4 * c.x);
    EXPECT_EQ(rc->yaw, 123);
    EXPECT_EQ(rc->pitch, static_cast<uint16_t>(-7));
    EXPECT_EQ(rc->client_to_render, 1u);
    EXPECT_EQ(rc->following, 0);
    EXPECT_EQ(rc->render_time, c.renderTime);
    EXPECT_EQ(rc->correction, 1);
    EXPECT_EQ(rc->yaw_correction, 0);
  }
  // Viewing the local player also writes its index into cl_follow.
  EXPECT_EQ(vars.get("cl_follow"), "1");
}

TEST_F(Builder, TeleportFlagInEitherStateShowsNewestPosition) {
  // Case 0 flags the newest state, case 1 flags the previous state, and case 2 makes the previous
  // entity a spectator. Each case skips the blend, so render time 1000, which would otherwise give
  // x = 0, shows x = 10.
  for (int which = 0; which < 3; ++which) {
    auto n = std::make_unique<zk::GameState>(*newest);
    auto p = std::make_unique<zk::GameState>(*previous);
    if (which == 0) n->ents[1].player.teleported = 1;
    if (which == 1) p->ents[1].player.teleported = 1;
    if (which == 2) p->ents[1].type = EntityType::spectator;
    auto rc = buildRenderContext(*n, *p, 1000, 1, input, vars);
    ASSERT_TRUE(rc);
    EXPECT_FLOAT_EQ(rc->eye[0], 10) << which;
  }
}

TEST_F(Builder, ForcedViewShowsEntityAnglesWithCorrections) {
  newest->ents[1].player.view_lock = 2;
  newest->ents[1].player.yaw = 100;
  newest->ents[1].player.pitch = 50;
  input.yaw = 65500;
  input.pitch = 60;
  auto rc = buildRenderContext(*newest, *previous, 1000, 1, input, vars);
  ASSERT_TRUE(rc);
  EXPECT_EQ(rc->yaw, 100);
  EXPECT_EQ(rc->pitch, 50);
  // A correction is the entity angle minus the input angle, wrapped. For yaw, 100 - 65500 =
  // -65400, and adding 65536 gives 136. For pitch, 50 - 60 = -10.
  EXPECT_EQ(rc->yaw_correction, 136);
  EXPECT_EQ(rc->pitch_correction, -10);
}

TEST_F(Builder, SpectatorFollowsNextPlayerCyclically) {
  newest->ents[1].type = EntityType::spectator;
  previous->ents[1].type = EntityType::spectator;
  zk::testgame::put_player(*newest, 5, 1, 2, 3, "five");
  zk::testgame::put_player(*newest, 0, 7, 8, 9, "zero");
  zk::testgame::put_player(*previous, 5, 1, 2, 3, "five");
  zk::testgame::put_player(*previous, 0, 7, 8, 9, "zero");
  newest->ents[5].player.yaw = 4000;
  previous->ents[5].player.yaw = 2000;

  // Player 1 is a spectator here. A cl_follow of 13 gives slot 5: 13 wrapped over eight slots is
  // 5, and that slot holds a player.
  vars.set("cl_follow", 13);
  auto rc = buildRenderContext(*newest, *previous, 1010, 1, input, vars);
  ASSERT_TRUE(rc);
  EXPECT_EQ(rc->client_to_render, 5u);
  EXPECT_EQ(rc->following, 1);
  // 3000 is half way between 2000 and 4000, which is the blend at render time 1010.
  EXPECT_EQ(rc->yaw, 3000);  // the followed player's own view, interpolated
  EXPECT_EQ(rc->yaw_correction, 0);
  EXPECT_EQ(vars.get("cl_follow"), "5");

  vars.set("cl_follow", 6);  // 6, 7 empty: wraps to 0
  rc = buildRenderContext(*newest, *previous, 1010, 1, input, vars);
  ASSERT_TRUE(rc);
  EXPECT_EQ(rc->client_to_render, 0u);
  EXPECT_EQ(vars.get("cl_follow"), "0");

  newest->ents[5].type = EntityType::none;
  newest->ents[0].type = EntityType::none;
  vars.set("cl_follow", 3);
  // With no players left, the result is empty and cl_follow keeps its old value.
  EXPECT_FALSE(buildRenderContext(*newest, *previous, 1010, 1, input, vars));
  EXPECT_EQ(vars.get("cl_follow"), "3");
}

TEST_F(Builder, NothingToViewIsEmpty) {
  newest->ents[1].type = EntityType::none;
  EXPECT_FALSE(buildRenderContext(*newest, *previous, 1000, 1, input, vars));
  newest->ents[1].type = EntityType::effect;
  EXPECT_FALSE(buildRenderContext(*newest, *previous, 1000, 1, input, vars));
  // A local index outside 0..7 never reads past the player slots.
  EXPECT_FALSE(buildRenderContext(*newest, *previous, 1000, 8, input, vars));
}

}  // namespace
