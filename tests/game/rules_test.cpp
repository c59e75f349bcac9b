// Server-side rules: joining and leaving, spawning and the choice of spawn
// point, deaths and frags with their texts, map/round/match starts, the
// world step's per-player work, sphere bodies and lerp_angle.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/GameLogic.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/WorldBuilder.h"
#include "world/World.h"

using namespace zk;
using namespace zk::gamelogic;


namespace {

using testgame::new_state;
using testgame::count_type;
using testgame::put_player;

// Builds a World whose only content is the given spawn list, written as {x, y, z, yaw}, so the
// choice of spawn point is the only map data these cases depend on.
World world_with_spawns(const std::vector<World::Spawn>& spawns) {
  World w;
  w.spawns = spawns;
  return w;
}

// Runs f and returns the message of a thrown Error, or an empty string when f returns normally;
// other exception types are not caught, and an empty result never matches the expected messages.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// ---- joining and leaving ----------------------------------------------------

TEST(CreatePlayer, RefusalsChangeNothing) {
  auto gs = new_state();
  World w = world_with_spawns({{0, 0, 0, 0}});
  put_player(*gs, 3, 1, 2, 3, "three");
  World empty;
  // A byte copy of the whole state taken before the refusals; after every case memcmp must find it
  // unchanged, so a refusal may not touch any field before it throws.
  const auto before = std::make_unique<GameState>(*gs);

  struct Case {
    int i;
    const World* world;
    const char* message;
  } cases[] = {
      {8, &w, "can't create player: game is full"},
      {-1, &w, "can't create player: game is full"},
      {1000, &w, "can't create player: game is full"},
      {3, &w, "can't create player: Entity 3 already exists"},
      {2, &empty, "can't spawn player 2: map contains no spawns"},
  };
  // Slots 8, -1 and 1000 lie outside the player slots and all report a full game, the occupied
  // slot 3 names the existing entity, and a map without spawns is reported for the free slot 2.
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { create_player(*gs, *c.world, c.i, nullptr); }), c.message) << c.i;
    EXPECT_EQ(std::memcmp(before.get(), gs.get(), sizeof(GameState)), 0) << c.i;
  }
}

TEST(CreatePlayer, JoinsSpawnedAtAUniformlyChosenPoint) {
  auto gs = new_state();
  World w = world_with_spawns({{100, 0, 0, 16384}, {200, 0, 0, -100}, {300, 0, 0, 7}});
  // Stale input and a leftover frag count in the joining slot show that create_player resets them:
  // buttons, sequence and frags to 0, and the input time to the current game time of 5000.
  gs->inputs[4].buttons = 0xff;
  gs->inputs[4].sequence = 77;
  gs->ents[4].player.frags = 9;
  // Seeding, drawing once and seeding again predicts the draw create_player is expected to use:
  // the first rand() % 3 picks the spawn index.
  std::srand(12345);
  const int expected = std::rand() % 3;
  std::srand(12345);
  EventQueue events;
  create_player(*gs, w, 4, &events);

  const PlayerEntity& p = gs->ents[4].player;
  EXPECT_EQ(p.type, EntityType::player);
  EXPECT_EQ(p.frags, 0);
  EXPECT_EQ(p.join_time, 5000u);
  EXPECT_EQ(gs->inputs[4].buttons, 0);
  EXPECT_EQ(gs->inputs[4].sequence, 0u);
  EXPECT_EQ(gs->inputs[4].time, 5000u);
  EXPECT_EQ(p.pos[0], w.spawns[expected].x);
  EXPECT_EQ(p.prev_pos[0], w.spawns[expected].x);
  // The spawn yaw is stored as an unsigned 16-bit value, so a spawn yaw of -100 would show up as
  // 65436 and 16384 stays 16384.
  EXPECT_EQ(p.yaw, static_cast<uint16_t>(w.spawns[expected].yaw));
  EXPECT_EQ(p.health, 100);
  EXPECT_EQ(p.slugs, 10);
  EXPECT_EQ(p.cells, 100);
  EXPECT_EQ(p.dead, 0);
  EXPECT_EQ(p.teleported, 1);
  // Only the low two bits of view_lock are checked; right after joining they must be 2.
  EXPECT_EQ(p.view_lock & 3, 2);
  EXPECT_EQ(p.next_fire, 5000);
  EXPECT_EQ(p.next_regen, 5000);
  // The arrival effect belongs to the player.
  bool arrival = false;
  // The teleport-in effect may sit in any slot, so every entity is scanned for one whose subject
  // is the new player's slot 4.
  for (const Entity& e : gs->ents)
    if (e.type == EntityType::effect && e.effect.code == effect_code::teleport_in && e.effect.subject == 4)
      arrival = true;
  EXPECT_TRUE(arrival);
  EXPECT_TRUE(events.empty());
}

