// Items, triggers, frags and the event texts. Pickups, item respawns, frags
// and every event run only on the authoritative side; trigger actions also run
// while the client predicts.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "game/GameLogic.h"
#include "game/ItemsInternal.h"
#include "world/Primitives.h"
#include "world/World.h"

namespace zk::gamelogic {

namespace {

// The later of two game times (compared as signed differences, see is_due).
uint32_t later_of(uint32_t a, uint32_t b) noexcept { return is_due(b, a) ? a : b; }

// The obituary line for a death by `cause`; `attacker_is_victim` selects the
// suicide line whatever the cause.
std::string obituary_text(uint16_t cause, bool attacker_is_victim, std::string_view attacker,
                          std::string_view victim) {
  const std::string A(attacker), V(victim);
  // The suicide line takes precedence over every cause.
  if (attacker_is_victim) return "'" + V + "' just couldn't take it anymore.";
  switch (cause) {
    case cause_rail:
      return "'" + A + "' railed '" + V + "' until he died from getting railed too much.";
    case cause_splash:
      return "'" + A + "' totally devastated poor '" + V + "' with his skillful rocket spam.";
    case cause_rocket:
      return "'" + A + "' fed '" + V + "' a face-full of rocket loving.";
    case cause_shaft:
      return "'" + A + "' lightning gunned '" + V + "' with his shaft.";
    case cause_telefrag:
      return "'" + A + "' telefragged '" + V + "'.  And '" + V + "' was like, 'OMG!'";
    default:
      // Causes without their own line get this generic one.
      return "'" + A + "' killed '" + V + "'.";
  }
}

// The bit of disabled_items that suppresses an item kind, or 0 for the quad
// (suppressed by quad_enabled instead) and unknown kinds.
uint8_t disabled_item_bit(ItemKind kind) noexcept {
  // The bit order follows the disabled_items field, not the ItemKind numbering.
  switch (kind) {
    case ItemKind::slugs: return 1u << 0;
    case ItemKind::rockets: return 1u << 1;
    case ItemKind::cells: return 1u << 2;
    case ItemKind::armour: return 1u << 3;
    case ItemKind::health: return 1u << 4;
    default: return 0;
  }
}

constexpr float kZero[3] = {0.0f, 0.0f, 0.0f};
// The quad first appears 30 s after placement.
constexpr uint32_t kQuadFirstDelay = 30000;
// A dead player respawns 1000 ms after dying.
constexpr uint32_t kRespawnDelay = 1000;
// Triggers wait 100 ms before acting again after a push or near a teleport destination.
constexpr uint32_t kTriggerRearm = 100;
constexpr int kHealthCap = 200;
constexpr int kArmourCap = 200;

bool item_kind_from_name(const std::string& name, ItemKind& kind) {
  static const struct {
    const char* name;
    ItemKind kind;
  } names[] = {
      {"item_health", ItemKind::health},     {"item_ammo_rockets", ItemKind::rockets},
      {"item_ammo_slugs", ItemKind::slugs},  {"item_ammo_cells", ItemKind::cells},
      {"item_armor", ItemKind::armour},      {"item_quad", ItemKind::quad},
  };
  // Names must match exactly; no match leaves kind untouched and returns false.
  for (const auto& n : names)
    if (name == n.name) {
      kind = n.kind;
      return true;
    }
  return false;
}

bool trigger_kind_from_name(const std::string& name, TriggerKind& kind) {
  if (name == "trigger_teleport") kind = TriggerKind::teleport;
  else if (name == "trigger_kill") kind = TriggerKind::kill;
  else if (name == "trigger_push") kind = TriggerKind::push;
  else return false;
  return true;
}

bool is_item(const GameState& gs, int slot) {
  return GameState::valid_slot(slot) && gs.ents[slot].type == EntityType::item;
}

bool is_trigger(const GameState& gs, int slot) {
  return GameState::valid_slot(slot) && gs.ents[slot].type == EntityType::trigger;
}

// The world trigger a trigger slot refers to, or null when its index (read
// from the state, so not to be trusted) lies outside the world's list.
const World::Trigger* world_trigger(const World& world, const TriggerEntity& t) {
  // The negative check comes first so the conversion to size_t cannot turn a negative index into a
  // huge one.
  if (t.index < 0 || static_cast<size_t>(t.index) >= world.triggers.size()) return nullptr;
  return &world.triggers[static_cast<size_t>(t.index)];
}

// health + armour as a damage that kills outright, without wrapping the
// 16-bit amount into a negative (healing) one.
int16_t lethal_amount(const PlayerEntity& p) { return add_i16(p.health, p.armour); }

// Adds a pickup amount to a 16-bit stock, at most up to `cap` (no cap: the
// 16-bit range).
int16_t add_capped(int16_t stock, int32_t n, int cap) {
  // Health 180 plus 50 gives 230, which is cut to 200; without a cap only the 16-bit saturation
  // applies.
  int16_t sum = add_i16(stock, n);
  return sum > cap ? static_cast<int16_t>(cap) : sum;
}

void push_event(EventQueue* events, int32_t player, bool personal, std::string text, bool major) {
  // A null queue drops the event, so callers that keep no events can pass nullptr.
  if (!events) return;
  GameEvent e;
  e.player = player;
  e.personal = personal;
  e.text = std::move(text);
  e.major = major;
  events->push_back(std::move(e));
}

}  // namespace

void place_items(GameState& gs, const World& world) {
  for (const World::Item& rec : world.items) {
    ItemKind kind;
    // Unknown names are logged and skipped; when slots run out, remaining items are dropped
    // without a message.
    if (!item_kind_from_name(rec.name, kind)) {
      std::cerr << "unknown item '" << rec.name << "'." << std::endl;
      continue;
    }
    // The quad is governed by quad_enabled, the other kinds by their disabled_items bit.
    if (kind == ItemKind::quad ? gs.rules.quad_enabled == 0
                               : (gs.rules.disabled_items & disabled_item_bit(kind)) != 0)
      continue;
    std::optional<int> slot = first_free_slot(gs);
    if (!slot) continue;
    ItemEntity& it = gs.ents[*slot].item;
    it.type = EntityType::item;
    it.reserved = 0;
    it.pos[0] = rec.x;
    it.pos[1] = rec.y;
    it.pos[2] = rec.z;
    it.amount = rec.val;
    // A delay beyond the signed range would read as already past.
    it.respawn_delay = rec.rt > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
                           ? std::numeric_limits<int32_t>::max()
                           : static_cast<int32_t>(rec.rt);
    it.kind = kind;
    it.respawns = 1;
    // The quad starts unavailable with its respawn 30 s ahead; other items are available at once
    // with respawn_time 0.
    if (kind == ItemKind::quad) {
      it.available = 0;
      it.respawn_time = gs.game_time + kQuadFirstDelay;
    } else {
      it.available = 1;
      it.respawn_time = 0;
    }
  }
}

void place_triggers(GameState& gs, const World& world) {
  // The slot keeps the index in 16 bits; later records cannot be referred to.
  const size_t count = std::min<size_t>(world.triggers.size(), std::numeric_limits<int16_t>::max() + 1u);
  // The stored index is the record's position in the world list, so skipped records leave gaps and
  // world_trigger still finds the right record.
  for (size_t i = 0; i < count; ++i) {
    const World::Trigger& rec = world.triggers[i];
    TriggerKind kind;
    if (!trigger_kind_from_name(rec.name, kind)) {
      std::cerr << "unknown trigger '" << rec.name << "'." << std::endl;
      continue;
    }
    std::optional<int> slot = first_free_slot(gs);
    if (!slot) continue;
    TriggerEntity& t = gs.ents[*slot].trigger;
    t.type = EntityType::trigger;
    t.reserved = 0;
    t.kind = kind;
    // i is below 32768 here, so the cast keeps its value.
    t.index = static_cast<int16_t>(i);
    t.rearm_time = 0;
  }
}

void GE_ITEMPICKUP(GameState& gs, int player, int item_slot, EventQueue* events) {
  // Wrong indices throw Error rather than being ignored.
  if (!gs.is_player(player) || !is_item(gs, item_slot))
    throw Error("GE_ITEMPICKUP called with invalid indices");
  PlayerEntity& p = gs.ents[player].player;
  ItemEntity& it = gs.ents[item_slot].item;
  // The float amount is floored and saturated; NaN gives 0.
  const int32_t n = saturate_i32(std::floor(it.amount));

  uint32_t code;
  switch (it.kind) {
    case ItemKind::health:
      // Health above 200 leaves the item in place with no effect; at exactly 200 the item is still
      // taken for no gain.
      if (p.health > kHealthCap) return;
      p.health = add_capped(p.health, n, kHealthCap);
      code = effect_code::pickup_health;
      break;
    case ItemKind::rockets:
      // Ammo has no cap beyond the 16-bit limit.
      p.rockets = add_i16(p.rockets, n);
      code = effect_code::pickup_ammo;
      break;
    case ItemKind::slugs:
      p.slugs = add_i16(p.slugs, n);
      code = effect_code::pickup_ammo;
      break;
    case ItemKind::cells:
      p.cells = add_i16(p.cells, n);
      code = effect_code::pickup_ammo;
      break;
    case ItemKind::armour:
      if (p.armour > kArmourCap) return;
      p.armour = add_capped(p.armour, n, kArmourCap);
      code = effect_code::pickup_armour;
      break;
    case ItemKind::quad: {
      // The quad lasts n ms from now; amount 30000 at time 100000 gives quad_until 130000.
      p.quad_until = static_cast<int32_t>(gs.game_time + static_cast<uint32_t>(n));
      p.next_quad_glow = 0;
      const std::string name(gs.players[player].name_view());
      push_event(events, 0, false, "'" + name + "' has the QUAD DAMAGE!", false);
      push_event(events, player, true, "QUAD DAMAGE!", true);
      // The quad uses the ammo pickup sound.
      code = effect_code::pickup_ammo;
      break;
    }
    default:
      // An unknown kind, e.g. from a damaged state, leaves the item untouched.
      return;
  }

  it.available = 0;
  // Without respawns the item stays unavailable and keeps its old respawn_time.
  if (it.respawns) it.respawn_time = gs.game_time + static_cast<uint32_t>(it.respawn_delay);
  const float pos[3] = {it.pos[0], it.pos[1], it.pos[2]};
  // Pickup codes carry the 0x100 bit, and the subject is the player, so the sound is heard at the
  // listener when that player is viewed. With no free slot the effect is simply lost.
  make_effect(gs, pos, kZero, code, static_cast<uint32_t>(player));
}

void respawn_item(GameState& gs, int item_slot, EventQueue* events) {
  // Unlike a pickup, a bad slot is ignored silently.
  if (!is_item(gs, item_slot)) return;
  ItemEntity& it = gs.ents[item_slot].item;
  // respawn_time is neither checked nor reset here; the caller decides when this runs.
  it.available = 1;
  const float pos[3] = {it.pos[0], it.pos[1], it.pos[2]};
  const bool quad = it.kind == ItemKind::quad;
  make_effect(gs, pos, kZero, effect_code::item_respawn, static_cast<uint32_t>(item_slot));
  if (quad) push_event(events, 0, false, "QUAD has respawned!", true);
}

bool GE_TRIGGER(GameState& gs, const World& world, int player, int trigger_slot, EventQueue* events) {
  if (!gs.is_player(player) || !is_trigger(gs, trigger_slot))
    throw Error("GE_TRIGGER called with invalid indices");
  TriggerEntity& t = gs.ents[trigger_slot].trigger;
  const World::Trigger* rec = world_trigger(world, t);
  // A trigger whose index is outside the world's list does nothing and returns true.
  if (!rec) return true;
  PlayerEntity& p = gs.ents[player].player;
  const uint32_t now = gs.game_time;

  switch (t.kind) {
    case TriggerKind::kill: {
      Damage d;
      // health plus armour, saturated, is dealt with the player as both attacker and victim, so
      // frag reports it as a suicide.
      d.amount = lethal_amount(p);
      d.cause = cause_kill_trigger;
      damage(gs, player, player, d, events);
      t.rearm_time = now;
      return true;
    }
    case TriggerKind::push: {
      // A push replaces the velocity outright rather than adding to it.
      p.vel[0] = rec->vx;
      p.vel[1] = rec->vy;
      p.vel[2] = rec->vz;
      const float pos[3] = {p.pos[0], p.pos[1], p.pos[2]};
      const float vel[3] = {p.vel[0], p.vel[1], p.vel[2]};
      make_effect(gs, pos, vel, effect_code::push, static_cast<uint32_t>(player));
      t.rearm_time = now + kTriggerRearm;
      return false;
    }
    case TriggerKind::teleport: {
      const float old_pos[3] = {p.pos[0], p.pos[1], p.pos[2]};
      make_effect(gs, old_pos, kZero, effect_code::teleport_out, static_cast<uint32_t>(trigger_slot));
      // prev_pos is set to the destination as well, so the jump shows no displacement between the
      // previous and current position.
      p.pos[0] = p.prev_pos[0] = rec->px;
      p.pos[1] = p.prev_pos[1] = rec->py;
      p.pos[2] = p.prev_pos[2] = rec->pz;
      p.vel[0] = rec->vx;
      p.vel[1] = rec->vy;
      p.vel[2] = rec->vz;
      p.yaw = static_cast<uint16_t>(rec->yaw);
      p.pitch = static_cast<uint16_t>(rec->pitch);
      p.teleported = 1;
      // The low two bits are set to 2 ticks of ignored view input and the upper bits are kept;
      // 0b10110101 becomes 0b10110110.
      p.view_lock = static_cast<uint8_t>((p.view_lock & ~3u) | 2u);

      // Teleporters around the destination wait a moment, so the player is
      // not sent straight back.
      const Sphere s{p.pos[0], p.pos[1], p.pos[2], static_cast<float>(gs.rules.player_radius)};
      // Every slot is scanned, including this trigger's own.
      for (int k = 0; k < kMaxEntities; ++k) {
        if (gs.ents[k].type != EntityType::trigger) continue;
        TriggerEntity& other = gs.ents[k].trigger;
        if (other.kind != TriggerKind::teleport) continue;
        const World::Trigger* orec = world_trigger(world, other);
        // later_of keeps any longer wait already set.
        if (orec && sphere_touches_surface(orec->volume, s))
          other.rearm_time = later_of(other.rearm_time, now + kTriggerRearm);
      }

      // Telefrags are checked after the move, so distances are measured from the destination.
      teleport(gs, player, events);
      // If the loop above already delayed this trigger, that delay is kept; otherwise it rearms
      // now.
      t.rearm_time = later_of(t.rearm_time, now);
      return true;
    }
    default:
      return false;
  }
}

void teleport(GameState& gs, int player, EventQueue* events) {
  if (!gs.is_player(player)) throw Error("teleport called with invalid indices.");
  {
    const PlayerEntity& p = gs.ents[player].player;
    const float pos[3] = {p.pos[0], p.pos[1], p.pos[2]};
    const float vel[3] = {p.vel[0], p.vel[1], p.vel[2]};
    make_effect(gs, pos, vel, effect_code::teleport_in, static_cast<uint32_t>(player));
  }
  // Two player radii is the distance at which the bodies touch; it is computed in double.
  const double reach = 2.0 * gs.rules.player_radius;
  for (int j = 0; j < kMaxPlayers; ++j) {
    // Self, dead players and non-player slots are skipped.
    if (j == player || !gs.is_living_player(j)) continue;
    const PlayerEntity& p = gs.ents[player].player;
    const PlayerEntity& o = gs.ents[j].player;
    const float dx = o.pos[0] - p.pos[0];
    const float dy = o.pos[1] - p.pos[1];
    const float dz = o.pos[2] - p.pos[2];
    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The comparison is strict, so players exactly 2 radii apart survive.
    if (static_cast<double>(dist) < reach) {
      Damage d;
      d.amount = lethal_amount(o);
      d.cause = cause_telefrag;
      // The teleporting player is the attacker.
      damage(gs, player, j, d, events);
    }
  }
}

void frag(GameState& gs, int attacker, int victim, const Damage& d, EventQueue* events) {
  // A dead attacker still counts, but an already dead victim makes the call do nothing, so a
  // victim cannot be fragged twice.
  if (!gs.is_player(attacker) || !gs.is_living_player(victim)) return;
  PlayerEntity& a = gs.ents[attacker].player;
  PlayerEntity& v = gs.ents[victim].player;
  const bool suicide = attacker == victim;

  // Without a queue there is no obituary and no frag change; only the death below is applied.
  if (events) {
    const std::string_view an = gs.players[attacker].name_view();
    const std::string_view vn = gs.players[victim].name_view();
    push_event(events, 0, false, obituary_text(d.cause, suicide, an, vn), false);

    // Scores change only in match phase, not in warm-up.
    if (gs.match_phase != 0) {
      if (suicide) {
        v.frags = add_i16(v.frags, -1);
      } else {
        const uint8_t* ca = gs.players[attacker].colour;
        const uint8_t* cv = gs.players[victim].colour;
        // Team-mates are players with identical colours under team play, and killing one costs the
        // attacker a frag.
        const bool mates = gs.rules.team_play != 0 && ca[0] == cv[0] && ca[1] == cv[1] && ca[2] == cv[2];
        a.frags = add_i16(a.frags, mates ? -1 : 1);
      }
    }
    if (!suicide) push_event(events, attacker, true, "You fragged " + std::string(vn) + ".", true);
  }

  // The death happens whether or not events are kept.
  detail::die(gs, victim);
}

namespace detail {

void die(GameState& gs, int i) {
  PlayerEntity& p = gs.ents[i].player;
  // rand() % 3 picks death code 1, 2 or 3 from the C library's shared generator.
  const uint32_t code = effect_code::death_first + static_cast<uint32_t>(std::rand() % 3);
  make_effect(gs, p.pos, p.vel, code, static_cast<uint32_t>(i));
  // The respawn time is stored signed, 1000 ms ahead.
  p.respawn_time = static_cast<int32_t>(gs.game_time + kRespawnDelay);
  p.dead = 1;
}

}  // namespace detail

}  // namespace zk::gamelogic
