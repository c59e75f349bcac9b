#pragma once
// The shared, deterministic game logic. Client (prediction) and server step the
// same code and must agree bit for bit: single precision as written, no fused
// multiply-add, no fast-math. The logic keeps no state outside the GameState.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "game/GameState.h"

namespace zk {
class World;
}

namespace zk::gamelogic {

// ---- the state and its slots --------------------------------------------------

// True when slot i (any value) is a player whose quad_until is non-zero and not
// earlier than game_time.
bool has_quad(const GameState& gs, int i) noexcept;

// Colour and size of an item kind for the renderer; unknown kinds and the quad
// yield zero colour and size.
void item_appearance(int kind, float& r, float& g, float& b, float& sx, float& sy, float& sz) noexcept;

// View forward (sin yaw cos pitch, -sin pitch, -cos pitch cos yaw) and view up
// (sin yaw sin pitch, cos pitch, -sin pitch cos yaw) of an input's angles.
void view_forward(const GameInput& in, float out[3]) noexcept;
void view_up(const GameInput& in, float out[3]) noexcept;

// First slot from 8 whose type is none, or none when all 120 are in use.
std::optional<int> first_free_slot(const GameState& gs) noexcept;
// Frees slot i (type := none); an index outside 0..127 is ignored.
void free_slot(GameState& gs, int i) noexcept;

// Makes an effect (type 2) in the first free slot: pos and vel given,
// expire_time = game_time + 1000, create_time = game_time. Returns the slot,
// or none when no slot was free.
std::optional<int> make_effect(GameState& gs, const float pos[3], const float vel[3], uint32_t code,
                               uint32_t subject);
// Makes an explosion (type 6) in the first free slot at pos: owner and strong
// given, lasting 500 ms from game_time. Returns the slot, or none when no slot
// was free.
std::optional<int> make_explosion(GameState& gs, const float pos[3], int owner, bool strong);

// Game times are compared as signed 32-bit differences: true when `at` is not
// later than `now`.
constexpr bool is_due(uint32_t at, uint32_t now) noexcept {
  return static_cast<int32_t>(at - now) <= 0;
}
constexpr bool is_due(int32_t at, uint32_t now) noexcept {
  return is_due(static_cast<uint32_t>(at), now);
}

// Float to integer conversions that saturate (and give 0 for NaN) instead of
// being undefined for values out of range.
int32_t saturate_i32(double v) noexcept;
int16_t saturate_i16(double v) noexcept;
// a + b clamped to the 16-bit range.
int16_t add_i16(int32_t a, int32_t b) noexcept;
// floor(amount / divisor) in single precision, saturated. A divisor that is
// zero, negative or not a number divides nothing (amount is returned).
int32_t divide_damage(int32_t amount, float divisor) noexcept;

// ---- step and player movement ---------------------------------------------------

// One prediction tick for one player slot: view_lock count-down, entity step
// (predicting, no events), motion pass (no events), then game_time += dt.
void predict_step(GameState& gs, const World& world, int player, uint32_t dt);

// Entity step (first pass) of one slot. `events` may be null (no queue).
void step_entity(GameState& gs, const World& world, uint32_t dt, int slot, bool predicting,
                 EventQueue* events);
// Motion pass (second pass) of one slot.
void move_entity(GameState& gs, const World& world, uint32_t dt, int slot, EventQueue* events);

// ---- weapons, projectiles and damage ---------------------------------------------

enum DamageCause : uint16_t {
  cause_rail = 1,
  cause_splash = 2,
  cause_rocket = 3,
  cause_shaft = 4,
  cause_telefrag = 5,
  cause_suicide = 6,
  cause_kill_trigger = 7,
};

struct Damage {
  int16_t amount = 0;
  uint16_t cause = 0;
  float dir[3] = {0, 0, 0};  // direction of the push, zero for none
};

// Only when both slots are players: victim vel += dir * knockback * amount
// (amount tripled under the attacker's quad).
void apply_knockback(GameState& gs, int attacker, int victim, const Damage& d) noexcept;
// Only when both slots are players: armour, health, death (frag), pain.
void damage(GameState& gs, int attacker, int victim, const Damage& d, EventQueue* events);
// apply_knockback, then damage.
void damage_with_knockback(GameState& gs, int attacker, int victim, const Damage& d,
                           EventQueue* events);

// Firing for player `player` with its working input (railgun, rocket launcher,
// shaft: the first held and enabled weapon fires). Called by the entity step when
// not predicting, the kill flag is clear and next_fire has come.
void fire_weapons(GameState& gs, const World& world, int player, const GameInput& in,
                  EventQueue* events);

// Explosion visual at `point` and splash damage around it.
void splash(GameState& gs, const World& world, int owner, bool strong, const float point[3],
            std::optional<int> direct_victim, EventQueue* events);

// Motion pass of a rocket slot.
void move_rocket(GameState& gs, const World& world, uint32_t dt, int slot, EventQueue* events);

// ---- items, triggers, frags and messages (Items.cpp) -----------------------------

void place_items(GameState& gs, const World& world);
void place_triggers(GameState& gs, const World& world);
// Throws Error("GE_ITEMPICKUP called with invalid indices") unless the slots
// hold a player and an item.
void GE_ITEMPICKUP(GameState& gs, int player, int item_slot, EventQueue* events);
void respawn_item(GameState& gs, int item_slot, EventQueue* events);
// True when the scan of further triggers must stop. Throws
// Error("GE_TRIGGER called with invalid indices") unless the slots hold a
// player and a trigger.
bool GE_TRIGGER(GameState& gs, const World& world, int player, int trigger_slot, EventQueue* events);
// Arrival effect and telefrags. Throws Error("teleport called with invalid indices.").
void teleport(GameState& gs, int player, EventQueue* events);
// Death of a victim by an attacker: obituary, frags, death effect.
void frag(GameState& gs, int attacker, int victim, const Damage& d, EventQueue* events);

// ---- server-side rules and bots (Rules.cpp, Bots.cpp) -----------------------------

void world_step(GameState& gs, const World& world, uint32_t dt, EventQueue* events);
void create_player(GameState& gs, const World& world, int i, EventQueue* events);
void destroy_player(GameState& gs, int i);
void spawn(GameState& gs, const World& world, int i, EventQueue* events);
void make_dead(GameState& gs, int i);
void start_map(GameState& gs, const World& world);
void start_round(GameState& gs, const World& world);
void start_match(GameState& gs, const World& world);
void clear_teleported(GameState& gs);
// Returns the new slot, or none when no slot was free.
std::optional<int> spawn_sphere_body(GameState& gs, const World& world, const float pos[3],
                                     const float dir[3], bool flag);
// Motion pass of a sphere-body slot.
void move_sphere_body(GameState& gs, const World& world, uint32_t dt, int slot, EventQueue* events);
// Fills the input of player i. memory: [0] shaft counter, [1] movement counter.
void bot_think(GameState& gs, const World& world, int i, std::array<int, 2>& memory, bool debug,
               float aim_noise);
// Interpolates 16-bit angles (as signed) the shorter way round.
int16_t lerp_angle(int16_t a, int16_t b, double f);

}  // namespace zk::gamelogic
