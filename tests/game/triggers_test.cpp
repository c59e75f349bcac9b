// Triggers: placement from the map, teleport (with telefrag), kill and push,
// their re-arm times, and damaged trigger indices.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <set>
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
using testgame::put_player;

// A horizontal square pad at height 0 facing up, centred at (cx, 0, cz).
Surface pad(float cx, float cz, float half = 50) {
  // The corners at y = 0 span cx ± half by cz ± half, which gives a 100-by-100 square by default.
  return testworld::makeSurface({{cx - half, 0, cz - half},
                              {cx - half, 0, cz + half},
                              {cx + half, 0, cz + half},
                              {cx + half, 0, cz - half}});
}

// Only the name and volume are set. The push and teleport fields keep their defaults.
World::Trigger trigger(const char* name, Surface volume) {
  World::Trigger t;
  t.name = name;
  t.volume = std::move(volume);
  return t;
}

// Sets up a slot the way place_triggers leaves one: the first empty slot from 8 up becomes a
// trigger with the given kind and map index, armed at once. Returns -1 when slots 8..127 are all
// taken.
int add_trigger_slot(GameState& gs, TriggerKind kind, int16_t index) {
  for (int k = 8; k < 128; ++k)
    if (gs.ents[k].type == EntityType::none) {
      TriggerEntity& t = gs.ents[k].trigger;
      t.type = EntityType::trigger;
      t.kind = kind;
      t.index = index;
      t.rearm_time = 0;
      return k;
    }
  return -1;
}

TEST(PlaceTriggers, KindsAndIndices) {
  auto gs = new_state();
  World w;
  w.triggers = {trigger("trigger_teleport", pad(0, 0)), trigger("trigger_bogus", pad(0, 0)),
                trigger("trigger_kill", pad(0, 0)), trigger("trigger_push", pad(0, 0))};
  // Slot 8 is taken, so placement has to skip it and start at 9.
  gs->ents[8].type = EntityType::item;
  testing::internal::CaptureStderr();
  place_triggers(*gs, w);
  // The unknown name is reported and gets no slot, but it still counts in the map indices: kill
  // keeps index 2 and push keeps index 3.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown trigger 'trigger_bogus'.\n");
  struct {
    int slot;
    TriggerKind kind;
    int16_t index;
  } expected[] = {{9, TriggerKind::teleport, 0}, {10, TriggerKind::kill, 2}, {11, TriggerKind::push, 3}};
  for (const auto& e : expected) {
    const TriggerEntity& t = gs->ents[e.slot].trigger;
    ASSERT_EQ(t.type, EntityType::trigger) << e.slot;
    EXPECT_EQ(t.kind, e.kind);
    EXPECT_EQ(t.index, e.index);
    EXPECT_EQ(t.rearm_time, 0u);
  }
  // Only three slots are filled, so slot 12 stays empty.
  EXPECT_EQ(gs->ents[12].type, EntityType::none);
}

TEST(Trigger, KillIsASuicideAndRearmsAtOnce) {
  auto gs = new_state();
  // With match_phase set, the suicide also costs a frag, 3 down to 2.
  gs->match_phase = 1;
  World w;
  w.triggers = {trigger("trigger_kill", pad(0, 0))};
  put_player(*gs, 1, 0, 10, 0, "Jumper");
  gs->ents[1].player.armour = 150;
  gs->ents[1].player.frags = 3;
  const int t = add_trigger_slot(*gs, TriggerKind::kill, 0);
  // The re-arm time lies in the past, so the trigger acts. The expected values show new_state's
  // clock at 5000, and kill re-arms at that time with no added wait.
  gs->ents[t].trigger.rearm_time = 100;
  EventQueue events;
  // Kill returns true here. Teleport also returns true, while push returns false.
  EXPECT_TRUE(GE_TRIGGER(*gs, w, 1, t, &events));
  EXPECT_EQ(gs->ents[1].player.dead, 1);
  // Armour 150 does not save the player, because the damage covers health and armour together.
  EXPECT_LE(gs->ents[1].player.health, 0);
  EXPECT_EQ(gs->ents[1].player.frags, 2);
  EXPECT_EQ(gs->ents[t].trigger.rearm_time, 5000u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "'Jumper' just couldn't take it anymore.");
}

