#pragma once
// The game state: a fixed-size, pointer-free record of 16,952 bytes that the
// server sends, demos store, and the simulation steps. It is copied, XORed and
// compared as raw bytes, so every offset below is a wire and file format and
// is pinned by a static_assert. Multi-byte values are little-endian.
//
// States arrive from the network and from demo files: any index read out of a
// state (owners, subjects, beam slots, names) must be range-checked before use.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "game/RangedInt.h"

static_assert(std::endian::native == std::endian::little,
              "the game state is stored and sent in host byte order, which must be little-endian");

namespace zk {

// One player's input command: the body of the client's input message and the
// per-player input kept in the state.
struct GameInput {
  uint16_t reserved;   // 0: the client starts with 12; never read by the game logic
  int16_t pitch;       // 2: positive looks down
  uint16_t yaw;        // 4
  uint8_t pad0[2];     // 6
  uint32_t time;       // 8: game time the input was made for
  uint32_t sequence;   // 12: input sequence number
  uint32_t ack;        // 16: game sequence number of the last state received
  uint8_t buttons;     // 20: see Button
  uint8_t flags;       // 21: see InputFlag
  uint8_t pad1[2];     // 22
};

namespace gamelogic {

using PlayerIndex = ranged_int::RangedInt<int, 0, 7>;

constexpr int kMaxPlayers = 8;
constexpr int kMaxEntities = 128;
constexpr int kFirstNonPlayerSlot = 8;
constexpr int kNameSize = 17;

// Bits of GameInput::buttons.
enum Button : uint8_t {
  button_forward = 1u << 0,
  button_back = 1u << 1,
  button_left = 1u << 2,
  button_right = 1u << 3,
  button_jump = 1u << 4,
  button_rail = 1u << 5,
  button_rocket = 1u << 6,
  button_shaft = 1u << 7,
};
constexpr uint8_t kMoveButtons = 0x0f;
constexpr uint8_t kFireButtons = 0xe0;

// Bits of GameInput::flags.
enum InputFlag : uint8_t {
  input_kill = 1u << 0,
  input_ready = 1u << 1,
};

enum class EntityType : uint16_t {
  none = 0,
  player = 1,
  effect = 2,
  rail_trail = 3,
  shaft_beam = 4,
  rocket = 5,
  explosion = 6,
  item = 7,
  trigger = 8,
  spectator = 9,
  sphere_body = 10,
};

// Effect codes. Low 8 bits: sound index. 0x100: heard at the listener when the
// subject is the viewed player. 0x200: follows its subject while it is a player.
namespace effect_code {
constexpr uint32_t rocket_explosion = 0;
constexpr uint32_t death_first = 1;  // 1, 2 or 3
constexpr uint32_t push = 9;
constexpr uint32_t pain_25 = 11;  // health below 26
constexpr uint32_t pain_50 = 12;  // below 51
constexpr uint32_t pain_75 = 13;  // below 76
constexpr uint32_t pain_100 = 14; // otherwise
constexpr uint32_t teleport_out = 17;
constexpr uint32_t item_respawn = 18;
constexpr uint32_t teleport_in = 272;
constexpr uint32_t pickup_ammo = 275;
constexpr uint32_t pickup_armour = 276;
constexpr uint32_t pickup_health = 277;
constexpr uint32_t rail = 772;
constexpr uint32_t rocket_launch = 773;
constexpr uint32_t shaft = 774;
constexpr uint32_t jump = 777;
constexpr uint32_t at_listener = 0x100;
constexpr uint32_t follows_subject = 0x200;
}  // namespace effect_code

enum class ItemKind : uint16_t {
  health = 0,
  rockets = 1,
  slugs = 2,
  cells = 3,
  armour = 4,
  quad = 5,
};

enum class TriggerKind : uint16_t {
  teleport = 0,
  kill = 1,
  push = 2,
};

// Per-type views of one 128-byte entity slot. Each view spans the slot from
// offset 0; bytes a type does not list are kept as they were.

struct PlayerEntity {
  EntityType type;         // 0
  uint16_t reserved;       // 2
  float pos[3];            // 4
  float vel[3];            // 16
  float prev_pos[3];       // 28
  int32_t next_fire;       // 40
  int32_t next_jump;       // 44
  int32_t respawn_time;    // 48
  int32_t next_pain;       // 52
  int32_t next_regen;      // 56
  uint32_t join_time;      // 60
  uint16_t yaw;            // 64
  uint16_t pitch;          // 66
  int16_t health;          // 68
  int16_t armour;          // 70
  int16_t frags;           // 72
  int16_t slugs;           // 74
  int16_t rockets;         // 76
  int16_t cells;           // 78
  int16_t damage_dealt;    // 80
  uint8_t dead;            // 82
  uint8_t teleported;      // 83
  uint8_t view_lock;       // 84: bits 0-1 ticks of ignored view input; bits 2-7 kept
  uint8_t unused0[3];      // 85
  int32_t beam_slot;       // 88: 0 for none
  int32_t quad_until;      // 92: 0 for none
  int32_t next_quad_glow;  // 96
  uint8_t unused1[28];     // 100
};

struct EffectEntity {
  EntityType type;       // 0
  uint16_t reserved;     // 2
  float pos[3];          // 4
  float vel[3];          // 16
  uint32_t expire_time;  // 28
  uint32_t code;         // 32
  uint32_t subject;      // 36: slot index
  uint32_t create_time;  // 40
  uint8_t unused[84];    // 44
};

struct RailTrailEntity {
  EntityType type;       // 0
  uint16_t reserved;     // 2
  float pos[3];          // 4: start
  float vel[3];          // 16: unit direction
  float end[3];          // 28
  uint32_t expire_time;  // 40
  int32_t owner;         // 44
  uint32_t create_time;  // 48
  uint8_t strong;        // 52
  uint8_t unused0[3];    // 53
  float length;          // 56
  uint8_t unused1[68];   // 60
};

struct ShaftBeamEntity {
  EntityType type;       // 0
  uint16_t reserved;     // 2
  float pos[3];          // 4: start
  float vel[3];          // 16: unit direction
  float end[3];          // 28
  uint32_t expire_time;  // 40
  int32_t owner;         // 44
  uint32_t create_time;  // 48: time of the last update
  uint8_t strong;        // 52
  uint8_t unused0[3];    // 53
  float length;          // 56
  float prev_start[3];   // 60
  float prev_end[3];     // 72
  uint32_t prev_time;    // 84: 0 for a new beam
  uint32_t next_sound;   // 88
  uint8_t unused1[36];   // 92
};

struct RocketEntity {
  EntityType type;       // 0
  uint16_t reserved;     // 2
  float pos[3];          // 4
  float vel[3];          // 16
  uint32_t expire_time;  // 28
  int32_t owner;         // 32
  uint32_t create_time;  // 36
  uint8_t strong;        // 40
  uint8_t unused[87];    // 41
};

struct ExplosionEntity {
  EntityType type;       // 0
  uint16_t reserved;     // 2
  float pos[3];          // 4: centre
  uint32_t expire_time;  // 16
  int32_t owner;         // 20
  uint32_t create_time;  // 24
  uint8_t strong;        // 28
  uint8_t unused[99];    // 29
};

struct ItemEntity {
  EntityType type;         // 0
  uint16_t reserved;       // 2
  float pos[3];            // 4
  float amount;            // 16
  int32_t respawn_delay;   // 20: ms
  uint32_t respawn_time;   // 24
  ItemKind kind;           // 28
  uint8_t available;       // 30
  uint8_t respawns;        // 31
  uint8_t unused[96];      // 32
};

struct TriggerEntity {
  EntityType type;       // 0
  uint16_t reserved;     // 2
  TriggerKind kind;      // 4
  int16_t index;         // 6: into the world's trigger list
  uint32_t rearm_time;   // 8
  uint8_t unused[116];   // 12
};

struct SphereBodyEntity {
  EntityType type;     // 0
  uint16_t reserved;   // 2
  float pos[3];        // 4
  float vel[3];        // 16
  float prev_pos[3];   // 28
  float radius;        // 40
  uint8_t flag;        // 44
  uint8_t unused[83];  // 45
};

// Fields shared by the types that move (player, effect, trail, beam, rocket,
// sphere body); explosions and items have pos only, triggers neither.
struct CommonEntity {
  EntityType type;     // 0
  uint16_t reserved;   // 2
  float pos[3];        // 4
  float vel[3];        // 16
  uint8_t unused[100]; // 28
};

// One entity slot. `type` is read directly; the fields are reached through the
// view of the slot's type (e.g. `e.player.health`, `e.item.kind`).
struct Entity {
  union {
    EntityType type;
    CommonEntity common;
    PlayerEntity player;
    EffectEntity effect;
    RailTrailEntity rail_trail;
    ShaftBeamEntity beam;
    RocketEntity rocket;
    ExplosionEntity explosion;
    ItemEntity item;
    TriggerEntity trigger;
    SphereBodyEntity body;
    uint8_t bytes[128];
  };
};

struct PlayerInfo {
  uint16_t ping;             // 0
  char name[kNameSize];      // 2: NUL-terminated (unless the record is damaged)
  uint8_t colour[3];         // 19: team-mates have equal colours
  uint8_t marker_colour[3];  // 22
  uint8_t server_flag;       // 25: set by the server