TEST(CreatePlayer, FirstSpawnIgnoresOtherPlayers) {
  // A new player's point is drawn without looking at who stands there; the
  // one standing there is telefragged.
  World w = world_with_spawns({{0, 0, 0, 0}, {800, 0, 0, 0}});
  // Finds the first seed whose first rand() % 2 is 0, so that create_player picks spawn 0 at x =
  // 0, right where the occupant at x = 5 stands.
  unsigned seed = 1;
  for (;; ++seed) {
    std::srand(seed);
    if (std::rand() % 2 == 0) break;
  }
  auto gs = new_state();
  put_player(*gs, 1, 5, 0, 0, "Occupant");
  std::srand(seed);
  EventQueue events;
  create_player(*gs, w, 0, &events);
  EXPECT_EQ(gs->ents[0].player.pos[0], 0.0f);
  EXPECT_EQ(gs->ents[1].player.dead, 1);
  ASSERT_FALSE(events.empty());
  // The newcomer has no name set yet, hence the empty quotes in the obituary.
  EXPECT_EQ(events[0].text, "'' telefragged 'Occupant'.  And 'Occupant' was like, 'OMG!'");
}

TEST(DestroyPlayer, FreesSlotInputAndRecord) {
  auto gs = new_state();
  put_player(*gs, 2, 0, 0, 0, "two");
  gs->inputs[2].buttons = 3;
  gs->players[2].ping = 40;
  // Destroying a player clears the entity, the input buttons and the player record, including ping
  // and name.
  destroy_player(*gs, 2);
  EXPECT_EQ(gs->ents[2].type, EntityType::none);
  EXPECT_EQ(gs->inputs[2].buttons, 0);
  EXPECT_EQ(gs->players[2].ping, 0);
  EXPECT_EQ(gs->players[2].name[0], 0);

  // A spectator slot is freed the same way as a player slot.
  gs->ents[5].type = EntityType::spectator;
  destroy_player(*gs, 5);
  EXPECT_EQ(gs->ents[5].type, EntityType::none);

  // Destroying slot 2 a second time, or the out-of-range slots 8 and -3, throws with the given
  // index in the message.
  EXPECT_EQ(error_of([&] { destroy_player(*gs, 2); }), "can't destroy player: Entity 2 is not a player");
  EXPECT_EQ(error_of([&] { destroy_player(*gs, 8); }), "can't destroy player: Entity 8 is not a player");
  EXPECT_EQ(error_of([&] { destroy_player(*gs, -3); }), "can't destroy player: Entity -3 is not a player");
}

// ---- spawning -----------------------------------------------------------------

TEST(Spawn, Errors) {
  auto gs = new_state();
  World w = world_with_spawns({{0, 0, 0, 0}});
  World empty;
  put_player(*gs, 1, 0, 0, 0, "one");
  // The empty slot 0 and the out-of-range slots 9 and -1 all report a missing player; the
  // missing-spawns message is only reached for the existing player 1.
  EXPECT_EQ(error_of([&] { spawn(*gs, w, 0, nullptr); }), "can't spawn player 0: player does not exist");
  EXPECT_EQ(error_of([&] { spawn(*gs, w, 9, nullptr); }), "can't spawn player 9: player does not exist");
  EXPECT_EQ(error_of([&] { spawn(*gs, w, -1, nullptr); }), "can't spawn player -1: player does not exist");
  EXPECT_EQ(error_of([&] { spawn(*gs, empty, 1, nullptr); }), "can't spawn player 1: map contains no spawns");
}

// Respawn walk: spawns ordered farthest first, each taken when rand() & 1.
TEST(Spawn, RespawnWalksFromTheFarthestPoint) {
  // Distances from the place of death (0,0,0): 100, 400, 300, 200 (spawn 1 farthest).
  World w = world_with_spawns({{100, 0, 0, 0}, {0, 0, 400, 0}, {0, 300, 0, 0}, {-200, 0, 0, 0}});
  // Spawn indices in order of decreasing distance from the origin: 1 at 400, 2 at 300, 3 at 200, 0
  // at 100.
  const int far_first[4] = {1, 2, 3, 0};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::srand(seed);
    // When no draw is odd the walk ends on the nearest point, far_first[3].
    int expected = far_first[3];
    // Each point in farthest-first order uses one rand(); the first odd value takes that point.
    // For example, draws even then odd give spawn 2.
    for (int k = 0; k < 4; ++k)
      if (std::rand() & 1) {
        expected = far_first[k];
        break;
      }
    auto gs = new_state();
    // The dead player lies at the origin, so the distances above are measured from (0, 0, 0).
    put_player(*gs, 0, 0, 0, 0, "dead");
    gs->ents[0].player.dead = 1;
    std::srand(seed);
    spawn(*gs, w, 0, nullptr);
    EXPECT_EQ(gs->ents[0].player.pos[0], w.spawns[expected].x) << seed;
    EXPECT_EQ(gs->ents[0].player.pos[1], w.spawns[expected].y) << seed;
    EXPECT_EQ(gs->ents[0].player.pos[2], w.spawns[expected].z) << seed;
    // Respawning also clears the dead flag.
    EXPECT_EQ(gs->ents[0].player.dead, 0);
  }
}

