// Game states arrive from the network and from demo files. Stepping any bytes
// (the world step, the prediction tick) may throw the game logic's errors but
// must never read or write out of bounds or do undefined arithmetic.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>

#include "game/GameLogic.h"
#include "game/GameState.h"
#include "tests/support/GameFixtures.h"
#include "world/World.h"

namespace {

void add_quad(zk::World& w, const float (&pts)[4][3]) {
  zk::Surface s;
  s.texname = "debug.bmp";
  const float st[2] = {0, 0};
  const float rgba[4] = {0, 0, 0, 1};
  for (const auto& p : pts) s.appendPoint(p, st, rgba);
  w.surfs.push_back(s);
  w.colors.push_back({0, 0, 0});
}

// A closed room 1000 x 400 x 1000 with a spawn, an item and one trigger of
// each kind.
const zk::World& arena() {
  static const zk::World w = [] {
    zk::World w;
    const float L = 500, H = 400;
    add_quad(w, {{-L, 0, -L}, {-L, 0, L}, {L, 0, L}, {L, 0, -L}});  // floor, up
    add_quad(w, {{-L, H, -L}, {L, H, -L}, {L, H, L}, {-L, H, L}});  // ceiling, down
    add_quad(w, {{-L, 0, -L}, {L, 0, -L}, {L, H, -L}, {-L, H, -L}});  // z = -L, +z
    add_quad(w, {{-L, 0, L}, {-L, H, L}, {L, H, L}, {L, 0, L}});      // z = L, -z
    add_quad(w, {{-L, 0, -L}, {-L, H, -L}, {-L, H, L}, {-L, 0, L}});  // x = -L, +x
    add_quad(w, {{L, 0, -L}, {L, 0, L}, {L, H, L}, {L, H, -L}});      // x = L, -x
    w.buildGrid();
    w.spawns.push_back(zk::World::Spawn{0, 20, 0, 0});
    w.spawns.push_back(zk::World::Spawn{100, 20, 100, 1000});
    w.items.push_back(zk::World::Item{"item_health", 0, 20, 0, 1000, 25});
    w.items.push_back(zk::World::Item{"item_quad", 50, 20, 0, 1000, 30});
    const char* kinds[] = {"trigger_teleport", "trigger_kill", "trigger_push"};
    for (int k = 0; k < 3; ++k) {
      zk::World::Trigger t;
      t.name = kinds[k];
      t.volume = w.surfs[static_cast<size_t>(2 + k)];
      t.px = 10;
      t.py = 30;
      t.vy = 300;
      w.triggers.push_back(t);
    }
    return w;
  }();
  return w;
}

// A running game: rules, four players, the map's items and triggers.
const zk::GameState& baseline() {
  static const std::unique_ptr<zk::GameState> gs = [] {
    auto gs = std::make_unique<zk::GameState>();
    std::memset(gs.get(), 0, sizeof(zk::GameState));
    gs->rules = zk::testgame::playable_rules();
    gs->game_time = 100000;
    zk::gamelogic::start_map(*gs, arena());
    for (int i = 0; i < 4; ++i) zk::gamelogic::create_player(*gs, arena(), i, nullptr);
    return gs;
  }();
  return *gs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kState = sizeof(zk::GameState);
  if (size < 4) return 0;
  const zk::World& w = arena();
  auto gs = std::make_unique<zk::GameState>(baseline());
  // Four control bytes, then bytes XORed onto the running game's state.
  const uint8_t player = data[0] % 8;
  const uint32_t dt = 1u + data[1] % 60;
  const int ticks = 1 + data[2] % 4;
  const bool predict = data[3] & 1;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(gs.get());
  for (size_t i = 4; i < size && i - 4 < kState; ++i) bytes[i - 4] ^= data[i];
  std::deque<zk::gamelogic::GameEvent> events;
  try {
    for (int t = 0; t < ticks; ++t) {
      if (predict)
        zk::gamelogic::predict_step(*gs, w, player, dt);
      else
        zk::gamelogic::world_step(*gs, w, dt, &events);
    }
  } catch (const zk::gamelogic::Error&) {
  } catch (const zk::gamelogic::PlayerIndex::Error&) {
  }
  return 0;
}
