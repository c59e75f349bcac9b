#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "game/GameLogic.h"
#include "game/GameState.h"
#include "tests/support/WorldBuilder.h"
#include "world/World.h"

using namespace zk::gamelogic;
using zk::World;

namespace {

// A closed room: floor, ceiling and four walls, all facing inwards.
World box_room(float L, float H) { return zk::testworld::boxRoom({-L, 0, -L}, {L, H, L}); }

// Every rule is spelled out here, not taken from the shared fixture: the fixed
// hash below pins every byte of the state, rules included.
std::unique_ptr<GameState> arena_state() {
  auto gs = std::make_unique<GameState>();
  std::memset(gs.get(), 0, sizeof(GameState));
  Rules& r = gs->rules;
  r.friction = 6;
  r.accel = 3200;
  r.air_accel = 400;
  r.weak_divisor = 2;
  r.self_splash_divisor = 2;
  r.armour_absorb = 0.66f;
  r.jump_speed = 270;
  r.max_speed = 320;
  r.gravity = 800;
  r.player_radius = 16;
  r.rail_damage = 30;
  r.knockback = 3;
  r.rocket_speed = 900;
  r.splash_radius = 120;
  r.splash_damage = 40;
  r.pickup_radius = 24;
  r.shaft_damage = 2;
  r.shaft_period = 50;
  r.rocket_period = 500;
  r.rail_period = 900;
  r.rail_trail_time = 500;
  r.shaft_range = 600;
  r.health_regen = 1;
  r.armour_regen = 1;
  r.self_splash_damage = 1;
  gs->game_time = 5000;
  const float spots[4][3] = {{-300, 20, -300}, {300, 20, -300}, {300, 20, 300}, {-300, 20, 300}};
  for (int i = 0; i < 4; ++i) {
    PlayerEntity& p = gs->ent(i).player;
    p.type = EntityType::player;
    for (int k = 0; k < 3; ++k) p.pos[k] = spots[i][k];
    p.health = 30000;  // nobody dies: the run stays within this file's logic
    p.armour = 50;
    p.slugs = 20;
    p.rockets = 20;
    p.cells = 200;
    p.next_regen = 5000;
  }
  return gs;
}

// Scripted inputs from a fixed linear congruential sequence.
void script_inputs(GameState& gs, uint32_t& seed) {
  for (int i = 0; i < 4; ++i) {
    seed = seed * 1664525u + 1013904223u;
    zk::GameInput& in = gs.inputs[i];
    in.buttons = static_cast<uint8_t>(seed >> 24);
    in.yaw = static_cast<uint16_t>(in.yaw + (seed & 0x7ff));
    in.pitch = static_cast<int16_t>(static_cast<int32_t>((seed >> 8) & 0x1fff) - 0x1000);
    in.time = gs.game_time;
  }
}

uint64_t fnv1a(const GameState& gs) {
  uint64_t h = 1469598103934665603ull;
  const unsigned char* q = reinterpret_cast<const unsigned char*>(&gs);
  for (size_t i = 0; i < sizeof(GameState); ++i) {
    h ^= q[i];
    h *= 1099511628211ull;
  }
  return h;
}

void run_server(GameState& gs, const World& w, int ticks, EventQueue& events) {
  uint32_t seed = 7;
  std::srand(99);
  for (int t = 0; t < ticks; ++t) {
    script_inputs(gs, seed);
    gs.game_time += 10;
    for (int k = 0; k < kMaxEntities; ++k) step_entity(gs, w, 10, k, false, &events);
    for (int k = 0; k < kMaxEntities; ++k) move_entity(gs, w, 10, k, &events);
  }
}

}  // namespace

TEST(Determinism, SameInputsGiveIdenticalBytes) {
  const World w = box_room(500, 400);
  auto a = arena_state();
  auto b = std::make_unique<GameState>(*a);
  EventQueue ea, eb;
  run_server(*a, w, 1500, ea);
  run_server(*b, w, 1500, eb);
  EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(GameState)), 0);
  ASSERT_EQ(ea.size(), eb.size());
  // Client and server builds (any compiler, optimisation or sanitizer) must
  // reach these very bytes; a change here breaks play between versions.
  EXPECT_EQ(fnv1a(*a), 0xb1a251e7136809fcull);
  // The run did exercise the weapons.
  int hurt = 0;
  for (int i = 0; i < 4; ++i) hurt += a->ent(i).player.health < 30000;
  EXPECT_GT(hurt, 0);
  const auto fresh = arena_state();
  for (int i = 0; i < 4; ++i) EXPECT_NE(a->ent(i).player.pos[0], fresh->ent(i).player.pos[0]);
}

