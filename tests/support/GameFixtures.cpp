/*
 * Builds zeroed game states with the playable rules changed for tests, and writes players straight
 * into entity slots.
 */
#include "tests/support/GameFixtures.h"

#include <cstring>

namespace zk::testgame {

using namespace zk::gamelogic;

std::unique_ptr<GameState> new_state() {
  auto gs = std::make_unique<GameState>();
  // Zeroing first leaves every field and byte that is not set below at 0.
  std::memset(gs.get(), 0, sizeof(GameState));
  Rules& r = gs->rules;
  r = playable_rules();
  r.accel = 10;
  r.air_accel = 1;
  r.rail_damage = 100;
  r.knockback = 5;
  r.spawn_slugs = 10;
  r.spawn_rockets = 10;
  r.spawn_cells = 100;
  r.pickup_radius = 32;
  r.shaft_damage = 8;
  r.health_regen = 0;
  r.armour_regen = 0;
  gs->game_time = 5000;
  return gs;
}

PlayerEntity& put_player(GameState& gs, int i, float x, float y, float z, const char* name) {
  PlayerEntity& p = gs.ents[i].player;
  // Clears whatever the slot held before.
  std::memset(&p, 0, sizeof p);
  p.type = EntityType::player;
  p.pos[0] = p.prev_pos[0] = x;
  p.pos[1] = p.prev_pos[1] = y;
  p.pos[2] = p.prev_pos[2] = z;
  p.health = 100;
  // Regeneration is held off 100000 past the current game time.
  p.next_regen = static_cast<int32_t>(gs.game_time + 100000);
  gs.players[i].set_name(name);
  return p;
}

}  // namespace zk::testgame
