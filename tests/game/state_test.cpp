/*
 * Pins down the byte layout of the shared game record and the small range-checked helpers around
 * it. The layout tests take the address of a field inside a zero-filled static record and measure
 * its distance from the record's start, so sizes and offsets are checked against fixed wire
 * positions. The byte test writes multi-byte values and reads them back one byte at a time to
 * prove little-endian order. The remaining tests cover checked slot and player-index access,
 * bounded name storage, game mode names and streaming, quad timing, item appearance, slot
 * allocation and the saturating conversions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <type_traits>

#include "game/GameLogic.h"
#include "game/GameState.h"

using namespace zk::gamelogic;

namespace {

// Writes a field through the typed record and finds it at its wire offset.
template <class T>
size_t offset_of_write(GameState& gs, T& field) {
  // Nothing is stored here: the offset is the byte distance between the field's address and the
  // start of the record.
  return static_cast<size_t>(reinterpret_cast<const unsigned char*>(&field) -
                             reinterpret_cast<const unsigned char*>(&gs));
}

}  // namespace

// Both spellings name the same types.
static_assert(std::is_same_v<zk::GameState, zk::gamelogic::GameState>);
// A mismatch fails the build rather than a test run.
static_assert(std::is_same_v<zk::EntityType, zk::gamelogic::EntityType>);

TEST(GameStateLayout, SizesAndRegions) {
  EXPECT_EQ(sizeof(GameState), 16952u);
  EXPECT_EQ(sizeof(zk::GameInput), 24u);
  EXPECT_EQ(sizeof(Entity), 128u);
  EXPECT_EQ(sizeof(PlayerInfo), 26u);
  // Static storage zero-fills the 16952-byte record and keeps it off the stack.
  static GameState gs{};
  EXPECT_EQ(offset_of_write(gs, gs.inputs[3]), 16u + 24 * 3);
  EXPECT_EQ(offset_of_write(gs, gs.ent(5)), 208u + 128 * 5);
  // 208 + 128 × 128 = 16592: 128 slots of 128 bytes each, with the last one ending exactly where
  // the player records begin.
  EXPECT_EQ(offset_of_write(gs, gs.ent(127)) + 128, 16592u);  // slots end at 16592
  // 16592 + 26 × 8 = 16800: eight 26-byte player records follow the slots with no gap.
  EXPECT_EQ(offset_of_write(gs, gs.players[7]) + 26, 16800u);  // player records end at 16800
  EXPECT_EQ(offset_of_write(gs, gs.rules.tick_rate), 16878u);
  EXPECT_EQ(offset_of_write(gs, gs.rules.map_start_time), 16916u);
}

TEST(GameStateLayout, LittleEndianBytes) {
  static GameState gs{};
  gs.game_time = 0x04030201u;
  gs.game_seq = 0x08070605u;
  gs.ent(9).player.health = 0x1234;
  gs.ent(10).item.kind = ItemKind::quad;
  gs.ent(11).trigger.index = -2;
  gs.rules.jump_speed = 0x0102;
  gs.players[2].server_flag = 0xAB;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&gs);
  EXPECT_EQ(b[0], 1); EXPECT_EQ(b[3], 4);
  EXPECT_EQ(b[4], 5); EXPECT_EQ(b[7], 8);
  // Slot 9 starts at 208 + 1152 = 1360. Health sits 68 bytes into the slot, with the low byte 0x34
  // first.
  EXPECT_EQ(b[208 + 128 * 9 + 68], 0x34); EXPECT_EQ(b[208 + 128 * 9 + 69], 0x12);
  EXPECT_EQ(b[208 + 128 * 10 + 28], 5);
  // -2 as a 16-bit value is 0xFFFE, stored as FE then FF.
  EXPECT_EQ(b[208 + 128 * 11 + 6], 0xFE); EXPECT_EQ(b[208 + 128 * 11 + 7], 0xFF);
  // 16824 is the absolute offset of jump_speed, so 0x0102 reads back as 02 then 01.
  EXPECT_EQ(b[16824], 2); EXPECT_EQ(b[16825], 1);
  // players[2] starts at 16592 + 52 = 16644, and the flag is its last byte, at 25.
  EXPECT_EQ(b[16592 + 26 * 2 + 25], 0xAB);
}

TEST(GameStateLayout, SlotAccessIsChecked) {
  static GameState gs{};
  // Indices outside 0..127 throw instead of reading past the slot array.
  EXPECT_THROW(gs.ent(-1), Error);
  EXPECT_THROW(gs.ent(128), Error);
  EXPECT_NO_THROW(gs.ent(0));
  EXPECT_NO_THROW(gs.ent(127));
}

TEST(RangedInt, ChecksRange) {
  EXPECT_EQ(PlayerIndex(0).value(), 0);
  EXPECT_EQ(PlayerIndex(7).value(), 7);
  // Only 0..7 are accepted. Each bad value must throw the fixed message before FAIL is reached.
  for (int bad : {-1, 8, 1000}) {
    try {
      PlayerIndex p(bad);
      FAIL() << bad;
    } catch (const PlayerIndex::Error& e) {
      EXPECT_STREQ(e.what(), "invalid ranged integer");
    }
  }
}

TEST(PlayerInfo, NameIsBoundedByTheField) {
  PlayerInfo info{};
  info.set_name("Zed");
  EXPECT_EQ(info.name_view(), "Zed");
  info.set_name("a name that is far too long for the field");
  // A longer name is cut to 16 characters, which leaves index 16 for the NUL.
  EXPECT_EQ(info.name_view().size(), 16u);
  // A default string_view has a null data pointer, so set_name must store an empty name without
  // reading from it.
  info.set_name(std::string_view{});  // no data pointer at all
  EXPECT_EQ(info.name_view(), "");
  EXPECT_EQ(info.name[16], '\0');
  // A damaged record without its NUL: the read stops at the field's end.
  std::memset(info.name, 'x', sizeof info.name);
  info.colour[0] = 'y';
  // With all 17 bytes of the field set and colour[0] not NUL, the view holds exactly 17
  // characters. The scan stops at the field's end and never reaches colour.
  EXPECT_EQ(info.name_view(), std::string(17, 'x'));
}

TEST(GameMode, Names) {
  EXPECT_STREQ(game_mode_name(GameMode::free_for_all), "free for all");
  // The int16_t overload takes raw values as they come from a state.
  EXPECT_STREQ(game_mode_name(int16_t{1}), "tournament");
  EXPECT_STREQ(game_mode_name(GameMode::team_deathmatch), "team deathmatch");
  // Out of the table: a fixed text, not a read past it.
  EXPECT_STREQ(game_mode_name(int16_t{3}), "unknown game mode");
  EXPECT_STREQ(game_mode_name(int16_t{-1}), "unknown game mode");
  EXPECT_STREQ(game_mode_name(static_cast<GameMode>(65535)), "unknown game mode");
}

TEST(GameMode, StreamReadAndWrite) {
  struct Case { const char* text; bool ok; GameMode expect; };
  const Case cases[] = {
      {"0", true, GameMode::free_for_all},
      {"2", true, GameMode::team_deathmatch},
      {"3", false, GameMode::tournament},
      {"x", false, GameMode::tournament},
  };
  for (const Case& c : cases) {
    GameMode m = GameMode::tournament;
    std::istringstream in(c.text);
    in >> m;
    // "3" parses as a number but is out of range, so it fails just like "x". In both failing cases
    // m keeps its prior value, tournament.
    EXPECT_EQ(!in.fail(), c.ok) << c.text;
    EXPECT_EQ(m, c.expect) << c.text;
  }
  std::ostringstream out;
  out << GameMode::team_deathmatch;
  // A mode is written as its number, so writing and then reading it back gives the same mode.
  EXPECT_EQ(out.str(), "2");
}

TEST(HasQuad, ActiveUntilInclusiveAndRangeChecked) {
  static GameState gs{};
  gs.ent(2).type = EntityType::player;
  gs.game_time = 0;
  // A quad_until of 0 gives no quad even when game_time is also 0.
  EXPECT_FALSE(has_quad(gs, 2));  // quad_until 0 is none, also at time 0
  gs.ent(2).player.quad_until = 500;
  gs.game_time = 500;
  EXPECT_TRUE(has_quad(gs, 2));
  gs.game_time = 501;
  // The last active instant is quad_until itself. In the loop below, owners outside 0..7 give
  // false instead of throwing, including the valid slot numbers 8 and 127.
  EXPECT_FALSE(has_quad(gs, 2));
  // Owners from a state may be anything.
  for (int bad : {-1, 8, 127, 128, 1 << 30}) EXPECT_FALSE(has_quad(gs, bad));
}

TEST(ItemAppearance, KindsAndUnknown) {
  float r, g, b, sx, sy, sz;
  item_appearance(0, r, g, b, sx, sy, sz);
  EXPECT_FLOAT_EQ(b, 0.9f); EXPECT_FLOAT_EQ(sx, 16.0f);
  item_appearance(4, r, g, b, sx, sy, sz);
  EXPECT_FLOAT_EQ(r, 0.9f); EXPECT_FLOAT_EQ(sz, 16.0f);
  for (int k : {5, -1, 99}) {
    item_appearance(k, r, g, b, sx, sy, sz);
    // Kinds 5, -1 and 99 leave all six outputs at zero, so their sum is exactly 0.
    EXPECT_EQ(r + g + b + sx + sy + sz, 0.0f);
  }
}

TEST(Slots, FirstFreeAndRelease) {
  static GameState gs{};
  // Slots 0..7 never count as free, so the first free slot in an empty state is 8.
  EXPECT_EQ(first_free_slot(gs), 8);
  for (int i = 8; i < 128; ++i) gs.ent(i).type = EntityType::effect;
  EXPECT_FALSE(first_free_slot(gs).has_value());
  const float z[3] = {0, 0, 0};
  // With slots 8..127 all taken, make_effect returns no slot instead of overwriting one.
  EXPECT_FALSE(make_effect(gs, z, z, 1, 0).has_value());
  free_slot(gs, 40);
  EXPECT_EQ(first_free_slot(gs), 40);
  // 500 is outside the slot array, so the call changes nothing and slot 40 stays the only free
  // slot.
  free_slot(gs, 500);  // ignored
  gs.game_time = 77;
  auto s = make_effect(gs, z, z, effect_code::jump, 3);
  ASSERT_EQ(s, 40);
  // expire_time is game_time plus 1000: 77 + 1000 = 1077.
  EXPECT_EQ(gs.ent(40).effect.expire_time, 1077u);
  EXPECT_EQ(gs.ent(40).effect.code, 777u);
  EXPECT_EQ(gs.ent(40).effect.subject, 3u);
}

TEST(Saturation, FloatToIntegerConversions) {
  EXPECT_EQ(saturate_i16(1e9), 32767);
  EXPECT_EQ(saturate_i16(-1e9), -32768);
  // NaN has no integer value and converts to 0.
  EXPECT_EQ(saturate_i16(std::nan("")), 0);
  // In-range values are truncated toward zero, so 12.9 becomes 12.
  EXPECT_EQ(saturate_i16(12.9), 12);
  EXPECT_EQ(saturate_i32(1e300), INT32_MAX);
  EXPECT_EQ(saturate_i32(-HUGE_VAL), INT32_MIN);
  // 32000 + 32000 = 64000 exceeds the 16-bit range and clamps to 32767 instead of wrapping.
  EXPECT_EQ(add_i16(32000, 32000), 32767);
  EXPECT_EQ(add_i16(-32000, -32000), -32768);
}
