#pragma once
// Game states of a running eight-bot match on the generated arena, for the
// codec and demo benchmarks.

#include <array>
#include <cstdlib>
#include <memory>

#include "game/GameLogic.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/WorldBuilder.h"
#include "world/World.h"

namespace zk::benchmatch {

struct Match {
  World world = testworld::makeArena(1);
  std::unique_ptr<GameState> gs = testgame::new_state();
  std::array<std::array<int, 2>, gamelogic::kMaxPlayers> memory{};
  gamelogic::EventQueue events;

  Match() {
    std::srand(1);
    gs->game_time = 1000;
    gamelogic::start_map(*gs, world);
    for (int i = 0; i < gamelogic::kMaxPlayers; ++i) {
      gamelogic::create_player(*gs, world, i, nullptr);
      gs->players[i].set_name("bot");
    }
    gamelogic::start_match(*gs, world);
    for (int t = 0; t < 500; ++t) tick();  // into the fight
  }

  // One server tick of 10 ms with the bots thinking.
  void tick() {
    for (int i = 0; i < gamelogic::kMaxPlayers; ++i)
      gamelogic::bot_think(*gs, world, i, memory[i], false, 24.0f);
    events.clear();
    gamelogic::world_step(*gs, world, 10, &events);
    gamelogic::clear_teleported(*gs);
  }
};

}  // namespace zk::benchmatch
