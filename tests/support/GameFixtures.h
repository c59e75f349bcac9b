#pragma once
// Game states for tests and benchmarks: a full set of playable rules and
// players placed by hand.

#include <memory>

#include "game/GameState.h"

namespace zk::testgame {

// A zeroed state with playable rules (100 ticks per second, every weapon,
// quad on) at game time 5000.
std::unique_ptr<GameState> new_state();

// Makes slot i a living player with 100 health at (x, y, z), named name.
void put_player(GameState& gs, int i, float x, float y, float z, const char* name);

}  // namespace zk::testgame