TEST(Spawn, RespawnKeepsListOrderAtEqualDistance) {
  // Thirty points in three groups of equal distance; the yaw tells the points
  // of a group apart. Within a group the walk follows the world's list.
  World w;
  for (int k = 0; k < 30; ++k)
    w.spawns.push_back({1000.0f + 100.0f * static_cast<float>(k % 3), 0, 0, static_cast<int16_t>(k)});
  std::vector<int> far_first;
  // The farthest group is k % 3 == 2 at x = 1200, then 1, then 0, each in list order: 2, 5, 8,
  // ..., 29, 1, 4, ..., 27.
  for (int group : {2, 1, 0})
    for (int k = group; k < 30; k += 3) far_first.push_back(k);
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::srand(seed);
    int expected = far_first.back();
    for (int k : far_first)
      if (std::rand() & 1) {
        expected = k;
        break;
      }
    auto gs = new_state();
    put_player(*gs, 0, 0, 0, 0, "dead");
    gs->ents[0].player.dead = 1;
    std::srand(seed);
    spawn(*gs, w, 0, nullptr);
    EXPECT_EQ(gs->ents[0].player.yaw, expected) << seed;
  }
}

TEST(Spawn, RespawnAvoidsPointsNearLivingPlayers) {
  // Three of four points are occupied (within 2 x 16 of a living player);
  // a dead player standing on the fourth does not count.
  World w = world_with_spawns({{0, 0, 0, 0}, {500, 0, 0, 0}, {1000, 0, 0, 0}, {1500, 0, 0, 0}});
  for (unsigned seed = 1; seed <= 30; ++seed) {
    auto gs = new_state();
    // The player who respawns died at x = 700, which decides the farthest-first order.
    put_player(*gs, 0, 700, 0, 0, "dead");
    gs->ents[0].player.dead = 1;
    // Living players stand 31 from spawn 0, about 14.1 from spawn 2 and 20 from spawn 3, all
    // within 32; spawn 1 at x = 500 has only a dead player on it, so every seed must give x = 500.
    put_player(*gs, 1, 0, 31, 0, "a");
    put_player(*gs, 2, 1010, 0, 10, "b");
    put_player(*gs, 3, 1500, 0, -20, "c");
    put_player(*gs, 4, 500, 0, 0, "corpse");
    gs->ents[4].player.dead = 1;
    std::srand(seed);
    spawn(*gs, w, 0, nullptr);
    EXPECT_EQ(gs->ents[0].player.pos[0], 500.0f) << seed;
    // The dead player standing on spawn 1 is left dead and is not counted as an occupant.
    EXPECT_EQ(gs->ents[4].player.dead, 1);
  }
}

TEST(Spawn, RespawnFromADamagedPosition) {
  // A place of death that is not a number still gives a valid spawn point.
  World w = world_with_spawns({{0, 0, 0, 0}, {500, 0, 0, 0}, {1000, 0, 0, 0}});
  for (unsigned seed = 1; seed <= 10; ++seed) {
    auto gs = new_state();
    // A NaN x and an infinite z make every distance non-finite; the result must still be one of
    // the three points, all at z = 0.
    put_player(*gs, 0, std::nanf(""), 0, std::numeric_limits<float>::infinity(), "dead");
    gs->ents[0].player.dead = 1;
    std::srand(seed);
    spawn(*gs, w, 0, nullptr);
    const float x = gs->ents[0].player.pos[0];
    EXPECT_TRUE(x == 0.0f || x == 500.0f || x == 1000.0f) << x;
    EXPECT_EQ(gs->ents[0].player.pos[2], 0.0f);
  }
}

TEST(Spawn, SinglePointIsUsedAndTelefragsItsOccupant) {
  World w = world_with_spawns({{50, 10, 50, 0}});
  auto gs = new_state();
  // Match phase 1 makes the telefrag count, so the newcomer gains a frag.
  gs->match_phase = 1;
  put_player(*gs, 0, 0, 0, 0, "Newcomer");
  gs->ents[0].player.dead = 1;
  // Camper stands 5 units from the only spawn point; with no other point to choose, the newcomer
  // lands there and telefrags him.
  put_player(*gs, 6, 55, 10, 50, "Camper");
  EventQueue events;
  spawn(*gs, w, 0, &events);
  EXPECT_EQ(gs->ents[0].player.pos[0], 50.0f);
  EXPECT_EQ(gs->ents[6].player.dead, 1);
  EXPECT_EQ(gs->ents[0].player.frags, 1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].text, "'Newcomer' telefragged 'Camper'.  And 'Camper' was like, 'OMG!'");
  // The public obituary comes first, then the personal message to the newcomer.
  EXPECT_EQ(events[1].text, "You fragged Camper.");
}

