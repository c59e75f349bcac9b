/*
 * Checks firing and damage: rail, rocket and shaft shots through fire_weapons or the entity step,
 * armour, quad, pain timing, knock-back, splash, and the guards on divisors, radii and slot
 * numbers read from the state. Each test builds a fresh zero-filled state from playable rules at
 * game time 20000, with rail damage, knock-back, rocket speed and self splash damage fixed. It
 * places players with put_player, then fires or calls the damage functions directly. It reads back
 * health, velocity, ammunition and the entities created from slot 8 up. Expected times and amounts
 * are worked from these rule values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "game/GameLogic.h"
#include "game/GameState.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/WorldBuilder.h"
#include "world/World.h"

using namespace zk::gamelogic;
using zk::World;

namespace {

// A wall across the z axis at z, facing +z (towards the origin when z < 0),
// and optionally its back face one unit further, facing -z.
void add_wall(World& w, float z, bool back_face) {
  // At 4000 units the quad is far wider than any shot here, so no hit passes around its edges.
  const float L = 4000;
  // Axis 2 is z. The last argument sets the facing: +1 for the front face and -1 for the back face
  // one unit behind it.
  zk::testworld::addAxisQuad(w, 2, z, {-L, -L, 0}, {L, L, 0}, 1);
  if (back_face) zk::testworld::addAxisQuad(w, 2, z - 1, {-L, -L, 0}, {L, L, 0}, -1);
}

std::unique_ptr<GameState> make_state() {
  auto gs = std::make_unique<GameState>();
  // Every byte, padding included, starts at zero, so the byte comparisons of entities further down
  // compare defined bytes.
  std::memset(gs.get(), 0, sizeof(GameState));
  // The damage, push and flight figures below are worked out from these.
  Rules& r = gs->rules;
  r = zk::testgame::playable_rules();
  r.rail_damage = 50;
  r.knockback = 2;
  r.rocket_speed = 1000;
  r.self_splash_damage = 0;
  // 20000 is the base for the expected times below, such as 21000, 21500 and 30000.
  gs->game_time = 20000;
  return gs;
}

PlayerEntity& add_player(GameState& gs, int i, float x, float y, float z, int16_t health = 100) {
  PlayerEntity& p = zk::testgame::put_player(gs, i, x, y, z, "P");
  p.health = health;
  return p;
}

// Player 0 at (0, 100, 0) looking down -z, firing `buttons` this instant.
void shoot(GameState& gs, const World& w, uint8_t buttons, EventQueue* events = nullptr) {
  // Only the buttons are set. The rest of the input is zero.
  zk::GameInput in{};
  in.buttons = buttons;
  fire_weapons(gs, w, 0, in, events);
}

int count_type(const GameState& gs, EntityType t) {
  int n = 0;
  // The comparison adds 1 for each matching slot.
  for (const Entity& e : gs.ents) n += e.type == t;
  return n;
}

}  // namespace

TEST(Rail, HitsPlayersUpToTheWall) {
  World w;
  add_wall(w, -1000, false);
  auto gs = make_state();
  PlayerEntity& shooter = add_player(*gs, 0, 0, 100, 0);
  shooter.slugs = 5;
  PlayerEntity& hit = add_player(*gs, 1, 0, 100, -500);
  PlayerEntity& behind = add_player(*gs, 2, 0, 100, -1200);
  PlayerEntity& aside = add_player(*gs, 3, 100, 100, -500);
  // Fired through the entity step, not predicting.
  gs->inputs[0].buttons = button_rail;
  // The step takes the buttons from gs.inputs[0], not from a passed input.
  step_entity(*gs, w, 10, 0, false, nullptr);

  // The trail takes slot 8, the first free slot, and ends on the wall at z = -1000.
  const RailTrailEntity& t = gs->ent(8).rail_trail;
  ASSERT_EQ(t.type, EntityType::rail_trail);
  EXPECT_EQ(t.end[2], -1000.0f);
  EXPECT_EQ(t.length, 1000.0f);
  EXPECT_EQ(t.owner, 0);
  EXPECT_EQ(t.strong, 1);
  // The trail lasts 1000 ms and the next shot waits 1500 ms, both counted from 20000.
  EXPECT_EQ(t.expire_time, 21000u);
  EXPECT_EQ(shooter.slugs, 4);
  EXPECT_EQ(shooter.next_fire, 21500);
  // 50 damage, no armour; knock-back 2 x 50 along the shot.
  EXPECT_EQ(hit.health, 50);
  EXPECT_EQ(hit.vel[2], -100.0f);
  EXPECT_EQ(shooter.damage_dealt, 50);
  // behind stands past the wall at z = -1200, and aside is 100 units off the line. Neither is hit.
  EXPECT_EQ(behind.health, 100);
  EXPECT_EQ(aside.health, 100);
  // Pain effect (health 50: below 51) for the victim, then the rail effect.
  EXPECT_EQ(gs->ent(9).effect.code, 12u);
  EXPECT_EQ(gs->ent(9).effect.subject, 1u);
  EXPECT_EQ(gs->ent(10).effect.code, 772u);
  EXPECT_EQ(gs->ent(10).effect.subject, 0u);
}

TEST(Rail, OpenSpaceAndWeakShots) {
  {
    World empty;
    auto gs = make_state();
    add_player(*gs, 0, 0, 100, 0).slugs = 5;
    PlayerEntity& v = add_player(*gs, 1, 0, 100, -500);
    shoot(*gs, empty, button_rail);
    // With no wall the trail has zero length, and the victim in the line of fire keeps full
    // health.
    EXPECT_EQ(gs->ent(8).rail_trail.length, 0.0f);
    EXPECT_EQ(gs->ent(8).rail_trail.end[2], 0.0f);
    EXPECT_EQ(v.health, 100);  // a rail that hit no wall hits nobody
  }
  // Without slugs: weak, damage divided by weak_divisor (floor). A divisor that
  // is zero, negative or not a number divides nothing.
  struct Case { float divisor; int16_t want_health; };
  // Worked cases: 50 / 2 = 25 leaves 75. 50 / 3 = 16.67 floors to 16 and leaves 84. 0, -1 and NaN
  // keep 50 and leave 50. Infinity gives 0 damage and leaves 100.
  const Case cases[] = {{2, 75},
                        {3, 84},
                        {0, 50},
                        {-1, 50},
                        {std::numeric_limits<float>::quiet_NaN(), 50},
                        {std::numeric_limits<float>::infinity(), 100}};
  for (const Case& c : cases) {
    World w;
    add_wall(w, -1000, false);
      auto gs = make_state();
    gs->rules.weak_divisor = c.divisor;
    add_player(*gs, 0, 0, 100, 0);
    PlayerEntity& v = add_player(*gs, 1, 0, 100, -500);
    shoot(*gs, w, button_rail);
    // The shooter has no slugs, so every shot here is weak.
    EXPECT_EQ(gs->ent(8).rail_trail.strong, 0);
    EXPECT_EQ(v.health, c.want_health) << c.divisor;
  }
}

TEST(Weapons, OnlyTheFirstEnabledHeldWeaponFires) {
  World w;
  struct Case { uint8_t buttons, disabled; EntityType made; };
  // disabled_weapons is a bit mask: 1 blocks rail, 2 blocks rocket and 7 blocks all three. Among
  // held and enabled weapons, rail comes before rocket, and rocket before shaft.
  const Case cases[] = {
      {button_rail | button_rocket, 0, EntityType::rail_trail},
      {button_rail | button_rocket, 1, EntityType::rocket},
      {button_rocket | button_shaft, 2, EntityType::shaft_beam},
      {button_rail | button_rocket | button_shaft, 7, EntityType::none},
  };
  for (const Case& c : cases) {
    auto gs = make_state();
    gs->rules.disabled_weapons = c.disabled;
    PlayerEntity& p = add_player(*gs, 0, 0, 100, 0);
    p.next_fire = 123;
    shoot(*gs, w, c.buttons);
    EXPECT_EQ(gs->ent(8).type, c.made) << int(c.buttons) << " " << int(c.disabled);
    for (EntityType other : {EntityType::rail_trail, EntityType::rocket, EntityType::shaft_beam})
      if (other != c.made) {
        EXPECT_EQ(count_type(*gs, other), 0);
      }
    if (c.made == EntityType::none) {
      // When nothing fires, next_fire is left untouched.
      EXPECT_EQ(p.next_fire, 123);
    }
  }
}

TEST(Weapons, NoFreeSlotSpendsThePeriodAndDoesNoDamage) {
  World w;
  add_wall(w, -1000, false);
  auto gs = make_state();
  // A long-lived effect in every slot from 8 up leaves no weapon a slot to use.
  for (int i = 8; i < 128; ++i) {
    gs->ent(i).effect.type = EntityType::effect;
    gs->ent(i).effect.expire_time = 99999999;
  }
  PlayerEntity& p = add_player(*gs, 0, 0, 100, 0);
  p.slugs = 1;
  PlayerEntity& v = add_player(*gs, 1, 0, 100, -500);
  shoot(*gs, w, button_rail);
  EXPECT_EQ(v.health, 100);
  // The shot still uses the slug and the 1500 ms wait, even though no trail could be made.
  EXPECT_EQ(p.next_fire, 21500);
  EXPECT_EQ(p.slugs, 0);
  for (uint8_t b : {button_rocket, button_shaft}) {
    p.next_fire = 0;
    shoot(*gs, w, b);
    EXPECT_EQ(v.health, 100);
    // Rocket and shaft also set next_fire without doing any damage.
    EXPECT_NE(p.next_fire, 0);
  }
  // No beam slot was taken, so beam_slot stays 0.
  EXPECT_EQ(p.beam_slot, 0);
}

TEST(Damage, ArmourAbsorbsPartOfTheDamage) {
  struct Case { int16_t amount; float absorb; int16_t health, armour, want_health, want_armour; };
  const Case cases[] = {
      {10, 0.66f, 100, 3, 93, 0},    // absorbed 6 exceeds the armour
      {10, 0.66f, 100, 50, 96, 44},  // absorbed floor(6.6) = 6
      {100, 0.5f, 100, 50, 50, 0},   // absorbed exactly the armour
      {7, 0.0f, 100, 50, 93, 50},
  };
  // The absorbed part is floor(amount × absorb), at most the armour, and the rest comes off
  // health. For example, 10 × 0.66 = 6.6 floors to 6, so armour goes 50 to 44 and health 100 - 4 =
  // 96.
  for (const Case& c : cases) {
    auto gs = make_state();
    gs->rules.armour_absorb = c.absorb;
    add_player(*gs, 0, 0, 0, 0);
    PlayerEntity& v = add_player(*gs, 1, 0, 0, 500, c.health);
    v.armour = c.armour;
    Damage d;
    d.amount = c.amount;
    d.cause = cause_rail;
    damage(*gs, 0, 1, d, nullptr);
    EXPECT_EQ(v.health, c.want_health) << c.amount << " " << c.armour;
    EXPECT_EQ(v.armour, c.want_armour) << c.amount << " " << c.armour;
  }
}

TEST(Damage, QuadTriplesDamageAndKnockbackAlsoAgainstHimself) {
  auto gs = make_state();
  PlayerEntity& a = add_player(*gs, 0, 0, 0, 0, 200);
  a.quad_until = 30000;
  PlayerEntity& v = add_player(*gs, 1, 0, 0, 500, 200);
  Damage d;
  d.amount = 10;
  d.cause = cause_rail;
  d.dir[0] = 1;
  damage_with_knockback(*gs, 0, 1, d, nullptr);
  // Quad triples 10 to 30, so health is 200 - 30 = 170 and the push is 2 × 30 = 60 along dir.
  EXPECT_EQ(v.health, 170);
  EXPECT_EQ(v.vel[0], 60.0f);
  EXPECT_EQ(a.damage_dealt, 30);
  // Hitting himself, the attacker also gets the tripled damage and push.
  damage_with_knockback(*gs, 0, 0, d, nullptr);
  EXPECT_EQ(a.health, 170);
  EXPECT_EQ(a.vel[0], 60.0f);
  EXPECT_EQ(a.damage_dealt, 30);  // own damage is not counted
}

TEST(Damage, LargeHitsNeverWrapIntoHeals) {
  auto gs = make_state();
  gs->rules.knockback = 32767;
  PlayerEntity& a = add_player(*gs, 0, 0, 0, 0);
  a.quad_until = 30000;
  a.damage_dealt = 32000;
  PlayerEntity& v = add_player(*gs, 1, 0, 0, 500, 100);
  Damage d;
  d.amount = 20000;  // tripled to 60000: wraps a 16-bit field
  d.cause = cause_rail;
  d.dir[2] = 1;
  damage_with_knockback(*gs, 0, 1, d, nullptr);
  EXPECT_LE(v.health, 0);
  EXPECT_EQ(v.dead, 1);
  // damage_dealt saturates: 32000 + 60000 clamps to 32767.
  EXPECT_EQ(a.damage_dealt, 32767);
  EXPECT_TRUE(std::isfinite(v.vel[2]));
  // The push stays finite and points along dir even with knock-back 32767 applied to a huge
  // amount.
  EXPECT_GT(v.vel[2], 0.0f);
}

TEST(Damage, PainAtMostEvery333ms) {
  auto gs = make_state();
  add_player(*gs, 0, 0, 0, 0);
  PlayerEntity& v = add_player(*gs, 1, 0, 0, 500, 100);
  Damage d;
  d.amount = 5;
  d.cause = cause_rail;
  damage(*gs, 0, 1, d, nullptr);
  EXPECT_EQ(count_type(*gs, EntityType::effect), 1);
  EXPECT_EQ(gs->ent(8).effect.code, 14u);  // health 95
  // The next pain is allowed at 20000 + 333.
  EXPECT_EQ(v.next_pain, 20333);
  gs->game_time = 20332;
  damage(*gs, 0, 1, d, nullptr);
  // At 20332 the pain is still on hold, so no new effect is created.
  EXPECT_EQ(count_type(*gs, EntityType::effect), 1);
  gs->game_time = 20333;
  damage(*gs, 0, 1, d, nullptr);
  EXPECT_EQ(count_type(*gs, EntityType::effect), 2);
  // Slots that are not players are left alone.
  damage(*gs, 0, 50, d, nullptr);
  damage(*gs, -3, 1, d, nullptr);
  apply_knockback(*gs, 9, 1, d);
  // Only three hits of 5 landed, so 100 - 15 = 85. The out-of-range calls change nothing.
  EXPECT_EQ(v.health, 85);
}

TEST(Rocket, DirectHitAndSplash) {
  World w;
  auto gs = make_state();
  PlayerEntity& owner = add_player(*gs, 0, 0, 100, 0, 200);
  owner.rockets = 3;
  PlayerEntity& v = add_player(*gs, 1, 0, 100, -100, 200);
  shoot(*gs, w, button_rocket);
  EXPECT_EQ(owner.rockets, 2);
  const RocketEntity& r = gs->ent(8).rocket;
  ASSERT_EQ(r.type, EntityType::rocket);
  // The rocket flies at rocket_speed 1000 along -z and expires at 20000 + 10000.
  EXPECT_EQ(r.vel[2], -1000.0f);
  EXPECT_EQ(r.expire_time, 30000u);
  EXPECT_EQ(gs->ent(9).effect.code, 773u);
  EXPECT_EQ(gs->ent(9).effect.vel[2], -1000.0f);

  move_entity(*gs, w, 100, 8, nullptr);
  // Contact with the victim's sphere at t = 0.084 (z = -84).
  const float c = 0.084f;
  // The rocket stops at 0.99 of the contact time: z ≈ -1000 × 0.99 × 0.084 ≈ -83.16.
  const float px = 0 + r.vel[2] * (0.99f * c);
  ASSERT_NEAR(r.pos[2], px, 0.01f);
  const float point_z = r.pos[2];
  // Exploding sets expire_time to the current time and creates one explosion.
  EXPECT_EQ(r.expire_time, 20000u);
  EXPECT_EQ(count_type(*gs, EntityType::explosion), 1);

  const int direct = static_cast<int>(std::ceil(100.0f * 16.0f / 120.0f));  // 14
  const float dv = point_z - (-100.0f);
  // dv ≈ -83.16 + 100 = 16.84, so the splash is floor(100 × (1 - 16.84 / 120)) = floor(85.97) = 85
  // and health is about 200 - 14 - 85 = 101.
  const int splash_v = static_cast<int>(std::floor(100.0 * (1.0 - static_cast<double>(dv / 120.0f))));
  EXPECT_EQ(v.health, 200 - direct - splash_v);
  EXPECT_EQ(owner.health, 200);  // self splash pushes only
  EXPECT_GT(owner.vel[2], 0.0f);  // pushed back, away from the explosion
  EXPECT_LT(v.vel[2], 0.0f);
  EXPECT_EQ(owner.damage_dealt, direct + splash_v);
  // A weak rocket divides both parts.
  auto g2 = make_state();
  add_player(*g2, 0, 0, 100, 0, 200);
  PlayerEntity& v2 = add_player(*g2, 1, 0, 100, -100, 200);
  shoot(*g2, w, button_rocket);
  move_entity(*g2, w, 100, 8, nullptr);
  // This owner has no rockets, so the shot is weak. Each part is halved on its own with integer
  // division: 14 / 2 = 7 and 85 / 2 = 42.
  EXPECT_EQ(v2.health, 200 - direct / 2 - splash_v / 2);
}

TEST(Rocket, SelfSplashDamageAndDivisorGuards) {
  struct Case { float divisor; int want_loss_of_60; };
  // The owner at 60 units from the explosion: floor(100 * (1 - 0.5)) = 50.
  const Case cases[] = {{2, 25}, {0, 50}, {std::numeric_limits<float>::quiet_NaN(), 50}};
  for (const Case& c : cases) {
    World w;
    auto gs = make_state();
    gs->rules.self_splash_damage = 1;
    gs->rules.self_splash_divisor = c.divisor;
    PlayerEntity& owner = add_player(*gs, 0, 0, 100, 0, 200);
    const float point[3] = {0, 100, -60};
    // No player is passed for a direct hit, only the splash point.
    splash(*gs, w, 0, true, point, std::nullopt, nullptr);
    EXPECT_EQ(owner.health, 200 - c.want_loss_of_60) << c.divisor;
  }
}

TEST(Rocket, NoSplashBehindAWallOrWithoutRadius) {
  World w;
  // The wall is at z = -100 with its back face at -101. The rocket stops at about -99, just in
  // front of the wall.
  add_wall(w, -100, true);
  auto gs = make_state();
  add_player(*gs, 0, 0, 100, 0, 200);
  PlayerEntity& hidden = add_player(*gs, 1, 0, 100, -140, 200);
  // open is sqrt(60² + 9²) ≈ 60.7 units from the explosion, on the shooter's side of the wall.
  PlayerEntity& open = add_player(*gs, 2, 60, 100, -90, 200);
  shoot(*gs, w, button_rocket);
  move_entity(*gs, w, 200, 8, nullptr);
  EXPECT_NEAR(gs->ent(8).rocket.pos[2], -99.0f, 0.01f);
  EXPECT_EQ(hidden.health, 200);
  EXPECT_LT(open.health, 200);

  // A zero or negative radius: the visual appears, nobody is hurt.
  for (int16_t radius : {int16_t{0}, int16_t{-5}}) {
    auto g2 = make_state();
    g2->rules.splash_radius = radius;
    PlayerEntity& p = add_player(*g2, 1, 0, 100, 0, 200);
    const float point[3] = {0, 100, 0};  // d = 0
    // Player 1 is passed in the last-but-one argument and stands at distance 0, yet his health
    // stays 200.
    splash(*g2, w, 0, true, point, 1, nullptr);
    EXPECT_EQ(p.health, 200);
    EXPECT_EQ(count_type(*g2, EntityType::explosion), 1);
  }
}

TEST(Rocket, FliesAndExpires) {
  World w;
  auto gs = make_state();
  add_player(*gs, 0, 0, 100, 0);
  shoot(*gs, w, button_rocket);
  move_entity(*gs, w, 10, 8, nullptr);
  // 10 ms at 1000 units per second moves the rocket 10 units.
  EXPECT_EQ(gs->ent(8).rocket.pos[2], -1000.0f * 0.01f);
  gs->game_time = 29999;
  // At 29999 the rocket is still alive. At 30000, its expire_time, it is removed.
  step_entity(*gs, w, 10, 8, false, nullptr);
  EXPECT_EQ(gs->ent(8).type, EntityType::rocket);
  gs->game_time = 30000;
  step_entity(*gs, w, 10, 8, false, nullptr);
  EXPECT_EQ(gs->ent(8).type, EntityType::none);
}

TEST(Shaft, NewBeamThenUpdate) {
  World w;
  auto gs = make_state();
  PlayerEntity& p = add_player(*gs, 0, 0, 100, 0);
  p.cells = 2;
  PlayerEntity& v = add_player(*gs, 1, 0, 100, -300);
  shoot(*gs, w, button_shaft);
  ASSERT_EQ(p.beam_slot, 8);
  const ShaftBeamEntity& b = gs->ent(8).beam;
  // With no wall the beam reaches its full 768 units.
  EXPECT_EQ(b.length, 768.0f);
  EXPECT_EQ(b.end[2], -768.0f);
  EXPECT_EQ(b.prev_time, 0u);
  // Counted from 20000: the sound at +67, expiry at +100 and the next shot at +50.
  EXPECT_EQ(b.next_sound, 20067u);
  EXPECT_EQ(b.expire_time, 20100u);
  EXPECT_EQ(b.strong, 1);
  // A strong shaft hit does 7 damage, so health goes from 100 to 93.
  EXPECT_EQ(v.health, 93);
  EXPECT_EQ(p.next_fire, 20050);

  gs->game_time = 20050;
  // Firing while the beam lives reuses slot 8, and prev_time takes the earlier create_time, 20000.
  shoot(*gs, w, button_shaft);
  EXPECT_EQ(p.beam_slot, 8);
  EXPECT_EQ(b.prev_time, 20000u);
  EXPECT_EQ(b.create_time, 20050u);
  EXPECT_EQ(b.next_sound, 20067u);  // not yet time for the next sound
  // The second strong hit uses the second cell: 93 - 7 = 86.
  EXPECT_EQ(v.health, 86);
  gs->game_time = 20100;
  shoot(*gs, w, button_shaft);
  EXPECT_EQ(b.next_sound, 20167u);
  EXPECT_EQ(b.strong, 0);  // out of cells
  EXPECT_EQ(v.health, 83);  // floor(7 / 2)
}

TEST(Shaft, NeverTakesOverAnotherPlayersBeam) {
  World w;
  auto gs = make_state();
  PlayerEntity& p = add_player(*gs, 0, 0, 100, 0);
  add_player(*gs, 1, 500, 100, 0);
  // Player 0's old beam slot now holds player 1's beam.
  gs->ent(8).type = EntityType::effect;
  gs->ent(8).effect.expire_time = 99999999;
  ShaftBeamEntity& other = gs->ent(20).beam;
  other.type = EntityType::shaft_beam;
  other.owner = 1;
  other.pos[0] = 500;
  other.create_time = 19990;
  p.beam_slot = 20;
  // A snapshot of the other player's beam, for a byte-for-byte comparison.
  const Entity before = gs->ent(20);
  shoot(*gs, w, button_shaft);
  EXPECT_EQ(std::memcmp(&before, &gs->ent(20), sizeof(Entity)), 0);
  // Slot 20 holds player 1's beam and slot 8 is taken, so the new beam goes to slot 9, the first
  // free slot.
  EXPECT_EQ(p.beam_slot, 9);
  EXPECT_EQ(gs->ent(9).beam.owner, 0);
}

TEST(Shaft, BeamSlotFromTheStateIsRangeChecked) {
  World w;
  // None of these slots holds a beam of player 0. They are negative, a player's slot, or past 127.
  for (int32_t bad : {-7, 3, 128, 5000, std::numeric_limits<int32_t>::min()}) {
    auto gs = make_state();
    PlayerEntity& p = add_player(*gs, 0, 0, 100, 0);
    add_player(*gs, 3, 0, 100, 200);
    p.beam_slot = bad;
    shoot(*gs, w, button_shaft);
    // A new beam is made in slot 8, and player 3 in slot 3 is left as he was.
    EXPECT_EQ(p.beam_slot, 8) << bad;
    EXPECT_EQ(gs->ent(3).type, EntityType::player);
  }
}

TEST(KillFlag, PlayerKillsHimself) {
  World w;
  auto gs = make_state();
  PlayerEntity& p = add_player(*gs, 0, 0, 100, 0);
  p.armour = 150;
  gs->inputs[0].flags = input_kill;
  // The kill flag and the rail button arrive in the same input.
  gs->inputs[0].buttons = button_rail;
  step_entity(*gs, w, 10, 0, false, nullptr);
  EXPECT_EQ(p.dead, 1);
  EXPECT_LE(p.health, 0);
  EXPECT_EQ(count_type(*gs, EntityType::rail_trail), 0);  // the kill flag replaces firing
}