TEST(Determinism, PredictionRepeatsAndMatchesTheServerMovement) {
  const World w = box_room(500, 400);
  auto base = arena_state();
  auto server = std::make_unique<GameState>(*base);
  auto p1 = std::make_unique<GameState>(*base);
  auto p2 = std::make_unique<GameState>(*base);
  uint32_t seed = 3;
  for (int t = 0; t < 600; ++t) {
    script_inputs(*server, seed);
    // Movement only: jump timing is compared against the tick's own clock,
    // which the server advances before its passes and prediction after.
    server->inputs[0].buttons &= kMoveButtons;
    p1->inputs[0] = server->inputs[0];
    p2->inputs[0] = server->inputs[0];
    predict_step(*p1, w, 0, 10);
    predict_step(*p2, w, 0, 10);
    // The server step of the same player: time first, then the two passes.
    server->game_time += 10;
    step_entity(*server, w, 10, 0, false, nullptr);
    move_entity(*server, w, 10, 0, nullptr);
    ASSERT_EQ(std::memcmp(p1.get(), p2.get(), sizeof(GameState)), 0) << t;
    const PlayerEntity& s = server->ent(0).player;
    const PlayerEntity& p = p1->ent(0).player;
    ASSERT_EQ(std::memcmp(s.pos, p.pos, sizeof s.pos), 0) << t;
    ASSERT_EQ(std::memcmp(s.vel, p.vel, sizeof s.vel), 0) << t;
  }
}

// States come from the network and from demo files: stepping arbitrary bytes
// may throw the game logic's errors but must never read or write out of bounds
// or convert out of range (the sanitizers watch this test).
TEST(HostileStates, ArbitraryBytesStepSafely) {
  World w = box_room(500, 400);
  w.spawns.push_back(zk::World::Spawn{0, 20, 0, 0});
  w.spawns.push_back(zk::World::Spawn{100, 20, 100, 1000});
  zk::World::Trigger push;
  push.name = "trigger_push";
  push.volume = w.surfs[0];
  push.vy = 300;
  w.triggers.push_back(push);
  w.items.push_back(zk::World::Item{"item_health", 0, 20, 0, 1000, 25});
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  auto gs = std::make_unique<GameState>();
  unsigned char* bytes = reinterpret_cast<unsigned char*>(gs.get());
  int thrown = 0;
  for (int round = 0; round < 1000; ++round) {
    for (size_t i = 0; i < sizeof(GameState); ++i) bytes[i] = static_cast<unsigned char>(next() >> 24);
    // Bias the slots towards real types so that the type-specific code runs.
    for (int s = 0; s < kMaxEntities; ++s) {
      const uint32_t r = next();
      if (r & 1) gs->ents[s].type = static_cast<EntityType>((r >> 8) % 12);
      // A player past slot 7 stops the step by design; keep most rounds going.
      if (s >= kMaxPlayers && gs->ents[s].type == EntityType::player) gs->ents[s].type = EntityType::rocket;
    }
    for (int p = 0; p < kMaxPlayers; ++p)
      if (next() & 1) gs->ents[p].type = EntityType::player;
    try {
      for (int t = 0; t < 3; ++t) predict_step(*gs, w, static_cast<int>(next() % 8), 1 + next() % 40);
      EventQueue events;
      for (int k = 0; k < kMaxEntities; ++k) step_entity(*gs, w, 10, k, false, &events);
      for (int k = 0; k < kMaxEntities; ++k) move_entity(*gs, w, 10, k, &events);
    } catch (const Error&) {
      ++thrown;
    } catch (const PlayerIndex::Error&) {
      ++thrown;
    }
  }
  EXPECT_LT(thrown, 100);
}
