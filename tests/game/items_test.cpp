// Items: placement from the map, pickups, respawns and the quad notices.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/GameLogic.h"
#include "tests/support/GameFixtures.h"
#include "world/World.h"

using namespace zk;
using namespace zk::gamelogic;

namespace {

using testgame::new_state;
using testgame::put_player;

// Builds a map item at y = 1, z = 2 and the given x, so a test can check that place_items copies
// the position. rt becomes the slot's respawn delay and val its amount, as KindsAmountsAndDelays
// expects.
World::Item item(const char* name, float x, uint32_t rt, float val) {
  World::Item it;
  it.name = name;
  it.x = x;
  it.y = 1;
  it.z = 2;
  it.rt = rt;
  it.val = val;
  return it;
}

// An item slot as place_items makes it.
int add_item(GameState& gs, ItemKind kind, float amount, int32_t delay = 20000) {
  World w;
  // The table is indexed by the ItemKind value, so its order must stay health, rockets, slugs,
  // cells, armour, quad, and kind must be one of those six.
  static const char* names[] = {"item_health", "item_ammo_rockets", "item_ammo_slugs",
                                "item_ammo_cells", "item_armor", "item_quad"};
  w.items = {item(names[static_cast<int>(kind)], 0, static_cast<uint32_t>(delay), amount)};
  place_items(gs, w);
  // Searching down from slot 127 returns the highest-numbered item slot, which is the one just
  // placed when earlier items sit in lower slots. available is forced to 1 so even a quad, which
  // place_items leaves unavailable, can be picked up at once. If nothing was placed, for example
  // because the kind is disabled, the result is -1.
  for (int k = 127; k >= 8; --k)
    if (gs.ents[k].type == EntityType::item) {
      gs.ents[k].item.available = 1;
      return k;
    }
  return -1;
}

// Items go into the lowest free slots from 8 upward, so the rocket in slot 9 sends the first
// health to 8 and the other six to 10 through 15. Each item keeps its kind, position and amount,
// and is marked to respawn.
TEST(PlaceItems, KindsAmountsAndDelays) {
  auto gs = new_state();
  World w;
  w.items = {item("item_health", 10, 30000, 25.5f),  item("item_ammo_rockets", 20, 1, 5),
             item("item_ammo_slugs", 30, 2, 6),      item("item_ammo_cells", 40, 3, 7),
             item("item_armor", 50, 4, 100),         item("item_quad", 60, 120000, 30000),
             item("item_health", 70, 4000000000u, 1)};
  gs->ents[9].type = EntityType::rocket;  // occupied: skipped over
  place_items(*gs, w);
  const int slots[] = {8, 10, 11, 12, 13, 14, 15};
  const ItemKind kinds[] = {ItemKind::health, ItemKind::rockets, ItemKind::slugs, ItemKind::cells,
                            ItemKind::armour,  ItemKind::quad,    ItemKind::health};
  for (int k = 0; k < 7; ++k) {
    const ItemEntity& it = gs->ents[slots[k]].item;
    ASSERT_EQ(it.type, EntityType::item) << k;
    EXPECT_EQ(it.kind, kinds[k]);
    EXPECT_EQ(it.pos[0], w.items[k].x);
    EXPECT_EQ(it.pos[1], 1.0f);
    EXPECT_EQ(it.pos[2], 2.0f);
    EXPECT_EQ(it.amount, w.items[k].val);
    EXPECT_EQ(it.respawns, 1);
    // The quad's first appearance ignores its own 120000 delay: respawn_time is 30000 after the
    // 5000 these expectations take as the starting clock. Every other kind is available at once
    // with respawn_time 0.
    if (kinds[k] == ItemKind::quad) {
      EXPECT_EQ(it.available, 0);
      EXPECT_EQ(it.respawn_time, 5000u + 30000u);
    } else {
      EXPECT_EQ(it.available, 1);
      EXPECT_EQ(it.respawn_time, 0u);
    }
  }
  EXPECT_EQ(gs->ents[8].item.respawn_delay, 30000);
  // A delay beyond the signed range saturates instead of turning negative.
  EXPECT_EQ(gs->ents[15].item.respawn_delay, std::numeric_limits<int32_t>::max());
  // Seven map items take exactly seven slots, so slot 16 stays empty.
  EXPECT_EQ(gs->ents[16].type, EntityType::none);
}

// Names must match exactly, so a different case or a trailing space is rejected like an unknown
// name. Each rejected name prints one line to stderr and takes no slot, which is why the armour
// lands in slot 8 and slot 9 stays empty.
TEST(PlaceItems, UnknownNamesAreReportedAndSkipped) {
  auto gs = new_state();
  World w;
  w.items = {item("item_bfg", 0, 0, 0), item("Item_health", 0, 0, 0), item("item_health ", 0, 0, 0),
             item("item_armor", 0, 0, 0)};
  testing::internal::CaptureStderr();
  place_items(*gs, w);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "unknown item 'item_bfg'.\nunknown item 'Item_health'.\nunknown item 'item_health '.\n");
  EXPECT_EQ(gs->ents[8].item.kind, ItemKind::armour);
  EXPECT_EQ(gs->ents[9].type, EntityType::none);
}