TEST(Trigger, KillWithHugeStocksNeverHeals) {
  // health + armour beyond 16 bits must not wrap into a negative damage.
  auto gs = new_state();
  World w;
  w.triggers = {trigger("trigger_kill", pad(0, 0))};
  put_player(*gs, 0, 0, 10, 0, "Tank");
  // 30000 + 30000 = 60000 would wrap to a negative 16-bit amount. The kill must still lower
  // health.
  gs->ents[0].player.health = 30000;
  gs->ents[0].player.armour = 30000;
  const int t = add_trigger_slot(*gs, TriggerKind::kill, 0);
  GE_TRIGGER(*gs, w, 0, t, nullptr);
  EXPECT_LT(gs->ents[0].player.health, 30000);
  EXPECT_LE(gs->ents[0].player.armour, 30000);

  // The same through a telefrag.
  auto gs2 = new_state();
  World w2;
  // The only spawn point is at (0, 10, 0), right where Tank stands.
  w2.spawns = {{0, 10, 0, 0}};
  put_player(*gs2, 0, 0, 10, 0, "Tank");
  gs2->ents[0].player.health = 32000;
  gs2->ents[0].player.armour = 32000;
  put_player(*gs2, 1, 0, 0, 0, "Arrival");
  gs2->ents[1].player.dead = 1;
  // Reviving player 1 places him on Tank, which telefrags Tank.
  spawn(*gs2, w2, 1, nullptr);
  EXPECT_LT(gs2->ents[0].player.health, 32000);
}

TEST(Trigger, PushSetsVelocityAndWaits100ms) {
  auto gs = new_state();
  World w;
  World::Trigger tr = trigger("trigger_push", pad(0, 0));
  tr.vx = 10;
  tr.vy = 600;
  tr.vz = -20;
  w.triggers = {tr};
  put_player(*gs, 2, 0, 10, 0, "P");
  gs->ents[2].player.vel[0] = 99;
  const int t = add_trigger_slot(*gs, TriggerKind::push, 0);
  // Push returns false, unlike kill and teleport.
  EXPECT_FALSE(GE_TRIGGER(*gs, w, 2, t, nullptr));
  const PlayerEntity& p = gs->ents[2].player;
  // The push replaces the velocity outright, so vel[0] goes from 99 to 10.
  EXPECT_EQ(p.vel[0], 10.0f);
  EXPECT_EQ(p.vel[1], 600.0f);
  EXPECT_EQ(p.vel[2], -20.0f);
  // Push re-arms 100 ms later: 5000 + 100.
  EXPECT_EQ(gs->ents[t].trigger.rearm_time, 5100u);
  // The effect takes the next free slot after the trigger. It carries the player as subject, the
  // push velocity and the player's position.
  const EffectEntity& e = gs->ents[t + 1].effect;
  ASSERT_EQ(e.type, EntityType::effect);
  EXPECT_EQ(e.code, effect_code::push);
  EXPECT_EQ(e.subject, 2u);
  EXPECT_EQ(e.vel[1], 600.0f);
  EXPECT_EQ(e.pos[1], 10.0f);
}