// ---- deaths and frags ------------------------------------------------------------

TEST(Frag, ObituaryTexts) {
  struct Case {
    uint16_t cause;
    int attacker;
    const char* text;
  } cases[] = {
      {cause_rail, 1, "'Alice' railed 'Bob' until he died from getting railed too much."},
      {cause_splash, 1, "'Alice' totally devastated poor 'Bob' with his skillful rocket spam."},
      {cause_rocket, 1, "'Alice' fed 'Bob' a face-full of rocket loving."},
      {cause_shaft, 1, "'Alice' lightning gunned 'Bob' with his shaft."},
      {cause_telefrag, 1, "'Alice' telefragged 'Bob'.  And 'Bob' was like, 'OMG!'"},
      {cause_suicide, 1, "'Alice' killed 'Bob'."},
      {cause_kill_trigger, 1, "'Alice' killed 'Bob'."},
      {0, 1, "'Alice' killed 'Bob'."},
      {cause_rail, 2, "'Bob' just couldn't take it anymore."},
      {cause_suicide, 2, "'Bob' just couldn't take it anymore."},
      {cause_kill_trigger, 2, "'Bob' just couldn't take it anymore."},
  };
  for (const Case& c : cases) {
    auto gs = new_state();
    put_player(*gs, 1, 0, 0, 0, "Alice");
    put_player(*gs, 2, 500, 0, 0, "Bob");
    EventQueue events;
    Damage d;
    d.cause = c.cause;
    frag(*gs, c.attacker, 2, d, &events);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].text, c.text);
    // The obituary goes out as a public event: player 0, neither personal nor major.
    EXPECT_EQ(events[0].player, 0);
    EXPECT_FALSE(events[0].personal);
    EXPECT_FALSE(events[0].major);
    // A kill by another player adds a personal, major event addressed to the attacker's slot 1; a
    // suicide adds nothing.
    if (c.attacker != 2) {
      ASSERT_EQ(events.size(), 2u);
      EXPECT_EQ(events[1].text, "You fragged Bob.");
      EXPECT_EQ(events[1].player, 1);
      EXPECT_TRUE(events[1].personal);
      EXPECT_TRUE(events[1].major);
    } else {
      EXPECT_EQ(events.size(), 1u);
    }
  }
}

TEST(Frag, FragsCountOnlyInAMatch) {
  struct Case {
    uint8_t phase;
    uint16_t team_play;
    bool same_colour;
    bool suicide;
    int attacker_frags;  // change of the attacker (the victim for a suicide)
  } cases[] = {
      {0, 0, false, false, 0}, {0, 0, false, true, 0},  {0, 1, true, false, 0},
      {1, 0, false, false, 1}, {1, 0, false, true, -1}, {1, 0, true, false, 1},
      {1, 1, true, false, -1}, {1, 1, false, false, 1}, {2, 1, true, true, -1},
  };
  for (const Case& c : cases) {
    auto gs = new_state();
    gs->match_phase = c.phase;
    gs->rules.team_play = c.team_play;
    put_player(*gs, 0, 0, 0, 0, "A");
    put_player(*gs, 7, 100, 0, 0, "V");
    gs->ents[0].player.frags = 5;
    gs->ents[7].player.frags = 5;
    const uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255}, redish[3] = {255, 0, 1};
    std::memcpy(gs->players[0].colour, red, 3);
    // In a phase-1 team game the other colour is redish, which differs from red in one byte only,
    // so any colour difference makes the two opponents.
    std::memcpy(gs->players[7].colour, c.same_colour ? red : (c.phase == 1 && c.team_play ? redish : blue), 3);
    EventQueue events;
    Damage d;
    d.cause = cause_rail;
    const int attacker = c.suicide ? 7 : 0;
    frag(*gs, attacker, 7, d, &events);
    EXPECT_EQ(gs->ents[attacker].player.frags, 5 + c.attacker_frags)
        << int(c.phase) << c.team_play << c.same_colour << c.suicide;
    if (!c.suicide) {
      // Killing never changes the victim's own frag count.
      EXPECT_EQ(gs->ents[7].player.frags, 5);
    }
    EXPECT_EQ(gs->ents[7].player.dead, 1);
  }
}