// Each bit of disabled_items removes one kind, as the table shows: 0x01 slugs, 0x02 rockets, 0x04
// cells, 0x08 armour, 0x10 health. The quad ignores these bits and is placed only while
// quad_enabled is non-zero, so 0xff still leaves the quad.
TEST(PlaceItems, DisabledKindsAreNotPlaced) {
  struct Case {
    uint8_t disabled;
    uint16_t quad_enabled;
    std::vector<ItemKind> placed;
  } cases[] = {
      {0, 1, {ItemKind::health, ItemKind::rockets, ItemKind::slugs, ItemKind::cells, ItemKind::armour, ItemKind::quad}},
      {0x01, 1, {ItemKind::health, ItemKind::rockets, ItemKind::cells, ItemKind::armour, ItemKind::quad}},
      {0x02, 1, {ItemKind::health, ItemKind::slugs, ItemKind::cells, ItemKind::armour, ItemKind::quad}},
      {0x04, 1, {ItemKind::health, ItemKind::rockets, ItemKind::slugs, ItemKind::armour, ItemKind::quad}},
      {0x08, 1, {ItemKind::health, ItemKind::rockets, ItemKind::slugs, ItemKind::cells, ItemKind::quad}},
      {0x10, 1, {ItemKind::rockets, ItemKind::slugs, ItemKind::cells, ItemKind::armour, ItemKind::quad}},
      {0x00, 0, {ItemKind::health, ItemKind::rockets, ItemKind::slugs, ItemKind::cells, ItemKind::armour}},
      {0xff, 1, {ItemKind::quad}},
  };
  World w;
  w.items = {item("item_health", 0, 0, 0),     item("item_ammo_rockets", 0, 0, 0), item("item_ammo_slugs", 0, 0, 0),
             item("item_ammo_cells", 0, 0, 0), item("item_armor", 0, 0, 0),        item("item_quad", 0, 0, 0)};
  // A fresh state per case keeps items from an earlier case out of the scan below, which collects
  // kinds in slot order from 8.
  for (const Case& c : cases) {
    auto gs = new_state();
    gs->rules.disabled_items = c.disabled;
    gs->rules.quad_enabled = c.quad_enabled;
    place_items(*gs, w);
    std::vector<ItemKind> placed;
    for (int k = 8; k < 128; ++k)
      if (gs->ents[k].type == EntityType::item) placed.push_back(gs->ents[k].item.kind);
    EXPECT_EQ(placed, c.placed) << int(c.disabled);
  }
}

// With every slot from 8 to 127 already holding an effect, place_items overwrites none of them and
// writes nothing to stderr about the item it could not place.
TEST(PlaceItems, FullTableSkipsSilently) {
  auto gs = new_state();
  for (int k = 8; k < 128; ++k) gs->ents[k].type = EntityType::effect;
  World w;
  w.items = {item("item_health", 0, 0, 0)};
  testing::internal::CaptureStderr();
  place_items(*gs, w);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  for (int k = 8; k < 128; ++k) EXPECT_EQ(gs->ents[k].type, EntityType::effect);
}

// ---- pickups ---------------------------------------------------------------------

