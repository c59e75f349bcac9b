#pragma once
// The one helper that the item code shares with the rules code.
// Not part of the game logic's public surface.

#include "game/GameState.h"

namespace zk::gamelogic::detail {

// Player slot i dies: a death effect (code 1, 2 or 3 from the C library's
// generator) at its position, respawn one second from now, dead := 1.
void die(GameState& gs, int i);

}  // namespace zk::gamelogic::detail