TEST(Frag, DeathWithoutEventQueue) {
  auto gs = new_state();
  gs->match_phase = 1;
  put_player(*gs, 0, 0, 0, 0, "A");
  put_player(*gs, 1, 10, 20, 30, "V");
  gs->ents[1].player.vel[1] = 5;
  gs->ents[1].player.health = -7;
  gs->ents[1].player.armour = 3;
  Damage d;
  d.cause = cause_rail;
  // With no event queue the victim still dies, and health and armour are left as they were.
  frag(*gs, 0, 1, d, nullptr);
  const PlayerEntity& v = gs->ents[1].player;
  EXPECT_EQ(gs->ents[0].player.frags, 0);
  EXPECT_EQ(v.dead, 1);
  // The respawn time is the game time 5000 plus one second.
  EXPECT_EQ(v.respawn_time, 6000);
  EXPECT_EQ(v.health, -7);
  EXPECT_EQ(v.armour, 3);
  // The corpse effect takes slot 8, the first non-player slot, with a code of 1 to 3, the victim
  // as subject, and the victim's position and velocity; it expires when the victim respawns.
  const EffectEntity& e = gs->ents[8].effect;
  ASSERT_EQ(e.type, EntityType::effect);
  EXPECT_GE(e.code, 1u);
  EXPECT_LE(e.code, 3u);
  EXPECT_EQ(e.subject, 1u);
  EXPECT_EQ(e.pos[2], 30.0f);
  EXPECT_EQ(e.vel[1], 5.0f);
  EXPECT_EQ(e.expire_time, 6000u);
}

TEST(Frag, IgnoresDeadVictimsAndBadSlots) {
  auto gs = new_state();
  gs->match_phase = 1;
  put_player(*gs, 0, 0, 0, 0, "A");
  put_player(*gs, 1, 0, 0, 0, "V");
  gs->ents[1].player.dead = 1;
  gs->ents[9].type = EntityType::item;
  const auto before = std::make_unique<GameState>(*gs);
  EventQueue events;
  Damage d;
  // Every call below must be a no-op, checked by comparing the whole state bytewise and by the
  // empty queue: a dead victim, an empty attacker slot, a non-player attacker or victim in slot 9,
  // and the indexes -1, 128 and -5.
  frag(*gs, 0, 1, d, &events);    // already dead
  frag(*gs, 2, 0, d, &events);    // attacker slot empty
  frag(*gs, 9, 0, d, &events);    // attacker not a player
  frag(*gs, 0, 9, d, &events);    // victim not a player
  frag(*gs, -1, 0, d, &events);
  frag(*gs, 0, 128, d, &events);
  frag(*gs, 0, -5, d, &events);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(std::memcmp(before.get(), gs.get(), sizeof(GameState)), 0);
}

TEST(Frag, NamesAreReadWithinTheirField) {
  auto gs = new_state();
  put_player(*gs, 0, 0, 0, 0, "A");
  put_player(*gs, 1, 0, 0, 0, "V");
  // A damaged record: 17 name bytes, no terminator, followed by the colour.
  std::memset(gs->players[1].name, 'x', sizeof gs->players[1].name);
  std::memset(gs->players[1].colour, 'y', 3);
  EventQueue events;
  Damage d;
  d.cause = cause_shaft;
  frag(*gs, 0, 1, d, &events);
  const std::string name(17, 'x');
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].text, "'A' lightning gunned '" + name + "' with his shaft.");
  EXPECT_EQ(events[1].text, "You fragged " + name + ".");
}

TEST(Frag, FragCountSaturates) {
  auto gs = new_state();
  gs->match_phase = 1;
  put_player(*gs, 0, 0, 0, 0, "A");
  put_player(*gs, 1, 0, 0, 0, "V");
  // At the 16-bit limit 32767 a kill leaves the count where it is; at -32768 a suicide, frag(gs,
  // 0, 0), does too.
  gs->ents[0].player.frags = 32767;
  EventQueue events;
  Damage d;
  frag(*gs, 0, 1, d, &events);
  EXPECT_EQ(gs->ents[0].player.frags, 32767);
  gs->ents[0].player.frags = -32768;
  frag(*gs, 0, 0, d, &events);
  EXPECT_EQ(gs->ents[0].player.frags, -32768);
}

TEST(MakeDead, KillsOnTheSpot) {
  auto gs = new_state();
  put_player(*gs, 5, 1, 2, 3, "P");
  gs->ents[5].player.armour = 50;
  // make_dead zeroes health and armour, marks the player dead with a respawn at 6000, and puts a
  // corpse effect for slot 5 into slot 8.
  make_dead(*gs, 5);
  const PlayerEntity& p = gs->ents[5].player;
  EXPECT_EQ(p.health, 0);
  EXPECT_EQ(p.armour, 0);
  EXPECT_EQ(p.dead, 1);
  EXPECT_EQ(p.respawn_time, 6000);
  EXPECT_EQ(gs->ents[8].type, EntityType::effect);
  EXPECT_EQ(gs->ents[8].effect.subject, 5u);
  // Rejected with the same message: the empty slot 0, slot 8 once it holds an item, the negative
  // -1, the non-player slot 127 and 128, which is past the entity array.
  for (int i : {0, 8, -1, 127, 128}) {
    if (i == 8) gs->ents[8].type = EntityType::item;
    EXPECT_EQ(error_of([&] { make_dead(*gs, i); }), "make_dead called with invalid indices") << i;
  }
  // With every slot in use the player still dies.
  for (int k = 8; k < 128; ++k) gs->ents[k].type = EntityType::rocket;
  put_player(*gs, 2, 0, 0, 0, "Q");
  make_dead(*gs, 2);
  EXPECT_EQ(gs->ents[2].player.dead, 1);
}