TEST(Pickup, Effects) {
  // Health and armour are taken while the stock is at most 200 and are then capped at 200; ammo
  // has no cap. The amount is floored and the sum saturates to the int16 range. A NaN amount adds
  // nothing but the item is still taken. In the last case, 100 plus -1e30 saturates to -32768.
  struct Case {
    ItemKind kind;
    float amount;
    int16_t before;  // the stock the kind changes
    bool taken;
    int16_t after;
    uint32_t code;
  } cases[] = {
      {ItemKind::health, 25, 100, true, 125, effect_code::pickup_health},
      {ItemKind::health, 25, 190, true, 200, effect_code::pickup_health},
      {ItemKind::health, 25, 200, true, 200, effect_code::pickup_health},  // still taken at exactly 200
      {ItemKind::health, 25, 201, false, 201, 0},
      {ItemKind::health, 25.9f, 10, true, 35, effect_code::pickup_health},  // floor of the amount
      {ItemKind::armour, 50, 160, true, 200, effect_code::pickup_armour},
      {ItemKind::armour, 50, 200, true, 200, effect_code::pickup_armour},
      {ItemKind::armour, 50, 250, false, 250, 0},
      {ItemKind::rockets, 5, 1000, true, 1005, effect_code::pickup_ammo},  // no upper limit
      {ItemKind::slugs, 10, 0, true, 10, effect_code::pickup_ammo},
      {ItemKind::cells, 100, 32700, true, 32767, effect_code::pickup_ammo},  // saturates, no wrap
      {ItemKind::cells, 1e30f, 5, true, 32767, effect_code::pickup_ammo},     // huge amount saturates
      {ItemKind::cells, std::nanf(""), 5, true, 5, effect_code::pickup_ammo},  // NaN amount gives nothing
      {ItemKind::health, -1e30f, 100, true, -32768, effect_code::pickup_health},
  };
  for (const Case& c : cases) {
    auto gs = new_state();
    put_player(*gs, 3, 0, 0, 0, "P");
    PlayerEntity& p = gs->ents[3].player;
    int16_t* stock = c.kind == ItemKind::health    ? &p.health
                     : c.kind == ItemKind::armour  ? &p.armour
                     : c.kind == ItemKind::rockets ? &p.rockets
                     : c.kind == ItemKind::slugs   ? &p.slugs
                                                   : &p.cells;
    *stock = c.before;
    // The 20000 delay makes respawn_time 5000 + 20000 once the item is taken. Moving the item to x
    // = 7 lets the checks below see that the effect is placed at the item.
    const int slot = add_item(*gs, c.kind, c.amount, 20000);
    gs->ents[slot].item.pos[0] = 7;
    EventQueue events;
    GE_ITEMPICKUP(*gs, 3, slot, &events);
    const ItemEntity& it = gs->ents[slot].item;
    EXPECT_EQ(*stock, c.after) << int(c.kind) << " " << c.before;
    // None of these kinds writes to the event queue, whether the item is taken or not.
    EXPECT_TRUE(events.empty());
    if (!c.taken) {
      EXPECT_EQ(it.available, 1);
      EXPECT_EQ(gs->ents[slot + 1].type, EntityType::none);
      continue;
    }
    EXPECT_EQ(it.available, 0);
    EXPECT_EQ(it.respawn_time, 5000u + 20000u);
    // The pickup effect takes the slot after the item, the first free one here. Its subject is the
    // player's index, its position is the item's, and its velocity is zero.
    const EffectEntity& e = gs->ents[slot + 1].effect;
    ASSERT_EQ(e.type, EntityType::effect);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.subject, 3u);
    EXPECT_EQ(e.pos[0], 7.0f);
    EXPECT_EQ(e.vel[0], 0.0f);
    EXPECT_EQ(e.vel[1], 0.0f);
    EXPECT_EQ(e.vel[2], 0.0f);
  }
}

// The quad lasts from now until now plus its amount, truncated: 5000 + 30000.7 gives 35000. Taking
// it resets next_quad_glow to 0 and queues two notices: first one for player 0 that is neither
// personal nor major and names the taker in quotes, then a personal, major one to the taker. The
// pickup effect uses the ammo code.
TEST(Pickup, QuadGivesQuadDamageAndNotices) {
  auto gs = new_state();
  put_player(*gs, 2, 0, 0, 0, "Quaddy");
  gs->ents[2].player.next_quad_glow = 12345;
  const int slot = add_item(*gs, ItemKind::quad, 30000.7f, 60000);
  EventQueue events;
  GE_ITEMPICKUP(*gs, 2, slot, &events);
  EXPECT_EQ(gs->ents[2].player.quad_until, 5000 + 30000);
  EXPECT_EQ(gs->ents[2].player.next_quad_glow, 0);
  EXPECT_TRUE(has_quad(*gs, 2));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].player, 0);
  EXPECT_FALSE(events[0].personal);
  EXPECT_EQ(events[0].text, "'Quaddy' has the QUAD DAMAGE!");
  EXPECT_FALSE(events[0].major);
  EXPECT_EQ(events[1].player, 2);
  EXPECT_TRUE(events[1].personal);
  EXPECT_EQ(events[1].text, "QUAD DAMAGE!");
  EXPECT_TRUE(events[1].major);
  // The respawn uses the 60000 delay given to add_item, unlike the fixed first wait at map start.
  EXPECT_EQ(gs->ents[slot].item.respawn_time, 5000u + 60000u);
  EXPECT_EQ(gs->ents[slot + 1].effect.code, effect_code::pickup_ammo);

  // Without a queue the quad is given all the same.
  auto gs2 = new_state();
  put_player(*gs2, 0, 0, 0, 0, "Q");
  // A null queue only drops the notices: 5000 + 100 still gives quad_until 5100.
  GE_ITEMPICKUP(*gs2, 0, add_item(*gs2, ItemKind::quad, 100), nullptr);
  EXPECT_EQ(gs2->ents[0].player.quad_until, 5100);
}

