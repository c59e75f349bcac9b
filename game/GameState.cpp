/*
 * Implements checked slot access, bounded name handling for PlayerInfo, game-mode names and stream
 * I/O, and small helpers the game logic shares. Effects and explosions are spawned into the first
 * free non-player slot, and only the fields of their view are written, so other bytes of a reused
 * slot stay as they were. The saturating conversions keep values from states, rules and float
 * maths inside their integer types instead of wrapping or overflowing.
 */
#include "game/GameState.h"

#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>

#include "game/GameLogic.h"

namespace zk::gamelogic {

// Checked access that throws Error; indexing ents directly skips this check.
Entity& GameState::ent(int i) {
  if (!valid_slot(i)) throw Error("invalid entity slot " + std::to_string(i));
  return ents[i];
}

const Entity& GameState::ent(int i) const {
  if (!valid_slot(i)) throw Error("invalid entity slot " + std::to_string(i));
  return ents[i];
}

std::string_view PlayerInfo::name_view() const noexcept {
  // The search is bounded to the 17-byte field, so a damaged name with no NUL yields all 17 bytes
  // rather than reading past the field.
  const void* nul = std::memchr(name, '\0', sizeof name);
  size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - name) : sizeof name;
  return std::string_view(name, n);
}

void PlayerInfo::set_name(std::string_view v) noexcept {
  // Zeroing first gives the NUL padding, and copying at most 16 bytes keeps the last byte zero; a
  // 20-character name keeps its first 16.
  std::memset(name, 0, sizeof name);
  // An empty view may have no data at all, and memcpy must not see a null pointer.
  if (!v.empty()) std::memcpy(name, v.data(), std::min(v.size(), sizeof name - 1));
}

namespace {
constexpr const char* kModeNames[] = {"free for all", "tournament", "team deathmatch"};
}

const char* game_mode_name(int16_t mode) noexcept {
  // Negative or large values, e.g. from a damaged state, get the fallback instead of indexing past
  // kModeNames.
  if (mode < 0 || mode > 2) return "unknown game mode";
  return kModeNames[mode];
}

const char* game_mode_name(GameMode mode) noexcept {
  // Going through uint16_t then int16_t makes any enum value above 32767 negative, so it also
  // reaches the fallback.
  return game_mode_name(static_cast<int16_t>(static_cast<uint16_t>(mode)));
}

std::istream& operator>>(std::istream& in, GameMode& mode) {
  unsigned long v = 0;
  if (!(in >> v)) return in;
  // A leading minus sign is accepted by unsigned extraction and wraps to a huge value, so it is
  // rejected here too.
  if (v > 2) {
    in.setstate(std::ios::failbit);
    return in;
  }
  mode = static_cast<GameMode>(v);
  return in;
}

std::ostream& operator<<(std::ostream& out, GameMode mode) {
  return out << static_cast<unsigned>(static_cast<uint16_t>(mode));
}

// Only player slots 0..7 can hold a quad; a quad_until of 0 means none.
bool has_quad(const GameState& gs, int i) noexcept {
  if (!gs.is_player(i)) return false;
  const PlayerEntity& p = gs.ents[i].player;
  return p.quad_until != 0 && is_due(gs.game_time, static_cast<uint32_t>(p.quad_until));
}

void item_appearance(int kind, float& r, float& g, float& b, float& sx, float& sy, float& sz) noexcept {
  static constexpr float colours[5][3] = {
      {0.1f, 0.1f, 0.9f},  // health
      {0.7f, 0.7f, 0.1f},  // rockets
      {0.1f, 0.9f, 0.1f},  // slugs
      {0.9f, 0.1f, 0.9f},  // cells
      {0.9f, 0.1f, 0.1f},  // armour
  };
  // The quad (kind 5) and any unknown kind get black and zero size.
  if (kind < 0 || kind > 4) {
    r = g = b = sx = sy = sz = 0.0f;
    return;
  }
  r = colours[kind][0];
  g = colours[kind][1];
  b = colours[kind][2];
  sx = sy = sz = 16.0f;
}

std::optional<int> first_free_slot(const GameState& gs) noexcept {
  // Scanning starts at 8, so player slots are never handed out; the lowest free index wins.
  for (int i = kFirstNonPlayerSlot; i < kMaxEntities; ++i)
    if (gs.ents[i].type == EntityType::none) return i;
  return std::nullopt;
}

void free_slot(GameState& gs, int i) noexcept {
  // Only the type is cleared; the slot's other bytes stay for the next user to overwrite.
  // Out-of-range indices are ignored.
  if (GameState::valid_slot(i)) gs.ents[i].type = EntityType::none;
}

std::optional<int> make_effect(GameState& gs, const float pos[3], const float vel[3], uint32_t code,
                               uint32_t subject) {
  std::optional<int> slot = first_free_slot(gs);
  // All 120 non-player slots in use gives nullopt, and nothing is written.
  if (!slot) return slot;
  EffectEntity& e = gs.ents[*slot].effect;
  e.type = EntityType::effect;
  e.reserved = 0;
  for (int k = 0; k < 3; ++k) {
    e.pos[k] = pos[k];
    e.vel[k] = vel[k];
  }
  // The effect lasts 1000 ms; the unsigned sum wraps near the top of the time range.
  e.expire_time = gs.game_time + 1000;
  e.code = code;
  e.subject = subject;
  e.create_time = gs.game_time;
  return slot;
}

std::optional<int> make_explosion(GameState& gs, const float pos[3], int owner, bool strong) {
  std::optional<int> slot = first_free_slot(gs);
  if (!slot) return slot;
  ExplosionEntity& x = gs.ents[*slot].explosion;
  x.type = EntityType::explosion;
  x.reserved = 0;
  for (int k = 0; k < 3; ++k) x.pos[k] = pos[k];
  x.owner = owner;
  x.strong = strong ? 1 : 0;
  x.create_time = gs.game_time;
  // Explosions last 500 ms.
  x.expire_time = gs.game_time + 500u;
  return slot;
}

int32_t saturate_i32(double v) noexcept {
  if (std::isnan(v)) return 0;
  // Bounds are compared as doubles so that the final cast never sees an out-of-range value; 3e9
  // gives 2147483647, and fractions truncate toward zero (-2.7 gives -2).
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

int16_t saturate_i16(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v <= -32768.0) return -32768;
  if (v >= 32767.0) return 32767;
  return static_cast<int16_t>(v);
}

int16_t add_i16(int32_t a, int32_t b) noexcept {
  // The 64-bit sum cannot overflow; 30000 + 5000 saturates to 32767.
  int64_t s = static_cast<int64_t>(a) + b;
  if (s < -32768) return -32768;
  if (s > 32767) return 32767;
  return static_cast<int16_t>(s);
}

int32_t divide_damage(int32_t amount, float divisor) noexcept {
  // Zero, negative and NaN divisors all leave the amount unchanged; 100 over 3.0 floors to 33.
  if (!(divisor > 0.0f)) return amount;
  return saturate_i32(std::floor(static_cast<float>(amount) / divisor));
}

}  // namespace zk::gamelogic