  // The name up to its NUL, never past the 17 bytes of the field.
  std::string_view name_view() const noexcept;
  // Writes v cut to 16 bytes, NUL-terminated and NUL-padded.
  void set_name(std::string_view v) noexcept;
};

// Rules set by the server.
struct Rules {
  float friction;               // 16800
  float accel;                  // 16804
  float air_accel;              // 16808
  float weak_divisor;           // 16812
  float self_splash_divisor;    // 16816
  float armour_absorb;          // 16820
  int16_t jump_speed;           // 16824
  int16_t max_speed;            // 16826
  int16_t gravity;              // 16828
  uint16_t fly;                 // 16830
  int16_t player_radius;        // 16832
  int16_t rail_damage;          // 16834
  int16_t knockback;            // 16836
  int16_t rocket_speed;         // 16838
  int16_t splash_radius;        // 16840
  int16_t splash_damage;        // 16842
  int16_t spawn_health;         // 16844
  int16_t spawn_slugs;          // 16846
  int16_t spawn_rockets;        // 16848
  int16_t spawn_cells;          // 16850
  int16_t spawn_armour;         // 16852
  int16_t pickup_radius;        // 16854
  int16_t shaft_damage;         // 16856
  int16_t shaft_period;         // 16858
  int16_t rocket_period;        // 16860
  int16_t rail_period;          // 16862
  int16_t rail_trail_time;      // 16864
  int16_t shaft_range;          // 16866
  int16_t health_regen;         // 16868
  int16_t armour_regen;         // 16870
  uint8_t reserved0[6];         // 16872
  int16_t tick_rate;            // 16878
  int16_t body_radius_flagged;  // 16880
  int16_t body_radius;          // 16882
  uint16_t team_play;           // 16884
  uint8_t disabled_items;       // 16886: bit 0 slugs, 1 rockets, 2 cells, 3 armour, 4 health
  uint8_t reserved1;            // 16887
  uint8_t disabled_weapons;     // 16888: bit 0 railgun, 1 rocket launcher, 2 shaft
  uint8_t reserved2;            // 16889
  uint16_t quad_enabled;        // 16890
  uint16_t self_splash_damage;  // 16892
  uint8_t reserved3[22];        // 16894
  uint32_t map_start_time;      // 16916
  uint8_t reserved4[32];        // 16920
};

struct GameState {
  uint32_t game_time;               // 0
  uint32_t game_seq;                // 4: written by the server, never by the game logic
  uint8_t match_phase;              // 8: 0 warm-up, 1 match
  uint8_t reserved0[7];             // 9
  GameInput inputs[kMaxPlayers];    // 16
  Entity ents[kMaxEntities];        // 208
  PlayerInfo players[kMaxPlayers];  // 16592
  Rules rules;                      // 16800

