// The authoritative tick with eight bots on the generated closed arena.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "game/GameLogic.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/WorldBuilder.h"
#include "world/World.h"

using namespace zk;
using namespace zk::gamelogic;

namespace {

struct Match {
  World world = testworld::makeArena(1);
  std::unique_ptr<GameState> gs = testgame::new_state();
  std::array<std::array<int, 2>, kMaxPlayers> memory{};
  EventQueue events;

  Match() {
    std::srand(1);
    gs->game_time = 1000;
    start_map(*gs, world);
    for (int i = 0; i < kMaxPlayers; ++i) {
      create_player(*gs, world, i, nullptr);
      gs->players[i].set_name("bot");
      gs->players[i].colour[0] = static_cast<uint8_t>(i);
    }
    start_match(*gs, world);
    for (int t = 0; t < 500; ++t) tick(true);  // into the fight
  }

  void think() {
    for (int i = 0; i < kMaxPlayers; ++i) bot_think(*gs, world, i, memory[i], false, 24.0f);
  }

  void tick(bool bots) {
    if (bots) think();
    events.clear();
    world_step(*gs, world, 10, &events);
    clear_teleported(*gs);
  }
};

// world_step alone; the bots refresh their inputs outside the timing every
// tenth tick, so the players keep moving and fighting.
void BM_WorldStep(benchmark::State& state) {
  Match m;
  int n = 0;
  for (auto _ : state) {
    if (++n % 10 == 0) {
      state.PauseTiming();
      m.think();
      state.ResumeTiming();
    }
    m.tick(false);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldStep);

// A whole server tick: eight bot_think calls and world_step.
void BM_ServerTickWithBots(benchmark::State& state) {
  Match m;
  for (auto _ : state) m.tick(true);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServerTickWithBots);

}  // namespace
