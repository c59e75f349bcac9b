// Cost of the client's prediction tick: one player moving through the
// generated ~2,000-polygon arena.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "game/GameLogic.h"
#include "game/GameState.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/WorldBuilder.h"

using namespace zk::gamelogic;

namespace {

std::unique_ptr<GameState> arena_state(const zk::World& w) {
  auto gs = std::make_unique<GameState>();
  std::memset(gs.get(), 0, sizeof(GameState));
  gs->rules = zk::testgame::playable_rules();
  gs->game_time = 1000;
  PlayerEntity& p = gs->ent(0).player;
  p.type = EntityType::player;
  const auto& s = w.spawns.at(0);
  p.pos[0] = s.x;
  p.pos[1] = s.y + 20;
  p.pos[2] = s.z;
  p.health = 100;
  return gs;
}

// Running and jumping while turning: the player meets floor, walls and steps.
void next_input(GameState& gs, uint32_t tick) {
  zk::GameInput& in = gs.inputs[0];
  in.buttons = button_forward | ((tick / 50) % 2 ? button_right : 0) | ((tick % 40) == 0 ? button_jump : 0);
  in.yaw = static_cast<uint16_t>(tick * 97);
  in.pitch = 0;
}

void BM_PredictStep(benchmark::State& state) {
  const zk::World w = zk::testworld::makeArena();
  auto gs = arena_state(w);
  uint32_t tick = 0;
  for (auto _ : state) {
    next_input(*gs, tick++);
    predict_step(*gs, w, 0, 10);
    benchmark::DoNotOptimize(gs->ents[0].player.pos[0]);
  }
}
BENCHMARK(BM_PredictStep);

// One frame's prediction: copy the newest state and replay 100 ms in 10 ms ticks.
void BM_PredictFrame100ms(benchmark::State& state) {
  const zk::World w = zk::testworld::makeArena();
  auto base = arena_state(w);
  for (uint32_t t = 0; t < 200; ++t) {  // get moving first
    next_input(*base, t);
    predict_step(*base, w, 0, 10);
  }
  auto work = std::make_unique<GameState>();
  for (auto _ : state) {
    *work = *base;
    for (uint32_t t = 0; t < 10; ++t) {
      next_input(*work, 200 + t);
      predict_step(*work, w, 0, 10);
    }
    benchmark::DoNotOptimize(work->ents[0].player.pos[0]);
  }
}
BENCHMARK(BM_PredictFrame100ms);

}  // namespace