  // Slot i, 0..127. An index outside that range throws Error.
  Entity& ent(int i);
  const Entity& ent(int i) const;
  // True when i is 0..127.
  static constexpr bool valid_slot(long long i) noexcept { return i >= 0 && i < kMaxEntities; }
  // True when i is 0..7 and slot i holds a player (alive or dead).
  bool is_player(long long i) const noexcept {
    return i >= 0 && i < kMaxPlayers && ents[i].type == EntityType::player;
  }
  bool is_living_player(long long i) const noexcept {
    return is_player(i) && ents[i].player.dead == 0;
  }
};

// Failures of the game logic.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what) : std::runtime_error(what) {}
  ~Error() override = default;
};

// A record of the caller's event queue (obituaries, pickup notices).
struct GameEvent {
  int32_t player = 0;     // the player it concerns, 0 for everybody
  bool personal = false;  // meant for `player` alone
  std::string text;
  bool major = false;     // shown prominently
};
using EventQueue = std::deque<GameEvent>;

// Game modes. The game logic itself never reads a mode.
enum class GameMode : uint16_t {
  free_for_all = 0,
  tournament = 1,
  team_deathmatch = 2,
};
// "free for all", "tournament", "team deathmatch"; a mode outside 0..2 (e.g.
// from a damaged state or message) gives "unknown game mode".
const char* game_mode_name(int16_t mode) noexcept;
const char* game_mode_name(GameMode mode) noexcept;
// Reads an unsigned number; above 2 (or not a number) sets failbit and leaves
// `mode` unchanged.
std::istream& operator>>(std::istream& in, GameMode& mode);
// Writes the mode's number.
std::ostream& operator<<(std::ostream& out, GameMode mode);

// ---- layout ----------------------------------------------------------------

#define ZK_PIN(T, field, off) static_assert(offsetof(T, field) == (off), #T "::" #field)

static_assert(std::is_trivially_copyable_v<GameInput> && std::is_standard_layout_v<GameInput>);
static_assert(sizeof(GameInput) == 24);
ZK_PIN(GameInput, reserved, 0);
ZK_PIN(GameInput, pitch, 2);
ZK_PIN(GameInput, yaw, 4);
ZK_PIN(GameInput, time, 8);
ZK_PIN(GameInput, sequence, 12);
ZK_PIN(GameInput, ack, 16);
ZK_PIN(GameInput, buttons, 20);
ZK_PIN(GameInput, flags, 21);

static_assert(sizeof(Entity) == 128);
static_assert(std::is_trivially_copyable_v<Entity> && std::is_standard_layout_v<Entity>);
static_assert(sizeof(PlayerEntity) == 128 && sizeof(EffectEntity) == 128 &&
              sizeof(RailTrailEntity) == 128 && sizeof(ShaftBeamEntity) == 128 &&
              sizeof(RocketEntity) == 128 && sizeof(ExplosionEntity) == 128 &&
              sizeof(ItemEntity) == 128 && sizeof(TriggerEntity) == 128 &&
              sizeof(SphereBodyEntity) == 128 && sizeof(CommonEntity) == 128);
ZK_PIN(Entity, type, 0);
ZK_PIN(CommonEntity, pos, 4);
ZK_PIN(CommonEntity, vel, 16);

ZK_PIN(PlayerEntity, pos, 4);
ZK_PIN(PlayerEntity, vel, 16);
ZK_PIN(PlayerEntity, prev_pos, 28);
ZK_PIN(PlayerEntity, next_fire, 40);
ZK_PIN(PlayerEntity, next_jump, 44);
ZK_PIN(PlayerEntity, respawn_time, 48);
ZK_PIN(PlayerEntity, next_pain, 52);
ZK_PIN(PlayerEntity, next_regen, 56);
ZK_PIN(PlayerEntity, join_time, 60);
ZK_PIN(PlayerEntity, yaw, 64);
ZK_PIN(PlayerEntity, pitch, 66);
ZK_PIN(PlayerEntity, health, 68);
ZK_PIN(PlayerEntity, armour, 70);
ZK_PIN(PlayerEntity, frags, 72);
ZK_PIN(PlayerEntity, slugs, 74);
ZK_PIN(PlayerEntity, rockets, 76);
ZK_PIN(PlayerEntity, cells, 78);
ZK_PIN(PlayerEntity, damage_dealt, 80);
ZK_PIN(PlayerEntity, dead, 82);
ZK_PIN(PlayerEntity, teleported, 83);
ZK_PIN(PlayerEntity, view_lock, 84);
ZK_PIN(PlayerEntity, beam_slot, 88);
ZK_PIN(PlayerEntity, quad_until, 92);
ZK_PIN(PlayerEntity, next_quad_glow, 96);

ZK_PIN(EffectEntity, pos, 4);
ZK_PIN(EffectEntity, vel, 16);
ZK_PIN(EffectEntity, expire_time, 28);
ZK_PIN(EffectEntity, code, 32);
ZK_PIN(EffectEntity, subject, 36);
ZK_PIN(EffectEntity, create_time, 40);

ZK_PIN(RailTrailEntity, pos, 4);
ZK_PIN(RailTrailEntity, vel, 16);
ZK_PIN(RailTrailEntity, end, 28);
ZK_PIN(RailTrailEntity, expire_time, 40);
ZK_PIN(RailTrailEntity, owner, 44);
ZK_PIN(RailTrailEntity, create_time, 48);
ZK_PIN(RailTrailEntity, strong, 52);
ZK_PIN(RailTrailEntity, length, 56);

ZK_PIN(ShaftBeamEntity, pos, 4);
ZK_PIN(ShaftBeamEntity, vel, 16);
ZK_PIN(ShaftBeamEntity, end, 28);
ZK_PIN(ShaftBeamEntity, expire_time, 40);
ZK_PIN(ShaftBeamEntity, owner, 44);
ZK_PIN(ShaftBeamEntity, create_time, 48);
ZK_PIN(ShaftBeamEntity, strong, 52);
ZK_PIN(ShaftBeamEntity, length, 56);
ZK_PIN(ShaftBeamEntity, prev_start, 60);
ZK_PIN(ShaftBeamEntity, prev_end, 72);
ZK_PIN(ShaftBeamEntity, prev_time, 84);
ZK_PIN(ShaftBeamEntity, next_sound, 88);

ZK_PIN(RocketEntity, pos, 4);
ZK_PIN(RocketEntity, vel, 16);
ZK_PIN(RocketEntity, expire_time, 28);
ZK_PIN(RocketEntity, owner, 32);
ZK_PIN(RocketEntity, create_time, 36);
ZK_PIN(RocketEntity, strong, 40);

ZK_PIN(ExplosionEntity, pos, 4);
ZK_PIN(ExplosionEntity, expire_time, 16);
ZK_PIN(ExplosionEntity, owner, 20);
ZK_PIN(ExplosionEntity, create_time, 24);
ZK_PIN(ExplosionEntity, strong, 28);

ZK_PIN(ItemEntity, pos, 4);
ZK_PIN(ItemEntity, amount, 16);
ZK_PIN(ItemEntity, respawn_delay, 20);
ZK_PIN(ItemEntity, respawn_time, 24);
ZK_PIN(ItemEntity, kind, 28);
ZK_PIN(ItemEntity, available, 30);
ZK_PIN(ItemEntity, respawns, 31);

ZK_PIN(TriggerEntity, kind, 4);
ZK_PIN(TriggerEntity, index, 6);
ZK_PIN(TriggerEntity, rearm_time, 8);

ZK_PIN(SphereBodyEntity, pos, 4);
ZK_PIN(SphereBodyEntity, vel, 16);
ZK_PIN(SphereBodyEntity, prev_pos, 28);
ZK_PIN(SphereBodyEntity, radius, 40);
ZK_PIN(SphereBodyEntity, flag, 44);

static_assert(sizeof(PlayerInfo) == 26);
static_assert(std::is_trivially_copyable_v<PlayerInfo> && std::is_standard_layout_v<PlayerInfo>);
ZK_PIN(PlayerInfo, ping, 0);
ZK_PIN(PlayerInfo, name, 2);
ZK_PIN(PlayerInfo, colour, 19);
ZK_PIN(PlayerInfo, marker_colour, 22);
ZK_PIN(PlayerInfo, server_flag, 25);

static_assert(sizeof(Rules) == 152);
#define ZK_PIN_RULE(field, off) static_assert(offsetof(Rules, field) == (off) - 16800, "Rules::" #field)
ZK_PIN_RULE(friction, 16800);
ZK_PIN_RULE(accel, 16804);
ZK_PIN_RULE(air_accel, 16808);
ZK_PIN_RULE(weak_divisor, 16812);
ZK_PIN_RULE(self_splash_divisor, 16816);
ZK_PIN_RULE(armour_absorb, 16820);
ZK_PIN_RULE(jump_speed, 16824);
ZK_PIN_RULE(max_speed, 16826);
ZK_PIN_RULE(gravity, 16828);
ZK_PIN_RULE(fly, 16830);
ZK_PIN_RULE(player_radius, 16832);
ZK_PIN_RULE(rail_damage, 16834);
ZK_PIN_RULE(knockback, 16836);
ZK_PIN_RULE(rocket_speed, 16838);
ZK_PIN_RULE(splash_radius, 16840);
ZK_PIN_RULE(splash_damage, 16842);
ZK_PIN_RULE(spawn_health, 16844);
ZK_PIN_RULE(spawn_slugs, 16846);
ZK_PIN_RULE(spawn_rockets, 16848);
ZK_PIN_RULE(spawn_cells, 16850);
ZK_PIN_RULE(spawn_armour, 16852);
ZK_PIN_RULE(pickup_radius, 16854);
ZK_PIN_RULE(shaft_damage, 16856);
ZK_PIN_RULE(shaft_period, 16858);
ZK_PIN_RULE(rocket_period, 16860);
ZK_PIN_RULE(rail_period, 16862);
ZK_PIN_RULE(rail_trail_time, 16864);
ZK_PIN_RULE(shaft_range, 16866);
ZK_PIN_RULE(health_regen, 16868);
ZK_PIN_RULE(armour_regen, 16870);
ZK_PIN_RULE(tick_rate, 16878);
ZK_PIN_RULE(body_radius_flagged, 16880);
ZK_PIN_RULE(body_radius, 16882);
ZK_PIN_RULE(team_play, 16884);
ZK_PIN_RULE(disabled_items, 16886);
ZK_PIN_RULE(disabled_weapons, 16888);
ZK_PIN_RULE(quad_enabled, 16890);
ZK_PIN_RULE(self_splash_damage, 16892);
ZK_PIN_RULE(map_start_time, 16916);
#undef ZK_PIN_RULE

static_assert(sizeof(GameState) == 16952);
static_assert(std::is_trivially_copyable_v<GameState> && std::is_standard_layout_v<GameState>);
ZK_PIN(GameState, game_time, 0);
ZK_PIN(GameState, game_seq, 4);
ZK_PIN(GameState, match_phase, 8);
ZK_PIN(GameState, inputs, 16);
ZK_PIN(GameState, ents, 208);
ZK_PIN(GameState, players, 16592);
ZK_PIN(GameState, rules, 16800);

#undef ZK_PIN

}  // namespace gamelogic

using gamelogic::EntityType;
using gamelogic::GameState;

}  // namespace zk
