#include "tests/support/GameFixtures.h"

#include <cstring>

namespace zk::testgame {

using namespace zk::gamelogic;

std::unique_ptr<GameState> new_state() {
  auto gs = std::make_unique<GameState>();
  std::memset(gs.get(), 0, sizeof(GameState));
  Rules& r = gs->rules;
  r.friction = 6.0f;
  r.accel = 10.0f;
  r.air_accel = 1.0f;
  r.weak_divisor = 2.0f;
  r.self_splash_divisor = 2.0f;
  r.armour_absorb = 0.66f;
  r.jump_speed = 270;
  r.max_speed = 320;
  r.gravity = 800;
  r.player_radius = 16;
  r.rail_damage = 100;
  r.knockback = 5;
  r.rocket_speed = 900;
  r.splash_radius = 120;
  r.splash_damage = 100;
  r.spawn_health = 100;
  r.spawn_slugs = 10;
  r.spawn_rockets = 10;
  r.spawn_cells = 100;
  r.spawn_armour = 0;
  r.pickup_radius = 32;
  r.shaft_damage = 8;
  r.shaft_period = 50;
  r.rocket_period = 800;
  r.rail_period = 1500;
  r.rail_trail_time = 1000;
  r.shaft_range = 768;
  r.tick_rate = 100;
  r.body_radius_flagged = 8;
  r.body_radius = 4;
  r.quad_enabled = 1;
  r.self_splash_damage = 1;
  gs->game_time = 5000;
  return gs;
}

void put_player(GameState& gs, int i, float x, float y, float z, const char* name) {
  PlayerEntity& p = gs.ents[i].player;
  std::memset(&p, 0, sizeof p);
  p.type = EntityType::player;
  p.pos[0] = p.prev_pos[0] = x;
  p.pos[1] = p.prev_pos[1] = y;
  p.pos[2] = p.prev_pos[2] = z;
  p.health = 100;
  p.next_regen = static_cast<int32_t>(gs.game_time + 100000);
  gs.players[i].set_name(name);
}

}  // namespace zk::testgame