// ---- map, round and match starts -------------------------------------------------

World start_world() {
  // Two spawns, a health item and a quad item, and one kill trigger whose volume is a 10 by 10
  // square in the y = 0 plane.
  World w;
  w.spawns = {{0, 0, 0, 0}, {1000, 0, 0, 0}};
  w.items = {{"item_health", 1, 2, 3, 20000, 25}, {"item_quad", 4, 5, 6, 60000, 30000}};
  World::Trigger t;
  t.name = "trigger_kill";
  t.volume = testworld::makeSurface({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}});
  w.triggers = {t};
  return w;
}

TEST(StartMap, ClearsEntitiesAndPlacesItemsAndTriggers) {
  // The same setup goes through start_map (op 0), start_round after a match phase of 1 (op 1) and
  // start_match (op 2).
  for (int op = 0; op < 3; ++op) {
    auto gs = new_state();
    World w = start_world();
    put_player(*gs, 0, 10, 0, 0, "A");
    put_player(*gs, 3, 20, 0, 0, "B");
    gs->ents[3].player.frags = 7;
    gs->ents[6].type = EntityType::spectator;
    gs->match_phase = op == 1 ? 1 : 0;
    // Filling every non-player slot with rockets shows that all three starts clear the old
    // entities before placing the new ones.
    for (int k = 8; k < 128; ++k) gs->ents[k].type = EntityType::rocket;
    if (op == 0) start_map(*gs, w);
    if (op == 1) start_round(*gs, w);
    if (op == 2) start_match(*gs, w);

    EXPECT_EQ(gs->rules.map_start_time, 5000u);
    // Items take slots 8 and 9 in list order and the trigger follows in slot 10.
    EXPECT_EQ(gs->ents[8].type, EntityType::item);
    EXPECT_EQ(gs->ents[9].type, EntityType::item);
    EXPECT_EQ(gs->ents[10].type, EntityType::trigger);
    EXPECT_EQ(count_type(*gs, EntityType::rocket), 0);
    // The spectator in slot 6 is kept.
    EXPECT_EQ(gs->ents[6].type, EntityType::spectator);
    for (int i : {0, 3}) {
      const PlayerEntity& p = gs->ents[i].player;
      // start_map places the players alive and marks them teleported; round and match starts kill
      // them instead, with health 0, a respawn at 6000 and join_time set to the start time.
      if (op == 0) {
        EXPECT_EQ(p.teleported, 1);
        EXPECT_EQ(p.dead, 0);
      } else {
        EXPECT_EQ(p.dead, 1);
        EXPECT_EQ(p.respawn_time, 6000);
        EXPECT_EQ(p.join_time, 5000u);
        EXPECT_EQ(p.health, 0);
      }
    }
    // start_match enters phase 1, and start_round brings phase 1 back to 0.
    EXPECT_EQ(gs->match_phase, op == 2 ? 1 : 0);
    // Only start_match resets frags.
    EXPECT_EQ(gs->ents[3].player.frags, op == 2 ? 0 : 7);
    // Round and match starts leave one corpse effect for each of the two players; start_map leaves
    // none.
    EXPECT_EQ(count_type(*gs, EntityType::effect), op == 0 ? 0 : 2);
  }
}

TEST(ClearTeleported, PlayersOnly) {
  auto gs = new_state();
  put_player(*gs, 0, 0, 0, 0, "A");
  gs->ents[0].player.teleported = 1;
  gs->ents[9].type = EntityType::rail_trail;
  // A raw byte of a rail trail is set; it must stay set, so clear_teleported writes only player
  // entities.
  gs->ents[9].bytes[83] = 1;
  clear_teleported(*gs);
  EXPECT_EQ(gs->ents[0].player.teleported, 0);
  EXPECT_EQ(gs->ents[9].bytes[83], 1);
}

// ---- world step (per-player part) -----------------------------------------------

