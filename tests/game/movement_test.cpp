/*
 * Player movement and per-slot stepping are checked by running predict_step, step_entity and
 * move_entity on a zeroed state at game time 10000, in worlds built from a floor at y = 0 and a
 * wall at z = -100. Many tests replay the expected physics with the same float operations in the
 * same order, so ASSERT_EQ can demand bit-exact velocities and positions. Where a call must change
 * nothing, or only a few named fields, whole states are compared with memcmp.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "game/GameLogic.h"
#include "game/GameState.h"
#include "world/Trig.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/WorldBuilder.h"
#include "world/World.h"

using namespace zk::gamelogic;
using zk::World;

namespace {

// A floor at y = 0 facing up, optionally a wall at z = -100 facing +z.
World make_world(bool floor, bool wall) {
  // Floor and wall reach 4000 units each way, far beyond the distances these tests move, so no
  // mover reaches an edge.
  World w;
  const float L = 4000;
  if (floor) zk::testworld::addFloor(w, 0, -L, -L, L, L);
  if (wall) zk::testworld::addAxisQuad(w, 2, -100, {-L, 0, 0}, {L, 2000, 0}, 1);
  return w;
}

std::unique_ptr<GameState> make_state() {
  auto gs = std::make_unique<GameState>();
  // Zeroing every byte, padding included, before setting fields is what lets later tests compare
  // whole states with memcmp. Game time 10000 is the base for expected values such as 10000 + 333
  // for next_jump.
  std::memset(gs.get(), 0, sizeof(GameState));
  gs->rules = zk::testgame::playable_rules();
  gs->game_time = 10000;
  return gs;
}

PlayerEntity& add_player(GameState& gs, int i, float x, float y, float z) {
  return zk::testgame::put_player(gs, i, x, y, z, "P");
}

// kDt is the tick in milliseconds and kT the same tick in seconds, 0.01, used in the replayed
// formulas.
constexpr uint32_t kDt = 10;
constexpr float kT = 10 / 1000.0f;

}  // namespace

TEST(Movement, FreeFallFollowsGravityExactly) {
  World w = make_world(false, false);
  auto gs = make_state();
  PlayerEntity& p = add_player(*gs, 0, 0, 1000, 0);
  // Gravity of 800 units per second squared is added to velocity first, then the new velocity
  // moves the position. Tick 0 gives vy = -8 and y = 1000 - 0.08 = 999.92, while prev_pos keeps
  // 1000.
  float vy = 0, y = 1000;
  for (int tick = 0; tick < 50; ++tick) {
    predict_step(*gs, w, 0, kDt);
    vy -= 800.0f * kT;
    const float prev = y;
    y += vy * kT;
    ASSERT_EQ(p.vel[1], vy) << tick;
    ASSERT_EQ(p.pos[1], y) << tick;
    ASSERT_EQ(p.prev_pos[1], prev) << tick;
  }
  EXPECT_EQ(p.pos[0], 0.0f);
  EXPECT_EQ(p.pos[2], 0.0f);
  EXPECT_EQ(gs->game_time, 10000u + 50 * kDt);
}

TEST(Movement, StandingStillStaysStill) {
  World w = make_world(true, false);
  auto gs = make_state();
  // The centre is 17 above the floor, one more than the radius of 16 the wall tests rely on, and
  // this still counts as standing: twenty ticks change neither velocity nor position.
  PlayerEntity& p = add_player(*gs, 0, 5, 17, 5);
  for (int tick = 0; tick < 20; ++tick) predict_step(*gs, w, 0, kDt);
  EXPECT_EQ(p.vel[0], 0.0f);
  EXPECT_EQ(p.vel[1], 0.0f);
  EXPECT_EQ(p.vel[2], 0.0f);
  EXPECT_EQ(p.pos[0], 5.0f);
  EXPECT_EQ(p.pos[1], 17.0f);
  EXPECT_EQ(p.pos[2], 5.0f);
}

TEST(Movement, GroundAccelerationWithFriction) {
  World w = make_world(true, false);
  auto gs = make_state();
  PlayerEntity& p = add_player(*gs, 0, 0, 17, 0);
  gs->inputs[0].buttons = button_forward;  // yaw 0: forward is -z
  float vz = 0, z = 0;
  for (int tick = 0; tick < 40; ++tick) {
    predict_step(*gs, w, 0, kDt);
    // Friction scales speed by 1 - 6t = 0.94, then up to 3200t = 32 per tick is added along -z
    // until the speed reaches 320. Tick 0 gives vz = -32; tick 1 gives -32 * 0.94 - 32 = -62.08.
    vz *= std::max(0.0f, 1.0f - kT * 6.0f);
    const float diff = 320.0f - vz * -1.0f;
    if (diff > 0) vz += -1.0f * std::min(kT * 3200.0f, diff);
    z += vz * kT;
    ASSERT_EQ(p.vel[2], vz) << tick;
    ASSERT_EQ(p.pos[2], z) << tick;
    ASSERT_EQ(p.vel[1], 0.0f);
  }
  EXPECT_NEAR(p.vel[2], -320.0f, 1.0f);
}

TEST(Movement, DiagonalWishIsFaster) {
  World w = make_world(true, false);
  auto straight = make_state();
  auto diagonal = make_state();
  PlayerEntity& a = add_player(*straight, 0, 0, 17, 0);
  PlayerEntity& b = add_player(*diagonal, 0, 0, 17, 0);
  straight->inputs[0].buttons = button_forward;
  diagonal->inputs[0].buttons = button_forward | button_right;
  for (int tick = 0; tick < 3; ++tick) {
    predict_step(*straight, w, 0, kDt);
    predict_step(*diagonal, w, 0, kDt);
  }
  auto speed = [](const PlayerEntity& p) { return std::hypot(p.vel[0], p.vel[2]); };
  EXPECT_GT(speed(b), speed(a));
  // Each axis of the diagonal wish has length one, so the first tick already
  // gave the full acceleration along both.
  EXPECT_GT(b.vel[0], 0.0f);
  EXPECT_LT(b.vel[2], 0.0f);
}

TEST(Movement, JumpAndItsRefusalPeriod) {
  World w = make_world(true, false);
  auto gs = make_state();
  PlayerEntity& p = add_player(*gs, 0, 0, 17, 0);
  gs->inputs[0].buttons = button_jump;
  // The arguments are dt, slot, predicting and events. With predicting false the jump also spawns
  // its effect, here in slot 8.
  step_entity(*gs, w, kDt, 0, false, nullptr);
  EXPECT_EQ(p.vel[1], 270.0f);
  // A jump sets vertical speed to 270 and refuses another until 333 ms later.
  EXPECT_EQ(p.next_jump, 10000 + 333);
  // Not predicting: the jump effect 777 at the player, subject the player.
  const EffectEntity& e = gs->ent(8).effect;
  EXPECT_EQ(e.type, EntityType::effect);
  EXPECT_EQ(e.code, 777u);
  EXPECT_EQ(e.subject, 0u);
  EXPECT_EQ(e.vel[1], 270.0f);

  // Back on the ground before 333 ms: the jump is refused (friction instead).
  auto gs2 = make_state();
  PlayerEntity& q = add_player(*gs2, 0, 0, 17, 0);
  q.next_jump = 10000 + 1;
  gs2->inputs[0].buttons = button_jump;
  // predict_step advances game_time by the tick. The first call runs at 10000, before next_jump at
  // 10001, and is refused; the second runs at 10010 and jumps.
  predict_step(*gs2, w, 0, kDt);
  EXPECT_EQ(q.vel[1], 0.0f);
  predict_step(*gs2, w, 0, kDt);  // now past next_jump
  EXPECT_EQ(q.vel[1], 270.0f);
  EXPECT_EQ(gs2->ent(8).type, EntityType::none);  // predicting makes no effect
}

TEST(Movement, WallJumpOnlyNearAWallAndNotTooSoon) {
  World w = make_world(false, true);
  // radius * 0.25 = 4 units of reach: the jump happens at a gap of 2, not 10,
  // and not before next_jump, as on the ground.
  struct Case { float gap; int32_t next_jump; bool jumps; };
  // The last two cases show the refusal is strict: next_jump equal to the clock at 10000 still
  // allows the jump, and one more refuses it.
  const Case cases[] = {{2, 0, true}, {10, 0, false}, {2, 10000 + 1, false}, {2, 10000, true}};
  for (const Case& c : cases) {
    auto gs = make_state();
    // The centre sits the radius 16 plus the gap away from the wall. With no floor at y = 500, a
    // refused jump leaves gravity's negative vertical speed.
    PlayerEntity& p = add_player(*gs, 0, 0, 500, -100 + 16 + c.gap);
    p.next_jump = c.next_jump;
    gs->inputs[0].buttons = button_jump | button_back;  // wish away from the wall
    predict_step(*gs, w, 0, kDt);
    if (c.jumps) {
      EXPECT_GT(p.vel[1], 200.0f) << c.gap << " " << c.next_jump;
      EXPECT_EQ(p.next_jump, 10000 + 333);
    } else {
      EXPECT_LT(p.vel[1], 0.0f) << c.gap << " " << c.next_jump;
      EXPECT_EQ(p.next_jump, c.next_jump);
    }
  }
}

TEST(Movement, SlopePullsAlongTheGround) {
  // A ramp through the origin with normal (0, 0.8, 0.6): it falls towards +z.
  World w;
  // All four corners satisfy 0.8 y + 0.6 z = 0; for example (-500, 375, -500) gives 300 - 300 = 0.
  zk::testworld::addPolygon(w, {{-500, 375, -500}, {-500, -375, 500}, {500, -375, 500}, {500, 375, -500}});
  const float* N = w.surfs[0].normal;
  ASSERT_NEAR(N[1], 0.8f, 1e-6f);
  auto gs = make_state();
  // Resting half a unit above the ramp, not moving, no buttons.
  PlayerEntity& p = add_player(*gs, 0, 0, 16.5f * N[1], 16.5f * N[2]);
  predict_step(*gs, w, 0, kDt);
  // Standing: no gravity but its part along the ramp, (D - N (D . N)) g t.
  const float dn = 0.0f * N[0] + -1.0f * N[1] + 0.0f * N[2];
  const float g = 800.0f * kT;
  // With D = (0, -1, 0), D . N = -0.8, so the velocity is (0, -0.36, 0.48) * 8 = (0, -2.88, 3.84):
  // down the ramp and towards +z.
  const float want[3] = {(0.0f - N[0] * dn) * g, (-1.0f - N[1] * dn) * g, (0.0f - N[2] * dn) * g};
  for (int k = 0; k < 3; ++k) EXPECT_EQ(p.vel[k], want[k]) << k;
  EXPECT_GT(p.vel[2], 0.0f);
  EXPECT_LT(p.vel[1], 0.0f);
}

TEST(Movement, AirControlAndDive) {
  World w = make_world(false, false);
  auto gs = make_state();
  PlayerEntity& p = add_player(*gs, 0, 0, 1000, 0);
  gs->inputs[0].buttons = button_forward;
  gs->inputs[0].pitch = 12000;  // looking down steeply: F.y < -0.5
  predict_step(*gs, w, 0, kDt);
  // The forward y is minus the sine table entry for the pitch; below -0.5 counts as diving.
  const float Fy = -zk::shortTrigF.sin[12000];
  ASSERT_LT(Fy, -0.5f);
  const float cy = 1.0f;
  float vz = 0;
  float diff = 320.0f - vz * (-cy);
  // In air the wish accelerates at 400 per second, 4 per tick, towards 320, so vz = -4. Diving
  // then adds |F.y| * 4 downward on top of gravity's 8.
  vz += -cy * std::min(kT * 400.0f, diff);
  float vy = 0;
  vy -= std::fabs(Fy) * kT * 400.0f;
  vy -= 800.0f * kT;
  EXPECT_EQ(p.vel[2], vz);
  EXPECT_EQ(p.vel[1], vy);
}

TEST(Movement, SlidesAlongAWallAndStopsWhenHeadOn) {
  World w = make_world(false, true);
  {
    auto gs = make_state();
    gs->rules.gravity = 0;
    PlayerEntity& p = add_player(*gs, 0, 0, 500, -100 + 17);
    p.vel[0] = 100;
    p.vel[2] = -100;  // into the wall at 45 degrees
    move_entity(*gs, w, 100, 0, nullptr);
    // On contact the z part of the velocity is removed and the tangential x part keeps its full
    // 100, so the player slides along +x and never comes closer to the wall than its radius of 16.
    EXPECT_GT(p.pos[0], 0.0f);
    EXPECT_GE(p.pos[2], -100 + 16.0f);
    EXPECT_EQ(p.vel[2], 0.0f);
    EXPECT_EQ(p.vel[0], 100.0f);
  }
  {
    auto gs = make_state();
    gs->rules.gravity = 0;
    PlayerEntity& p = add_player(*gs, 0, 0, 500, -100 + 17);
    p.vel[2] = -100;  // head on: nothing is left of the velocity
    move_entity(*gs, w, 100, 0, nullptr);
    EXPECT_EQ(p.vel[0], 0.0f);
    EXPECT_EQ(p.vel[1], 0.0f);
    EXPECT_EQ(p.vel[2], 0.0f);
    EXPECT_GE(p.pos[2], -100 + 16.0f);
  }
}

TEST(Movement, FreeFlightPassesThroughWalls) {
  World w = make_world(false, true);
  auto gs = make_state();
  gs->rules.fly = 1;
  PlayerEntity& p = add_player(*gs, 0, 0, 500, -80);
  p.vel[2] = -1000;
  // Over this 100 ms step the velocity drops from -1000 to -800, and 0.1 s at that speed moves 80
  // units, from -80 to -160, beyond the wall at -100.
  predict_step(*gs, w, 0, 100);
  // Damping by max(0, 1 - 2t) before the move, then straight through.
  EXPECT_FLOAT_EQ(p.vel[2], -1000.0f * 0.8f);
  EXPECT_FLOAT_EQ(p.pos[2], -80.0f - 80.0f);
  EXPECT_EQ(p.vel[1], 0.0f);  // no gravity
}

TEST(Movement, PlayersBlockEachOther) {
  World w = make_world(false, false);
  auto gs = make_state();
  gs->rules.gravity = 0;
  PlayerEntity& a = add_player(*gs, 0, 0, 500, 0);
  add_player(*gs, 1, 0, 500, -40);
  // Two radii of 16 make 32 between centres, so starting at z = 0 the mover stops at -8 or above,
  // within rounding.
  a.vel[2] = -1000;
  move_entity(*gs, w, 100, 0, nullptr);
  EXPECT_GE(a.pos[2], -40 + 32 - 0.01f);  // stopped at the other's sphere
  // A player far ahead (beyond this tick's reach) does not stop the mover early.
  auto gs2 = make_state();
  gs2->rules.gravity = 0;
  PlayerEntity& c = add_player(*gs2, 0, 0, 500, 0);
  add_player(*gs2, 1, 0, 500, -2000);
  c.vel[2] = -100;
  move_entity(*gs2, w, 10, 0, nullptr);
  // At 100 units per second a 10 ms step moves 1 unit, unaffected by the player 2000 away.
  EXPECT_FLOAT_EQ(c.pos[2], -1.0f);
}

TEST(Movement, ViewLockHoldsTheAnglesForTwoTicks) {
  World w = make_world(true, false);
  auto gs = make_state();
  PlayerEntity& p = add_player(*gs, 0, 0, 17, 0);
  p.yaw = 1000;
  p.pitch = 200;
  p.view_lock = 2 | 0xA0;  // the high bits belong to somebody else
  gs->inputs[0].yaw = 5000;
  gs->inputs[0].pitch = -300;
  predict_step(*gs, w, 0, kDt);
  // Each tick decrements the counter in the low bits and leaves the high bits 0xA0 alone. While
  // the counter is still non-zero after the decrement, the input angles are ignored.
  EXPECT_EQ(p.view_lock, 1 | 0xA0);
  EXPECT_EQ(p.yaw, 1000);
  predict_step(*gs, w, 0, kDt);
  EXPECT_EQ(p.view_lock, 0xA0);
  EXPECT_EQ(p.yaw, 5000);  // counter reached 0 before this tick's step
  // Pitch is held as uint16, so -300 is kept as its unsigned 16-bit value.
  EXPECT_EQ(p.pitch, static_cast<uint16_t>(-300));
}

TEST(Movement, PredictingADeadPlayerChangesAlmostNothing) {
  World w = make_world(true, false);
  auto gs = make_state();
  PlayerEntity& p = add_player(*gs, 0, 3, 40, 7);
  p.dead = 1;
  p.respawn_time = 0;
  p.view_lock = 1;
  p.vel[1] = -50;
  p.prev_pos[0] = 99;
  gs->inputs[0].buttons = 0xff;
  // For a dead player a step only clears view_lock, sets prev_pos to the current position and
  // advances the clock. The velocity of -50, the buttons 0xff and respawn_time 0 have no effect.
  // The copy gets those three changes so memcmp confirms nothing else changed.
  auto before = std::make_unique<GameState>(*gs);
  predict_step(*gs, w, 0, kDt);
  EXPECT_EQ(p.view_lock, 0);
  EXPECT_EQ(p.prev_pos[0], 3.0f);
  EXPECT_EQ(gs->game_time, before->game_time + kDt);
  PlayerEntity& b = before->ent(0).player;
  b.view_lock = 0;
  b.prev_pos[0] = 3;
  b.prev_pos[1] = 40;
  b.prev_pos[2] = 7;
  before->game_time += kDt;
  EXPECT_EQ(std::memcmp(before.get(), gs.get(), sizeof(GameState)), 0);
}

TEST(Movement, PlayerTypeOutsidePlayerSlotsThrows) {
  World w = make_world(true, false);
  auto gs = make_state();
  gs->ent(8).type = EntityType::player;
  // Slot 8 holds a player outside the player slots, and 200 lies beyond the table. step_entity
  // throws PlayerIndex::Error and predict_step throws Error instead of stepping.
  EXPECT_THROW(step_entity(*gs, w, kDt, 8, false, nullptr), PlayerIndex::Error);
  EXPECT_THROW(predict_step(*gs, w, 200, kDt), Error);
}

TEST(Movement, BadTriggerIndexEndsTheStep) {
  World w = make_world(true, false);
  // -1, 0 and 32767 cover a negative index, the first index and the largest int16. With no
  // triggers in the world, none of them names a trigger.
  for (int16_t index : {int16_t{-1}, int16_t{0}, int16_t{32767}}) {
    auto gs = make_state();
    add_player(*gs, 0, 0, 17, 0);
    TriggerEntity& t = gs->ent(20).trigger;
    t.type = EntityType::trigger;
    t.index = index;  // the world has no triggers at all
    gs->ent(0).player.quad_until = 5;  // would expire in this step
    step_entity(*gs, w, kDt, 0, false, nullptr);
    EXPECT_EQ(gs->ent(0).player.quad_until, 5) << index;  // the step ended before the quad part
  }
}

TEST(Movement, RegenerationTowardsItsCaps) {
  World w = make_world(true, false);
  struct Case { int16_t health, armour, hregen, aregen, want_h, want_a; };
  // Regeneration moves health towards 100 and armour towards 50 by the rule amounts, clamped at
  // those caps. Negative amounts lower the stock even above the cap, and the sum saturates, so
  // -32766 - 5 gives -32768. next_regen then becomes now + 1000.
  const Case cases[] = {
      {90, 40, 5, 5, 95, 45},
      {98, 49, 5, 5, 100, 50},
      {150, 80, 5, 5, 150, 80},   // above the cap: kept, not raised
      {150, 80, -5, -5, 145, 75}, // negative rule values make it fall
      {-32768 + 2, 0, -5, 0, -32768, 0},
  };
  for (const Case& c : cases) {
    auto gs = make_state();
    PlayerEntity& p = add_player(*gs, 0, 0, 17, 0);
    p.health = c.health;
    p.armour = c.armour;
    p.next_regen = 0;
    gs->rules.health_regen = c.hregen;
    gs->rules.armour_regen = c.aregen;
    predict_step(*gs, w, 0, kDt);
    EXPECT_EQ(p.health, c.want_h);
    EXPECT_EQ(p.armour, c.want_a);
    EXPECT_EQ(p.next_regen, 11000);
  }
}

TEST(Movement, QuadGlowAndExpiry) {
  World w = make_world(true, false);
  auto gs = make_state();
  PlayerEntity& p = add_player(*gs, 3, 0, 17, 0);
  p.quad_until = 10005;
  p.next_quad_glow = 0;
  EventQueue events;
  step_entity(*gs, w, kDt, 3, false, &events);
  // With next_quad_glow at 0, the step spawns an explosion in slot 8, owned by the player, that
  // expires 500 ms later. The next glow is scheduled 250 ms later, at 10250.
  EXPECT_EQ(gs->ent(8).type, EntityType::explosion);
  EXPECT_EQ(gs->ent(8).explosion.owner, 3);
  EXPECT_EQ(gs->ent(8).explosion.expire_time, 10500u);
  EXPECT_EQ(p.next_quad_glow, 10250);
  EXPECT_TRUE(events.empty());
  gs->game_time = 10005;  // inclusive
  step_entity(*gs, w, kDt, 3, false, &events);
  EXPECT_TRUE(events.empty());
  // One past quad_until, the step clears it and queues a single personal, major notice.
  gs->game_time = 10006;
  step_entity(*gs, w, kDt, 3, false, &events);
  EXPECT_EQ(p.quad_until, 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].player, 3);
  EXPECT_TRUE(events[0].personal);
  EXPECT_TRUE(events[0].major);
  EXPECT_EQ(events[0].text, "Quad has expired.");
}

TEST(Movement, ExpiryOfTransientSlots) {
  World w = make_world(false, false);
  auto gs = make_state();
  gs->ent(10).effect.type = EntityType::effect;
  gs->ent(10).effect.expire_time = 10000;
  gs->ent(11).rail_trail.type = EntityType::rail_trail;
  gs->ent(11).rail_trail.expire_time = 10001;
  gs->ent(12).explosion.type = EntityType::explosion;
  gs->ent(12).explosion.expire_time = 9000;
  gs->ent(13).item.type = EntityType::item;
  gs->ent(13).item.available = 0;
  gs->ent(13).item.respawns = 0;
  gs->ent(14).rocket.type = EntityType::rocket;
  gs->ent(14).rocket.expire_time = 10000;
  // Expiry is inclusive: an expire_time equal to the clock of 10000 removes the effect and the
  // rocket, and 10001 keeps the rail trail. An unavailable item that never respawns is removed.
  for (int i = 10; i < 15; ++i) step_entity(*gs, w, kDt, i, false, nullptr);
  EXPECT_EQ(gs->ent(10).type, EntityType::none);
  EXPECT_EQ(gs->ent(11).type, EntityType::rail_trail);
  EXPECT_EQ(gs->ent(12).type, EntityType::none);
  EXPECT_EQ(gs->ent(13).type, EntityType::none);
  EXPECT_EQ(gs->ent(14).type, EntityType::none);
}

TEST(Directions, ForwardAndUp) {
  zk::GameInput in{};
  float f[3], u[3];
  view_forward(in, f);
  view_up(in, u);
  // Zero angles look along -z with +y up. EXPECT_EQ treats -0.0 as equal to 0.0, so the y check
  // only demands zero.
  EXPECT_EQ(f[0], 0.0f); EXPECT_EQ(f[1], -0.0f); EXPECT_EQ(f[2], -1.0f);
  EXPECT_EQ(u[1], 1.0f);
  in.yaw = 16384;  // a quarter turn: +x
  view_forward(in, f);
  EXPECT_NEAR(f[0], 1.0f, 1e-6);
  EXPECT_NEAR(f[2], 0.0f, 1e-4);
  in.pitch = -16384;  // looking up
  view_forward(in, f);
  EXPECT_NEAR(f[1], 1.0f, 1e-6);
}

TEST(Movement, TriggersActWhilePredictingItemsOnlyOnTheServer) {
  // A push trigger: a vertical quad at z = 0 facing +z. The world has no solid surfaces.
  World w;
  zk::testworld::addTrigger(w, "trigger_push", {{-50, 0, 0}, {50, 0, 0}, {50, 100, 0}, {-50, 100, 0}}, {0, 0, 0},
                            {0, 500, 0});
  ASSERT_EQ(w.triggers[0].volume.normal[2], 1.0f);
  struct Case { bool predicting; float vz; bool pushed; bool picked; };
  const Case cases[] = {
      {true, -10, true, false},
      {false, -10, true, true},
      {true, 10, false, false},  // moving away from the trigger's face
  };
  for (const Case& c : cases) {
    auto gs = make_state();
    gs->rules.gravity = 0;
    // The player starts at z = 10, in front of the face; vz of -10 moves towards it and +10 away.
    // The health item sits at z = 20, 10 units from the player.
    PlayerEntity& p = add_player(*gs, 0, 0, 50, 10);
    p.health = 50;
    p.vel[2] = c.vz;
    TriggerEntity& t = gs->ent(30).trigger;
    t.type = EntityType::trigger;
    t.kind = TriggerKind::push;
    t.index = 0;
    ItemEntity& it = gs->ent(31).item;
    it.type = EntityType::item;
    it.kind = ItemKind::health;
    it.available = 1;
    it.respawns = 1;
    it.amount = 25;
    it.pos[0] = 0;
    it.pos[1] = 50;
    it.pos[2] = 20;
    step_entity(*gs, w, kDt, 0, c.predicting, nullptr);
    // A vertical speed of exactly 500 marks a push. Pushes happen while predicting too, but only
    // when moving into the face. The item is taken only when not predicting, raising health from
    // 50 to 75.
    EXPECT_EQ(p.vel[1] == 500.0f, c.pushed) << c.predicting << " " << c.vz;
    EXPECT_EQ(it.available == 0, c.picked) << c.predicting << " " << c.vz;
    EXPECT_EQ(p.health, c.picked ? 75 : 50);
  }
}
