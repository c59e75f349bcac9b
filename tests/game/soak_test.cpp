// Eight bots fight on the generated closed arena for ten minutes of game time
// at 100 ticks per second, through warm-up, a match and a new round, with a
// bot leaving and joining again. Every tick checks the invariants the server
// relies on.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "game/GameLogic.h"
#include "tests/support/WorldBuilder.h"
#include "tests/support/GameFixtures.h"
#include "world/World.h"

using namespace zk;
using namespace zk::gamelogic;

namespace {

constexpr uint32_t kTick = 10;                  // ms: 100 ticks per second
constexpr uint32_t kTicks = 10 * 60 * 100;      // ten minutes
constexpr uint32_t kMatchStart = 2 * 60 * 100;  // tick of start_match
constexpr uint32_t kRoundStart = 8 * 60 * 100;  // tick of start_round
constexpr uint32_t kLeave = 5 * 60 * 100;       // bot 5 leaves ...
constexpr uint32_t kRejoin = kLeave + 500;      // ... and joins again 5 s later

struct Before {
  bool player;
  bool dead;
  int32_t respawn_time;
  int16_t frags;
};

void join(GameState& gs, const World& w, int i) {
  create_player(gs, w, i, nullptr);
  gs.players[i].set_name("bot" + std::to_string(i));
  const uint8_t colour[3] = {static_cast<uint8_t>(40 * i), static_cast<uint8_t>(255 - 30 * i), 128};
  std::memcpy(gs.players[i].colour, colour, 3);
}

TEST(BotSoak, EightBotsTenMinutesOnTheArena) {
  World w = testworld::makeArena(1);
  ASSERT_GE(w.spawns.size(), 8u);
  // Items under the spawn points as well, so that pickups and item respawns
  // happen often.
  static const char* const kinds[] = {"item_health", "item_armor", "item_ammo_rockets", "item_ammo_slugs",
                                      "item_ammo_cells", "item_quad"};
  for (size_t k = 0; k < w.spawns.size(); ++k)
    testworld::addItem(w, kinds[k % 6], w.spawns[k].x, 32, w.spawns[k].z, 3000, 25);
  std::srand(20261212);
  auto state = testgame::new_state();
  GameState& gs = *state;
  gs.rules.health_regen = 0;
  gs.rules.armour_regen = 0;
  start_map(gs, w);
  for (int i = 0; i < kMaxPlayers; ++i) join(gs, w, i);

  std::array<std::array<int, 2>, kMaxPlayers> memory{};
  EventQueue events;
  int deaths = 0, respawns = 0, match_frags = 0, pickups = 0;

  for (uint32_t tick = 0; tick < kTicks; ++tick) {
    if (tick == kMatchStart) {
      start_match(gs, w);
      for (int i = 0; i < kMaxPlayers; ++i) {
        ASSERT_EQ(gs.ents[i].player.frags, 0);
        ASSERT_EQ(gs.ents[i].player.dead, 1);
      }
      ASSERT_EQ(gs.match_phase, 1);
    }
    if (tick == kRoundStart) {
      start_round(gs, w);
      ASSERT_EQ(gs.match_phase, 0);
    }
    if (tick == kLeave) {
      destroy_player(gs, 5);
      memory[5] = {0, 0};
    }
    if (tick == kRejoin) join(gs, w, 5);

    for (int i = 0; i < kMaxPlayers; ++i)
      if (gs.is_player(i)) bot_think(gs, w, i, memory[i], false, 24.0f);

    Before before[kMaxPlayers];
    for (int i = 0; i < kMaxPlayers; ++i) {
      const PlayerEntity& p = gs.ents[i].player;
      before[i] = {gs.is_player(i), p.dead != 0, p.respawn_time, p.frags};
    }
    const uint8_t phase = gs.match_phase;

    events.clear();
    world_step(gs, w, kTick, &events);
    const int32_t now = static_cast<int32_t>(gs.game_time);

    for (int k = kFirstNonPlayerSlot; k < kMaxEntities; ++k) {
      const EntityType t = gs.ents[k].type;
      ASSERT_TRUE(t != EntityType::player && t != EntityType::spectator) << "slot " << k << " tick " << tick;
      if (t == EntityType::effect) pickups += gs.ents[k].effect.create_time == gs.game_time &&
                                              (gs.ents[k].effect.code & 0xff) >= 19 &&
                                              (gs.ents[k].effect.code & 0xff) <= 21;
    }
    for (int i = 0; i < kMaxPlayers; ++i) {
      if (!before[i].player) {
        ASSERT_FALSE(gs.is_player(i));
        continue;
      }
      ASSERT_TRUE(gs.is_player(i));
      const PlayerEntity& p = gs.ents[i].player;
      for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(p.pos[k])) << i << " tick " << tick;
      ASSERT_GE(p.pos[0], -testworld::kArenaHalf) << i << " tick " << tick;
      ASSERT_LE(p.pos[0], testworld::kArenaHalf) << i << " tick " << tick;
      ASSERT_GE(p.pos[2], -testworld::kArenaHalf) << i << " tick " << tick;
      ASSERT_LE(p.pos[2], testworld::kArenaHalf) << i << " tick " << tick;
      ASSERT_GE(p.pos[1], 0.0f) << i << " tick " << tick;
      ASSERT_LE(p.pos[1], testworld::kArenaHeight) << i << " tick " << tick;

      if (phase == 0) {
        ASSERT_EQ(p.frags, before[i].frags) << i << " tick " << tick;
      } else {
        match_frags += p.frags != before[i].frags;
      }

      if (!before[i].dead && p.dead) {
        // Killed in this tick: back one second later.
        ++deaths;
        ASSERT_EQ(p.respawn_time, now + 1000) << i << " tick " << tick;
      } else if (before[i].dead) {
        const bool due = before[i].respawn_time <= now;
        if (!due) {
          ASSERT_TRUE(p.dead) << i << " tick " << tick;
          ASSERT_EQ(p.respawn_time, before[i].respawn_time);
        } else {
          // Respawned (and, rarely, killed again at once by a shot of this tick).
          ++respawns;
          ASSERT_EQ(p.teleported, 1) << i << " tick " << tick;
          if (p.dead) {
            ASSERT_EQ(p.respawn_time, now + 1000) << i << " tick " << tick;
          }
        }
      }
    }
    for (const GameEvent& e : events) {
      ASSERT_FALSE(e.text.empty());
      ASSERT_GE(e.player, 0);
      ASSERT_LT(e.player, kMaxPlayers);
    }
    clear_teleported(gs);
  }

  // The soak really exercised the game: fights, deaths, frags in the match
  // and item pickups.
  EXPECT_GT(deaths, 20);
  EXPECT_GT(respawns, 20);
  EXPECT_GT(match_frags, 5);
  EXPECT_GT(pickups, 0);
  RecordProperty("deaths", deaths);
  RecordProperty("match_frags", match_frags);
  RecordProperty("pickups", pickups);
}

}  // namespace