TEST(WorldStep, PingFromInputTime) {
  struct Case {
    uint32_t input_time;
    uint16_t ping;
  } cases[] = {{5010 - 37, 37}, {5010, 0}, {0, 0}, {5011, 0}, {9000, 0}, {1, 5009}};
  for (const Case& c : cases) {
    auto gs = new_state();
    World w;
    put_player(*gs, 0, 0, 0, 0, "A");
    // Keeping the player dead with a far respawn time keeps spawning out of this step.
    gs->ents[0].player.dead = 1;
    gs->ents[0].player.respawn_time = 1 << 30;
    // The spectator in slot 4 gets its ping computed the same way as the player in slot 0.
    gs->ents[4].type = EntityType::spectator;
    gs->inputs[0].time = c.input_time;
    gs->inputs[4].time = c.input_time;
    // The stale value 999 must be overwritten in every case.
    gs->players[0].ping = gs->players[4].ping = 999;
    world_step(*gs, w, 10, nullptr);
    EXPECT_EQ(gs->game_time, 5010u);
    EXPECT_EQ(gs->players[0].ping, c.ping) << c.input_time;
    EXPECT_EQ(gs->players[4].ping, c.ping) << c.input_time;
  }
  // A ping beyond 16 bits saturates instead of wrapping to a small value.
  auto gs = new_state();
  World w;
  gs->game_time = 200000;
  gs->ents[1].type = EntityType::spectator;
  // 200000 - 130000 = 70000 is more than 16 bits can hold, so the ping must read 65535.
  gs->inputs[1].time = 200000 - 70000;
  world_step(*gs, w, 0, nullptr);
  EXPECT_EQ(gs->players[1].ping, 65535);
}

TEST(WorldStep, ResetsPerTickPlayerFields) {
  auto gs = new_state();
  World w;
  put_player(*gs, 2, 0, 0, 0, "A");
  PlayerEntity& p = gs->ents[2].player;
  p.dead = 1;
  p.respawn_time = 1 << 30;
  p.damage_dealt = 55;
  p.view_lock = 0x80 | 2;
  p.beam_slot = 40;
  // After one step damage_dealt and beam_slot are back at 0 and the low bits of view_lock have
  // gone from 2 to 1, with bit 0x80 kept.
  world_step(*gs, w, 10, nullptr);
  EXPECT_EQ(p.damage_dealt, 0);
  EXPECT_EQ(p.view_lock, 0x80 | 1);
  EXPECT_EQ(p.beam_slot, 0);
  p.beam_slot = 40;
  // With button_shaft held, beam_slot keeps its value; the low bits of view_lock reach 0 and stay
  // at 0 on the next step.
  gs->inputs[2].buttons = button_shaft;
  world_step(*gs, w, 10, nullptr);
  EXPECT_EQ(p.view_lock, 0x80);
  EXPECT_EQ(p.beam_slot, 40);
  world_step(*gs, w, 10, nullptr);
  EXPECT_EQ(p.view_lock, 0x80);
}

// ---- sphere bodies -----------------------------------------------------------------

TEST(SphereBody, SpawnsInFirstFreeSlot) {
  auto gs = new_state();
  World w;
  gs->ents[8].type = EntityType::rocket;
  const float pos[3] = {1, 2, 3};
  const float dir[3] = {0, 0.5f, -1};
  // The body takes slot 9 because slot 8 holds a rocket; a last argument of true gives radius 8
  // and flag 1, and false gives radius 4.
  auto slot = spawn_sphere_body(*gs, w, pos, dir, true);
  ASSERT_EQ(slot, 9);
  const SphereBodyEntity& b = gs->ents[9].body;
  EXPECT_EQ(b.type, EntityType::sphere_body);
  EXPECT_EQ(b.flag, 1);
  EXPECT_EQ(b.radius, 8.0f);
  EXPECT_EQ(b.pos[1], 2.0f);
  EXPECT_EQ(b.prev_pos[2], 3.0f);
  // The velocity is dir times 4000, without normalising: 0.5 gives 2000 and -1 gives -4000.
  EXPECT_EQ(b.vel[1], 2000.0f);
  EXPECT_EQ(b.vel[2], -4000.0f);
  slot = spawn_sphere_body(*gs, w, pos, dir, false);
  ASSERT_EQ(slot, 10);
  EXPECT_EQ(gs->ents[10].body.radius, 4.0f);
  for (int k = 8; k < 128; ++k) gs->ents[k].type = EntityType::sphere_body;
  // With slots 8 to 127 all taken, no slot is returned.
  EXPECT_FALSE(spawn_sphere_body(*gs, w, pos, dir, false));
}

World floor_world() {
  World w;
  // A 2000 by 2000 square in the y = 0 plane, centred on the origin; buildGrid is called after the
  // surface is added.
  w.surfs.push_back(testworld::makeSurface({{-1000, 0, -1000}, {-1000, 0, 1000}, {1000, 0, 1000}, {1000, 0, -1000}}));
  w.buildGrid();
  return w;
}