TEST(Trigger, TeleportMovesPlayerAndHoldsNearbyTeleporters) {
  auto gs = new_state();
  World w;
  World::Trigger a = trigger("trigger_teleport", pad(0, 0));
  a.px = 1000;
  a.py = 10;
  a.pz = 0;
  a.vx = 5;
  a.vy = 6;
  a.vz = 7;
  // In 16-bit angle units, -16384 is stored as 65536 - 16384 = 49152.
  a.yaw = -16384;
  a.pitch = 300;
  World::Trigger b = trigger("trigger_teleport", pad(1000, 0));  // around the destination
  World::Trigger c = trigger("trigger_teleport", pad(3000, 0));  // far away
  World::Trigger k = trigger("trigger_push", pad(1000, 0));      // not a teleporter
  w.triggers = {a, b, c, k};
  put_player(*gs, 0, 0, 10, 0, "P");
  // Teleporting sets bit 0x02 and keeps the other bits: 0x40 becomes 0x42.
  gs->ents[0].player.view_lock = 0x40;
  gs->ents[0].player.prev_pos[0] = -3;
  const int ta = add_trigger_slot(*gs, TriggerKind::teleport, 0);
  const int tb = add_trigger_slot(*gs, TriggerKind::teleport, 1);
  const int tc = add_trigger_slot(*gs, TriggerKind::teleport, 2);
  const int tk = add_trigger_slot(*gs, TriggerKind::push, 3);
  gs->ents[ta].trigger.rearm_time = 4000;
  gs->ents[tb].trigger.rearm_time = 9000;  // later than now + 100: kept
  EXPECT_TRUE(GE_TRIGGER(*gs, w, 0, ta, nullptr));

  const PlayerEntity& p = gs->ents[0].player;
  EXPECT_EQ(p.pos[0], 1000.0f);
  EXPECT_EQ(p.pos[1], 10.0f);
  // prev_pos moves to the destination along with pos, so -3 becomes 1000.
  EXPECT_EQ(p.prev_pos[0], 1000.0f);
  EXPECT_EQ(p.vel[2], 7.0f);
  EXPECT_EQ(p.yaw, 49152);
  EXPECT_EQ(p.pitch, 300);
  EXPECT_EQ(p.teleported, 1);
  EXPECT_EQ(p.view_lock, 0x42);
  // The teleporter that was used re-arms at the current time, 5000, with no extra wait.
  EXPECT_EQ(gs->ents[ta].trigger.rearm_time, 5000u);
  EXPECT_EQ(gs->ents[tb].trigger.rearm_time, 9000u);
  // c is far from the destination and k is not a teleporter, so neither is touched.
  EXPECT_EQ(gs->ents[tc].trigger.rearm_time, 0u);
  EXPECT_EQ(gs->ents[tk].trigger.rearm_time, 0u);

  // Two effects follow in the next free slots. The departure has the trigger slot as subject, the
  // old spot and zero velocity. The arrival has the player as subject, the destination and the new
  // velocity.
  const EffectEntity& out = gs->ents[tk + 1].effect;
  EXPECT_EQ(out.code, effect_code::teleport_out);
  EXPECT_EQ(out.subject, static_cast<uint32_t>(ta));
  EXPECT_EQ(out.pos[0], 0.0f);
  EXPECT_EQ(out.vel[2], 0.0f);
  const EffectEntity& in = gs->ents[tk + 2].effect;
  EXPECT_EQ(in.code, effect_code::teleport_in);
  EXPECT_EQ(in.subject, 0u);
  EXPECT_EQ(in.pos[0], 1000.0f);
  EXPECT_EQ(in.vel[2], 7.0f);

  // Once b is armed again, a second teleport holds it for 100 ms, until 5100.
  gs->ents[tb].trigger.rearm_time = 0;
  gs->ents[0].player.pos[0] = 0;
  EXPECT_TRUE(GE_TRIGGER(*gs, w, 0, ta, nullptr));
  EXPECT_EQ(gs->ents[tb].trigger.rearm_time, 5100u);
}

