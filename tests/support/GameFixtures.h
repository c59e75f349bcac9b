#pragma once
// Game states for tests and benchmarks: a full set of playable rules and
// players placed by hand.

#include <memory>

#include "game/GameState.h"

namespace zk::testgame {

// A full playable rule set: 100 ticks per second, every weapon, regeneration,
// quad on, self-splash damage on. Tests override the values they check.
// Inline so that fuzz targets, which link only the game library, can use it.
inline gamelogic::Rules playable_rules() {
  gamelogic::Rules r{};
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
  r.rail_damage = 80;
  r.knockback = 3;
  r.rocket_speed = 900;
  r.splash_radius = 120;
  r.splash_damage = 100;
  r.spawn_health = 100;
  r.spawn_slugs = 5;
  r.spawn_rockets = 5;
  r.spawn_cells = 50;
  r.pickup_radius = 24;
  r.shaft_damage = 7;
  r.shaft_period = 50;
  r.rocket_period = 800;
  r.rail_period = 1500;
  r.rail_trail_time = 1000;
  r.shaft_range = 768;
  r.health_regen = 1;
  r.armour_regen = 1;
  r.tick_rate = 100;
  r.body_radius = 4;
  r.body_radius_flagged = 8;
  r.quad_enabled = 1;
  r.self_splash_damage = 1;
  return r;
}

// A zeroed state with playable rules (slow acceleration, no regeneration) at
// game time 5000.
std::unique_ptr<GameState> new_state();

// Makes slot i a living player with 100 health at (x, y, z), named name, that
// regenerates nothing for the next 100 seconds.
gamelogic::PlayerEntity& put_player(GameState& gs, int i, float x, float y, float z, const char* name);

}  // namespace zk::testgame