TEST(Pickup, ItemThatDoesNotRespawnKeepsItsTime) {
  auto gs = new_state();
  put_player(*gs, 0, 0, 0, 0, "P");
  const int slot = add_item(*gs, ItemKind::slugs, 5);
  // With respawns cleared the item is still taken, but respawn_time keeps its old 42 instead of
  // being rescheduled.
  gs->ents[slot].item.respawns = 0;
  gs->ents[slot].item.respawn_time = 42;
  GE_ITEMPICKUP(*gs, 0, slot, nullptr);
  EXPECT_EQ(gs->ents[slot].item.available, 0);
  EXPECT_EQ(gs->ents[slot].item.respawn_time, 42u);
}

TEST(Pickup, UnknownKindIsNeverTaken) {
  auto gs = new_state();
  put_player(*gs, 0, 0, 0, 0, "P");
  const int slot = add_item(*gs, ItemKind::slugs, 5);
  // The value 6 lies past the six kinds. The pickup must then leave every byte of the state as it
  // was, which the memcmp over the whole GameState checks.
  gs->ents[slot].item.kind = static_cast<ItemKind>(6);
  const auto before = std::make_unique<GameState>(*gs);
  GE_ITEMPICKUP(*gs, 0, slot, nullptr);
  EXPECT_EQ(std::memcmp(before.get(), gs.get(), sizeof(GameState)), 0);
}

TEST(Pickup, InvalidIndicesThrow) {
  auto gs = new_state();
  put_player(*gs, 1, 0, 0, 0, "P");
  const int slot = add_item(*gs, ItemKind::health, 5);
  gs->ents[20].type = EntityType::trigger;
  // Each pair breaks one rule. The first index must name a slot holding a player: 0 has none put
  // in it, 8 and the item slot are not players, and -1 is out of range. The second must name an
  // item within the table: 20 is a trigger, 1 is a player, and 128, -1 and 1000000 are out of
  // range.
  const std::pair<int, int> bad[] = {{0, slot}, {slot, slot}, {1, 20}, {1, 1}, {-1, slot}, {8, slot},
                                     {1, 128},  {1, -1},      {1, 1000000}};
  for (auto [p, s] : bad) {
    try {
      GE_ITEMPICKUP(*gs, p, s, nullptr);
      ADD_FAILURE() << p << " " << s;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "GE_ITEMPICKUP called with invalid indices");
    }
  }
}

// respawn_item makes the item available and puts an item_respawn effect, whose subject is the
// item's slot, into the first free slot, here the one after the quad. Only the quad also queues a
// major notice for player 0.
TEST(RespawnItem, ComesBackWithEffectAndQuadNotice) {
  auto gs = new_state();
  const int health = add_item(*gs, ItemKind::health, 25);
  const int quad = add_item(*gs, ItemKind::quad, 30000);
  gs->ents[health].item.available = 0;
  gs->ents[quad].item.available = 0;
  EventQueue events;
  respawn_item(*gs, health, &events);
  EXPECT_EQ(gs->ents[health].item.available, 1);
  EXPECT_TRUE(events.empty());
  const EffectEntity& e = gs->ents[quad + 1].effect;
  EXPECT_EQ(e.code, effect_code::item_respawn);
  EXPECT_EQ(e.subject, static_cast<uint32_t>(health));
  EXPECT_EQ(e.vel[0], 0.0f);

  respawn_item(*gs, quad, &events);
  EXPECT_EQ(gs->ents[quad].item.available, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].player, 0);
  EXPECT_FALSE(events[0].personal);
  EXPECT_EQ(events[0].text, "QUAD has respawned!");
  EXPECT_TRUE(events[0].major);

  // Not an item: nothing happens.
  const auto before = std::make_unique<GameState>(*gs);
  // Slot 0 holds no item, and -4 and 500 lie outside the table. These calls neither throw nor
  // change any byte.
  respawn_item(*gs, 0, &events);
  respawn_item(*gs, -4, &events);
  respawn_item(*gs, 500, &events);
  EXPECT_EQ(std::memcmp(before.get(), gs.get(), sizeof(GameState)), 0);
}