TEST(Trigger, TeleportTelefragsOnlyInReach) {
  // The test runs with match_phase 0 and 1. Only the porter's frag count depends on it.
  for (uint8_t phase : {0, 1}) {
    auto gs = new_state();
    gs->match_phase = phase;
    World w;
    World::Trigger a = trigger("trigger_teleport", pad(0, 0));
    a.px = 1000;
    a.py = 10;
    w.triggers = {a};
    put_player(*gs, 4, 0, 10, 0, "Porter");
    // Near is 41 - 10 = 31 units from the destination, within 2 × 16, while Far is 33 away and
    // survives.
    put_player(*gs, 1, 1000, 41, 0, "Near");    // 31 away: inside 2 x 16
    put_player(*gs, 2, 1000, 10, 33, "Far");     // 33 away
    // Corpse stands exactly on the destination but is already dead, so there is no second kill and
    // no second message.
    put_player(*gs, 3, 1000, 10, 0, "Corpse");   // dead already
    gs->ents[3].player.dead = 1;
    const int t = add_trigger_slot(*gs, TriggerKind::teleport, 0);
    EventQueue events;
    GE_TRIGGER(*gs, w, 4, t, &events);
    EXPECT_EQ(gs->ents[1].player.dead, 1);
    EXPECT_EQ(gs->ents[2].player.dead, 0);
    EXPECT_EQ(gs->ents[4].player.frags, phase ? 1 : 0);
    // Two messages are expected: the announcement, then the line addressed to the porter.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text, "'Porter' telefragged 'Near'.  And 'Near' was like, 'OMG!'");
    EXPECT_EQ(events[1].text, "You fragged Near.");
  }
}

TEST(Trigger, DamagedIndexOrUnknownKindDoesNothing) {
  auto gs = new_state();
  World w;
  w.triggers = {trigger("trigger_kill", pad(0, 0)), trigger("trigger_kill", pad(0, 0))};
  put_player(*gs, 0, 0, 10, 0, "P");
  const int neg = add_trigger_slot(*gs, TriggerKind::kill, -1);
  const int neg2 = add_trigger_slot(*gs, TriggerKind::kill, -32768);
  const int end = add_trigger_slot(*gs, TriggerKind::kill, 2);
  const int odd = add_trigger_slot(*gs, static_cast<TriggerKind>(3), 0);
  // A full copy of the state, held on the heap, for the byte comparison at the end.
  const auto before = std::make_unique<GameState>(*gs);
  EventQueue events;
  // Negative and past-the-end map indices return true but change nothing. The unknown kind 3
  // returns false.
  EXPECT_TRUE(GE_TRIGGER(*gs, w, 0, neg, &events));
  EXPECT_TRUE(GE_TRIGGER(*gs, w, 0, neg2, &events));
  EXPECT_TRUE(GE_TRIGGER(*gs, w, 0, end, &events));
  EXPECT_FALSE(GE_TRIGGER(*gs, w, 0, odd, &events));
  EXPECT_TRUE(events.empty());
  // The whole state is unchanged byte for byte, so not even rearm_time moved.
  EXPECT_EQ(std::memcmp(before.get(), gs.get(), sizeof(GameState)), 0);
}

TEST(Trigger, InvalidIndicesThrow) {
  auto gs = new_state();
  World w;
  w.triggers = {trigger("trigger_kill", pad(0, 0))};
  put_player(*gs, 0, 0, 10, 0, "P");
  const int t = add_trigger_slot(*gs, TriggerKind::kill, 0);
  gs->ents[t + 1].type = EntityType::item;
  // Each pair is (player, slot). Player 1 was never placed, t and 9 are not player indices, slot t
  // + 1 holds an item, slot 0 is a player rather than a trigger, and -1 and 128 are out of range.
  const std::pair<int, int> bad[] = {{1, t}, {t, t}, {0, t + 1}, {0, 0}, {-1, t}, {0, -1}, {0, 128}, {9, t}};
  for (auto [p, s] : bad) {
    try {
      GE_TRIGGER(*gs, w, p, s, nullptr);
      ADD_FAILURE() << p << " " << s;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "GE_TRIGGER called with invalid indices");
    }
  }
  // 1 holds no player, -1 is out of range, and 8 and 127 lie beyond the player slots.
  for (int p : {1, -1, 8, 127}) {
    try {
      teleport(*gs, p, nullptr);
      ADD_FAILURE() << p;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "teleport called with invalid indices.");
    }
  }
}