TEST(SphereBody, FliesFreeAndStopsOnAHeadOnBounce) {
  auto gs = new_state();
  World w = floor_world();
  const float pos[3] = {0, 100, 0};
  const float side[3] = {0.25f, 0, 0};
  auto slot = spawn_sphere_body(*gs, w, pos, side, false);
  ASSERT_TRUE(slot);
  // A side speed of 0.25 * 4000 = 1000 over a 10 ms tick moves the body 10 units; prev_pos keeps
  // the start, and the height stays 100 in this tick.
  move_sphere_body(*gs, w, 10, *slot, nullptr);
  const SphereBodyEntity& b = gs->ents[*slot].body;
  EXPECT_FLOAT_EQ(b.pos[0], 10.0f);
  EXPECT_EQ(b.prev_pos[0], 0.0f);
  EXPECT_EQ(b.pos[1], 100.0f);

  // Straight down onto the floor: the reflected velocity points against the
  // original one, so the body stops above the floor.
  const float down[3] = {0, -1, 0};
  // The downward speed of 4000 covers 40 units a tick, so the floor is reached within the ten
  // ticks; afterwards the vertical speed must be 0 and the body must rest between its radius of 4
  // and a height of 20.
  auto s2 = spawn_sphere_body(*gs, w, pos, down, false);
  ASSERT_TRUE(s2);
  for (int k = 0; k < 10; ++k) move_sphere_body(*gs, w, 10, *s2, nullptr);
  const SphereBodyEntity& d = gs->ents[*s2].body;
  EXPECT_EQ(d.vel[1], 0.0f);
  EXPECT_GE(d.pos[1], 4.0f);
  EXPECT_LT(d.pos[1], 20.0f);
}

TEST(SphereBody, GrazingBounceKeepsMoving) {
  auto gs = new_state();
  World w = floor_world();
  const float pos[3] = {0, 10, 0};
  // A velocity of (4000, -200, 0) from a height of 10 drops 2 per tick and travels 40 forward per
  // tick; after the bounce the vertical speed must be upward, the forward speed unchanged, and the
  // x position past 150.
  const float dir[3] = {1, -0.05f, 0};
  auto slot = spawn_sphere_body(*gs, w, pos, dir, false);
  ASSERT_TRUE(slot);
  for (int k = 0; k < 5; ++k) move_sphere_body(*gs, w, 10, *slot, nullptr);
  const SphereBodyEntity& b = gs->ents[*slot].body;
  EXPECT_GT(b.vel[1], 0.0f);
  EXPECT_FLOAT_EQ(b.vel[0], 4000.0f);
  EXPECT_GE(b.pos[1], 4.0f);
  EXPECT_GT(b.pos[0], 150.0f);
}

TEST(SphereBody, ContactWithAnotherBodyIsLimitedToThisTick) {
  // A second body far ahead on the path must not pull the first one forward.
  auto gs = new_state();
  World w;
  const float a[3] = {0, 100, 0}, far[3] = {5000, 100, 0}, dir[3] = {1, 0, 0}, none[3] = {0, 0, 0};
  auto s1 = spawn_sphere_body(*gs, w, a, dir, false);
  // The second body is 5000 units ahead on the first one's path and has zero velocity.
  auto s2 = spawn_sphere_body(*gs, w, far, none, false);
  ASSERT_TRUE(s1 && s2);
  move_sphere_body(*gs, w, 10, *s1, nullptr);
  // 4000 * 0.01 s = 40: the first body moves exactly its own distance for the tick and does not
  // jump to the far body.
  EXPECT_FLOAT_EQ(gs->ents[*s1].body.pos[0], 40.0f);
}

// ---- lerp_angle ------------------------------------------------------------------

TEST(LerpAngle, TakesTheShorterWay) {
  struct Case {
    int a, b;
    double f;
    int expected;
  } cases[] = {
      {32000, -32000, 0.25, 32384},  // through 32767 and the wrap
      {-32000, 32000, 0.25, -32384},
      {0, 1000, 0.25, 250},
      {1000, 0, 0.25, 750},
      {0, -3, 0.5, -2},  // floor, not truncation
      {100, -100, 0.25, 50},
      {0, -32768, 0.25, -8192},     // a half turn apart: direct
      {-32768, 1, 0.25, 24576},     // just over: the wrap
      {12345, 12345, 0.25, 12345},
      {16383, -16384, 1.0, -16384},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lerp_angle(static_cast<int16_t>(c.a), static_cast<int16_t>(c.b), c.f), c.expected)
        << c.a << " " << c.b << " " << c.f;
}

TEST(LerpAngle, OutOfRangeFactorDoesNotOverflow) {
  // Saturated, then wrapped like any 16-bit angle; no undefined conversion.
  (void)lerp_angle(30000, -30000, 1e300);
  (void)lerp_angle(0, 100, std::nan(""));
  SUCCEED();
}

}  // namespace