// ---- through the world step ----------------------------------------------------------

World open_world() {
  // A world with one spawn entry and nothing else set, so only the placed items and the player act
  // in it.
  World w;
  w.spawns = {{0, 100, 0, 0}};
  return w;
}

TEST(ItemsInPlay, PickedUpWithinPickupRadiusAndRespawned) {
  auto gs = new_state();
  gs->rules.fly = 1;  // no gravity, no collision: the player stays put
  World w = open_world();
  w.items = {item("item_ammo_slugs", 0, 2000, 5)};
  w.items[0].x = 40;
  w.items[0].y = 100;
  w.items[0].z = 0;
  // start_map places the single item in slot 8. The player is put afterwards at (0, 100, 0), at
  // the item's height.
  start_map(*gs, w);
  put_player(*gs, 0, 0, 100, 0, "P");
  gs->ents[0].player.slugs = 1;
  const int slot = 8;
  ASSERT_EQ(gs->ents[slot].type, EntityType::item);

  world_step(*gs, w, 10, nullptr);  // 40 away, pickup radius 32: left
  EXPECT_EQ(gs->ents[slot].item.available, 1);
  gs->ents[0].player.pos[0] = 9;  // 31 away: taken
  EventQueue events;
  world_step(*gs, w, 10, &events);
  EXPECT_EQ(gs->ents[0].player.slugs, 6);
  EXPECT_EQ(gs->ents[slot].item.available, 0);
  // Two 10 ms steps moved the clock from 5000 to 5020, so with the 2000 ms delay the item returns
  // at 7020. Moving the player 1000 away keeps it from being taken again when it returns.
  EXPECT_EQ(gs->ents[slot].item.respawn_time, 5020u + 2000u);
  gs->ents[0].player.pos[0] = 1000;
  while (gs->game_time < 7020) {
    EXPECT_EQ(gs->ents[slot].item.available, 0) << gs->game_time;
    world_step(*gs, w, 10, &events);
  }
  EXPECT_EQ(gs->ents[slot].item.available, 1);
}

// The quad's first appearance waits 30000 ms from the start at 5000 regardless of its 60000 delay.
// The player starts 500 units away so it cannot take the quad while waiting.
TEST(ItemsInPlay, QuadAtMapStartWaitsThirtySecondsAndExpires) {
  auto gs = new_state();
  gs->rules.fly = 1;
  World w = open_world();
  w.items = {item("item_quad", 0, 60000, 1000)};
  w.items[0].y = 100;
  put_player(*gs, 0, 500, 100, 0, "Q");
  start_map(*gs, w);
  EventQueue events;
  while (gs->game_time < 5000 + 30000) {
    ASSERT_EQ(gs->ents[8].item.available, 0) << gs->game_time;
    world_step(*gs, w, 10, &events);
  }
  EXPECT_EQ(gs->ents[8].item.available, 1);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().text, "QUAD has respawned!");
  events.clear();

  gs->ents[0].player.pos[0] = 0;
  world_step(*gs, w, 10, &events);
  // taken_at is read after the step, and quad_until equals taken_at plus the 1000 amount, so the
  // pickup uses the clock the step has already advanced to.
  const int32_t taken_at = static_cast<int32_t>(gs->game_time);
  EXPECT_EQ(gs->ents[0].player.quad_until, taken_at + 1000);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].text, "'Q' has the QUAD DAMAGE!");
  events.clear();
  gs->ents[0].player.pos[0] = 500;
  // Quad damage lasts until taken_at + amount inclusive.
  while (static_cast<int32_t>(gs->game_time) < taken_at + 1000) {
    world_step(*gs, w, 10, &events);
    EXPECT_TRUE(has_quad(*gs, 0)) << gs->game_time;
  }
  EXPECT_TRUE(events.empty());
  // The first step past taken_at + 1000 clears quad_until and queues one personal, major notice to
  // the holder.
  world_step(*gs, w, 10, &events);
  EXPECT_EQ(gs->ents[0].player.quad_until, 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "Quad has expired.");
  EXPECT_EQ(events[0].player, 0);
  EXPECT_TRUE(events[0].personal);
  EXPECT_TRUE(events[0].major);
}

}  // namespace