// ---- through the world step ------------------------------------------------------

// Free flight keeps the player where he is, so the triggers under him act
// again as soon as they are re-armed.
std::unique_ptr<GameState> hovering_player(float x) {
  auto gs = new_state();
  gs->rules.fly = 1;
  put_player(*gs, 0, x, 10, 0, "P");
  return gs;
}

TEST(TriggersInPlay, PushActsEvery100ms) {
  auto gs = hovering_player(0);
  World w;
  w.triggers = {trigger("trigger_push", pad(0, 0))};  // zero push velocity
  // start_map places the map's triggers into entity slots before the first step.
  start_map(*gs, w);
  std::set<uint32_t> pushes;
  for (int tick = 0; tick < 30; ++tick) {
    // Each step advances 10 ms, so 30 steps run the clock from 5000 to 5300.
    world_step(*gs, w, 10, nullptr);
    for (const Entity& e : gs->ents)
      if (e.type == EntityType::effect && e.effect.code == effect_code::push) pushes.insert(e.effect.create_time);
  }
  // The first step acts at once and each later push waits 100 ms. The next push would come at
  // 5310, after the last step.
  EXPECT_EQ(pushes, (std::set<uint32_t>{5010, 5110, 5210}));
}

TEST(TriggersInPlay, TeleportDestinationTeleporterWaits100ms) {
  auto gs = hovering_player(0);
  World w;
  World::Trigger a = trigger("trigger_teleport", pad(0, 0));
  a.px = 1000;
  a.py = 10;
  World::Trigger b = trigger("trigger_teleport", pad(1000, 0));
  b.px = 3000;
  b.py = 10;
  w.triggers = {a, b};
  start_map(*gs, w);
  // The first step, at 5010, moves the player onto pad b.
  world_step(*gs, w, 10, nullptr);
  EXPECT_EQ(gs->ents[0].player.pos[0], 1000.0f);
  EXPECT_EQ(gs->ents[0].player.teleported, 1);
  // For the next nine steps b is still held by the 100 ms wait set when the player arrived, even
  // though he stands on it.
  for (int tick = 1; tick < 10; ++tick) {
    world_step(*gs, w, 10, nullptr);
    EXPECT_EQ(gs->ents[0].player.pos[0], 1000.0f) << tick;
  }
  // At 5110 the hold has ended, so b sends the player on to 3000.
  world_step(*gs, w, 10, nullptr);
  EXPECT_EQ(gs->ents[0].player.pos[0], 3000.0f);
}

TEST(TriggersInPlay, KillTriggerKillsAndPlayerRespawns) {
  auto gs = hovering_player(0);
  World w;
  w.spawns = {{5000, 10, 0, 0}};
  w.triggers = {trigger("trigger_kill", pad(0, 0))};
  start_map(*gs, w);
  EventQueue events;
  world_step(*gs, w, 10, &events);
  EXPECT_EQ(gs->ents[0].player.dead, 1);
  // The player respawns 1000 ms after dying at 5010.
  EXPECT_EQ(gs->ents[0].player.respawn_time, 6010);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "'P' just couldn't take it anymore.");
  // He stays dead through every step up to 6000.
  while (gs->game_time < 6000) {
    world_step(*gs, w, 10, &events);
    EXPECT_EQ(gs->ents[0].player.dead, 1);
  }
  // The step to 6010 reaches respawn_time, and the player comes back at the only spawn point with
  // 100 health.
  world_step(*gs, w, 10, &events);
  EXPECT_EQ(gs->ents[0].player.dead, 0);
  EXPECT_EQ(gs->ents[0].player.pos[0], 5000.0f);
  EXPECT_EQ(gs->ents[0].player.health, 100);
}

}  // namespace
