// Railgun, rocket launcher and shaft; rocket flight; explosions, splash damage,
// knock-back, armour, pain and quad. Runs on the server only (never while
// predicting), but in the same single-precision arithmetic as the rest of the step.

#include <algorithm>
#include <cmath>

#include "game/GameLogic.h"
#include "world/Primitives.h"
#include "world/World.h"

namespace zk::gamelogic {

namespace {

// Dot product of two 3-vectors. splash passes the same vector twice to get a squared distance, and
// move_rocket does the same to get a squared speed.
float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// One unit of ammunition is taken when there is any; a shot without is weak.
bool take_ammo(int16_t& ammo) {
  // A zero or negative count is left as it is, so this never pushes ammo below what it held. The
  // returned flag becomes the shot's strong bit.
  if (ammo > 0) {
    --ammo;
    return true;
  }
  return false;
}

// Strong shots deal the configured amount unchanged. Weak ones go through divide_damage with the
// rule's divisor, and the result is saturated back into int16 range.
int16_t shot_damage(int16_t amount, bool strong, float weak_divisor) {
  if (strong) return amount;
  return saturate_i16(divide_damage(amount, weak_divisor));
}

// Does the segment start + dir*t, 0 < t < limit, meet slot j, a living player
// other than the owner? h.t is where it first does.
bool meets_player(const GameState& gs, int j, int owner, const float start[3], const float dir[3], float limit,
                  Hit& h) {
  // The owner is excluded because every shot starts at the shooter's own position, inside his own
  // sphere. Dead and non-player slots are rejected before their player fields are read.
  if (j == owner || !gs.is_living_player(j)) return false;
  const PlayerEntity& v = gs.ents[j].player;
  // Each player is a sphere of rules.player_radius around his position. sweep_point_sphere decides
  // the hit and fills h, bounded by limit.
  const Sphere s{v.pos[0], v.pos[1], v.pos[2], static_cast<float>(gs.rules.player_radius)};
  return sweep_point_sphere(s, start, dir, h, limit);
}

// Every player the segment meets is hit: the shot passes through players.
void hitscan(GameState& gs, int owner, const float start[3], const float dir[3], float length,
             int16_t amount, uint16_t cause, EventQueue* events) {
  // Unlike move_rocket, this picks no nearest target. Every slot that the segment meets before
  // length is damaged, in slot order, each with the full amount and pushed along the shot
  // direction.
  for (int j = 0; j < kMaxPlayers; ++j) {
    Hit h;
    if (!meets_player(gs, j, owner, start, dir, length, h)) continue;
    Damage d;
    d.amount = amount;
    d.cause = cause;
    for (int k = 0; k < 3; ++k) d.dir[k] = dir[k];
    damage_with_knockback(gs, owner, j, d, events);
  }
}

// end and length of a beam or trail: the world hit along dir within range, or
// the fallback when nothing was hit.
void trace_shot(const World& world, const float start[3], const float dir[3], float range,
                float end[3], float& length, bool miss_reaches_range) {
  Hit h;
  // The trace parameter h.t becomes length, which hitscan then uses as its limit. Players beyond
  // the point where the world is hit are therefore not reached.
  if (world.traceSegment(start, dir, h, range)) {
    for (int k = 0; k < 3; ++k) end[k] = h.point[k];
    length = h.t;
  } else if (miss_reaches_range) {
    for (int k = 0; k < 3; ++k) end[k] = start[k] + dir[k] * range;
    length = range;
  } else {
    // This case applies only when nothing is hit and miss_reaches_range is false. For the rail it
    // gives hitscan a length of zero.
    end[0] = end[1] = end[2] = 0;
    length = 0;
  }
}

void fire_rail(GameState& gs, const World& world, int player, const float start[3], const float F[3],
               EventQueue* events) {
  const int owner = PlayerIndex(player);
  const uint32_t now = gs.game_time;
  PlayerEntity& p = gs.ents[player].player;
  // Ammo is taken before the slot check. A shot with no free entity slot still spends a slug and
  // still sets next_fire, but it leaves no trail and damages nobody.
  const bool strong = take_ammo(p.slugs);
  if (std::optional<int> slot = first_free_slot(gs)) {
    RailTrailEntity& r = gs.ents[*slot].rail_trail;
    r.type = EntityType::rail_trail;
    r.reserved = 0;
    for (int k = 0; k < 3; ++k) {
      r.pos[k] = start[k];
      r.vel[k] = F[k];
    }
    // The rail passes false for miss_reaches_range, so the trail and the damage both end at the
    // first world hit within 100000.
    trace_shot(world, start, F, 100000.0f, r.end, r.length, false);
    // Times are uint32_t sums that wrap modulo 2^32 together with game_time.
    r.expire_time = now + static_cast<uint32_t>(static_cast<int32_t>(gs.rules.rail_trail_time));
    r.owner = owner;
    r.create_time = now;
    r.strong = strong ? 1 : 0;
    const float length = r.length;
    hitscan(gs, owner, start, F, length, shot_damage(gs.rules.rail_damage, strong, gs.rules.weak_divisor),
            cause_rail, events);
    // The effect is placed at the shooter's position and velocity, not along the trail, and is
    // tagged with his slot number.
    make_effect(gs, p.pos, p.vel, effect_code::rail, static_cast<uint32_t>(player));
  }
  // next_fire is set whether or not a trail was spawned, so the fire period holds even when the
  // entity table is full.
  p.next_fire = static_cast<int32_t>(now + static_cast<uint32_t>(static_cast<int32_t>(gs.rules.rail_period)));
}

void fire_rocket(GameState& gs, int player, const float start[3], const float F[3]) {
  const uint32_t now = gs.game_time;
  PlayerEntity& p = gs.ents[player].player;
  const bool strong = take_ammo(p.rockets);
  if (std::optional<int> slot = first_free_slot(gs)) {
    RocketEntity& r = gs.ents[*slot].rocket;
    r.type = EntityType::rocket;
    r.reserved = 0;
    // Velocity is the aim direction scaled by rocket_speed. move_rocket advances pos by vel times
    // dt/1000 each step.
    const float speed = static_cast<float>(gs.rules.rocket_speed);
    for (int k = 0; k < 3; ++k) {
      r.pos[k] = start[k];
      r.vel[k] = F[k] * speed;
    }
    r.owner = player;
    r.strong = strong ? 1 : 0;
    r.create_time = now;
    // A rocket that never meets anything gets a fixed lifetime of 10000 game-time units.
    r.expire_time = now + 10000u;
    const float vel[3] = {r.vel[0], r.vel[1], r.vel[2]};
    make_effect(gs, p.pos, vel, effect_code::rocket_launch, static_cast<uint32_t>(player));
  }
  p.next_fire = static_cast<int32_t>(now + static_cast<uint32_t>(static_cast<int32_t>(gs.rules.rocket_period)));
}

void fire_shaft(GameState& gs, const World& world, int player, const float start[3], const float F[3],
                EventQueue* events) {
  const uint32_t now = gs.game_time;
  const Rules& rules = gs.rules;
  PlayerEntity& p = gs.ents[player].player;
  const bool strong = take_ammo(p.cells);
  const float range = static_cast<float>(rules.shaft_range);
  // The lifetime is two fire periods. A beam that is re-aimed once per period therefore stays
  // alive between shots.
  const uint32_t lifetime = static_cast<uint32_t>(2 * static_cast<int32_t>(rules.shaft_period));

  // Points a beam along this shot.
  auto aim = [&](ShaftBeamEntity& b) {
    for (int k = 0; k < 3; ++k) {
      b.pos[k] = start[k];
      b.vel[k] = F[k];
    }
    b.strong = strong ? 1 : 0;
    trace_shot(world, start, F, range, b.end, b.length, true);
    b.create_time = now;
    b.expire_time = now + lifetime;
  };

  // beam_slot comes from the state: it is the shooter's beam only when it is a
  // beam slot that he owns (a freed slot may since hold another player's beam).
  const int32_t bs = p.beam_slot;
  // The bounds check comes first, so gs.ents is never indexed with a stale or zero slot number.
  const bool own_beam = bs >= kFirstNonPlayerSlot && bs < kMaxEntities &&
                        gs.ents[bs].type == EntityType::shaft_beam && gs.ents[bs].beam.owner == player;
  if (!own_beam) {
    // This is cleared before looking for a slot. If none is free, beam_slot stays 0 and the
    // hitscan below is skipped.
    p.beam_slot = 0;
    if (std::optional<int> slot = first_free_slot(gs)) {
      ShaftBeamEntity& b = gs.ents[*slot].beam;
      b.type = EntityType::shaft_beam;
      b.reserved = 0;
      b.owner = player;
      aim(b);
      // A new beam has no earlier aim, so its previous ends are set to its current ones and
      // prev_time to 0.
      for (int k = 0; k < 3; ++k) {
        b.prev_start[k] = start[k];
        b.prev_end[k] = b.end[k];
      }
      b.prev_time = 0;
      p.beam_slot = *slot;
      // While the beam lives, the shaft effect repeats at most once every 67 game-time units.
      b.next_sound = now + 67u;
      make_effect(gs, p.pos, p.vel, effect_code::shaft, static_cast<uint32_t>(player));
    }
  } else {
    ShaftBeamEntity& b = gs.ents[bs].beam;
    for (int k = 0; k < 3; ++k) {
      // Before re-aiming, the old start, end and creation time are kept in the prev_* fields. The
      // beam then records where it was at the last shot as well as now.
      b.prev_start[k] = b.pos[k];
      b.prev_end[k] = b.end[k];
    }
    b.prev_time = b.create_time;
    aim(b);
    if (is_due(b.next_sound, now)) {
      b.next_sound = now + 67u;
      make_effect(gs, p.pos, p.vel, effect_code::shaft, static_cast<uint32_t>(player));
    }
  }

  // Damage reaches only as far as the beam's traced length, so walls stop it. With no beam slot
  // the shot does no damage but has still cost a cell.
  if (p.beam_slot != 0)
    hitscan(gs, player, start, F, gs.ents[p.beam_slot].beam.length,
            shot_damage(rules.shaft_damage, strong, rules.weak_divisor), cause_shaft, events);
  p.next_fire = static_cast<int32_t>(now + static_cast<uint32_t>(static_cast<int32_t>(rules.shaft_period)));
}

}  // namespace

// Quad triples the amount before scaling. The push is rules.knockback times that amount, saturated
// to int32 range, added to the victim's velocity along d.dir. For example, 100 with quad becomes
// 300, and with knockback 2 the push is 600. Liveness is not checked, and the attacker may be the
// victim.
void apply_knockback(GameState& gs, int attacker, int victim, const Damage& d) noexcept {
  if (!gs.is_player(attacker) || !gs.is_player(victim)) return;
  int64_t a = d.amount;
  if (has_quad(gs, attacker)) a *= 3;
  const float push = static_cast<float>(saturate_i32(static_cast<double>(gs.rules.knockback * a)));
  PlayerEntity& v = gs.ents[victim].player;
  for (int k = 0; k < 3; ++k) v.vel[k] += d.dir[k] * push;
}

// Quad triples the hit first. Hurting oneself adds nothing to damage_dealt.
void damage(GameState& gs, int attacker, int victim, const Damage& d, EventQueue* events) {
  if (!gs.is_player(attacker) || !gs.is_player(victim)) return;
  int32_t a = d.amount;
  if (has_quad(gs, attacker)) a *= 3;
  if (victim != attacker) {
    PlayerEntity& att = gs.ents[attacker].player;
    att.damage_dealt = add_i16(att.damage_dealt, a);
  }
  PlayerEntity& v = gs.ents[victim].player;
  // Armour takes floor(a × armour_absorb) and health the rest. Take a=100 and absorb 0.66: with
  // armour 50, the 66 absorbed exceeds 50, so armour drops to 0 and health loses 50. With armour
  // 200, armour drops to 134 and health loses 34.
  const int32_t absorbed = saturate_i32(std::floor(static_cast<float>(a) * gs.rules.armour_absorb));
  int64_t loss;
  if (v.armour < absorbed) {
    loss = static_cast<int64_t>(a) - v.armour;
    v.armour = 0;
  } else {
    loss = static_cast<int64_t>(a) - absorbed;
    v.armour = static_cast<int16_t>(std::clamp<int64_t>(static_cast<int64_t>(v.armour) - absorbed, -32768, 32767));
  }
  // Computed wide and clamped: a large hit must not wrap round into a heal.
  const int64_t health = static_cast<int64_t>(v.health) - loss;
  v.health = static_cast<int16_t>(std::clamp<int64_t>(health, -32768, 32767));
  // A killing hit calls frag and returns, so it makes no pain effect.
  if (v.health < 1) {
    frag(gs, attacker, victim, d, events);
    return;
  }
  const uint32_t now = gs.game_time;
  // Pain effects are throttled to one per 333 game-time units per victim.
  if (!is_due(v.next_pain, now)) return;
  // The code follows the health left: 76 and up gives pain_100, 51 to 75 gives pain_75, 26 to 50
  // gives pain_50, and 1 to 25 gives pain_25.
  uint32_t code = effect_code::pain_100;
  if (v.health < 26)
    code = effect_code::pain_25;
  else if (v.health < 51)
    code = effect_code::pain_50;
  else if (v.health < 76)
    code = effect_code::pain_75;
  make_effect(gs, v.pos, v.vel, code, static_cast<uint32_t>(victim));
  v.next_pain = static_cast<int32_t>(now + 333u);
}

void damage_with_knockback(GameState& gs, int attacker, int victim, const Damage& d,
                           EventQueue* events) {
  // The push is added before damage runs, so it reaches the victim even on a killing hit.
  apply_knockback(gs, attacker, victim, d);
  damage(gs, attacker, victim, d, events);
}

// At most one weapon fires per call. Rail takes priority over rocket, and rocket over shaft.
// disabled_weapons bits 1, 2 and 4 switch off rail, rocket and shaft, and a disabled weapon's
// button lets the next pressed one fire. Every shot starts at the player's position and points
// along view_forward.
void fire_weapons(GameState& gs, const World& world, int player, const GameInput& in,
                  EventQueue* events) {
  if (!gs.is_player(player)) return;
  float F[3];
  view_forward(in, F);
  const PlayerEntity& p = gs.ents[player].player;
  const float start[3] = {p.pos[0], p.pos[1], p.pos[2]};
  const uint8_t off = gs.rules.disabled_weapons;
  if ((in.buttons & button_rail) && !(off & 1))
    fire_rail(gs, world, player, start, F, events);
  else if ((in.buttons & button_rocket) && !(off & 2))
    fire_rocket(gs, player, start, F);
  else if ((in.buttons & button_shaft) && !(off & 4))
    fire_shaft(gs, world, player, start, F, events);
}

void splash(GameState& gs, const World& world, int owner, bool strong, const float point[3],
            std::optional<int> direct_victim, EventQueue* events) {
  const Rules& rules = gs.rules;
  // make_explosion's result decides whether anything happens at all.
  if (!make_explosion(gs, point, owner, strong)) return;

  // A radius of zero or less reaches nobody (and must not divide by zero).
  if (rules.splash_radius <= 0) return;
  const float radius = static_cast<float>(rules.splash_radius);
  for (int j = 0; j < kMaxPlayers; ++j) {
    if (!gs.is_living_player(j)) continue;
    const PlayerEntity& v = gs.ents[j].player;
    // to_point is used unnormalised with limit 1.0, so the trace covers exactly the segment from
    // the player to the explosion point.
    const float to_point[3] = {point[0] - v.pos[0], point[1] - v.pos[1], point[2] - v.pos[2]};
    const float d = std::sqrt(dot3(to_point, to_point));
    if (d > radius) continue;
    Hit h;
    if (world.traceSegment(v.pos, to_point, h, 1.0f)) continue;  // behind a wall
    const float ratio = d / radius;
    // Damage falls linearly with distance. Take splash_damage 100 and radius 120: at distance 30
    // the ratio is 0.25, giving floor(75) = 75. The owner's share is then divided by
    // self_splash_divisor, and a weak rocket's by weak_divisor.
    int32_t amount = saturate_i32(std::floor(static_cast<double>(rules.splash_damage) * (1.0 - static_cast<double>(ratio))));
    if (j == owner) amount = divide_damage(amount, rules.self_splash_divisor);
    if (!strong) amount = divide_damage(amount, rules.weak_divisor);
    Damage dmg;
    dmg.amount = saturate_i16(amount);
    // The direct victim's splash is recorded with cause_rocket, and everyone else's with
    // cause_splash.
    dmg.cause = (direct_victim && *direct_victim == j) ? cause_rocket : cause_splash;
    // A player exactly at the point gets no direction computed, so dmg.dir keeps its initial
    // value.
    if (d != 0.0f)
      for (int k = 0; k < 3; ++k) dmg.dir[k] = (v.pos[k] - point[k]) / d;
    // With self_splash_damage 0 the owner is only pushed. Every other player is both damaged and
    // pushed.
    if (j == owner && rules.self_splash_damage == 0)
      apply_knockback(gs, owner, j, dmg);
    else
      damage_with_knockback(gs, owner, j, dmg, events);
  }
}

void move_rocket(GameState& gs, const World& world, uint32_t dt, int slot, EventQueue* events) {
  if (!GameState::valid_slot(slot) || gs.ents[slot].type != EntityType::rocket) return;
  RocketEntity& r = gs.ents[slot].rocket;
  const float t = static_cast<float>(dt) / 1000.0f;
  const float pos[3] = {r.pos[0], r.pos[1], r.pos[2]};
  const float vel[3] = {r.vel[0], r.vel[1], r.vel[2]};
  const int owner = r.owner;
  const bool strong = r.strong != 0;

  // limit starts at the whole step and shrinks to the wall, then to each nearer player.
  // meets_player reports only hits below the current limit, so the last player kept is the
  // nearest.
  float limit = t;
  Hit wall;
  const bool hit_wall = world.traceSegment(pos, vel, wall, t);
  if (hit_wall) limit = wall.t;
  // The nearest player before the wall takes the direct hit.
  std::optional<int> direct;
  for (int j = 0; j < kMaxPlayers; ++j) {
    Hit h;
    if (!meets_player(gs, j, owner, pos, vel, limit, h)) continue;
    limit = h.t;
    direct = j;
  }
  // With no contact, the rocket moves its whole step and nothing else changes.
  if (!hit_wall && !direct) {
    for (int k = 0; k < 3; ++k) r.pos[k] = pos[k] + vel[k] * t;
    return;
  }
  // It explodes just short of what it met.
  const float s = 0.99f * limit;
  const float point[3] = {pos[0] + vel[0] * s, pos[1] + vel[1] * s, pos[2] + vel[2] * s};

  if (direct) {
    const Rules& rules = gs.rules;
    int32_t amount;
    // Direct damage is splash_damage scaled by player_radius/splash_radius and rounded up. For
    // example, 100 × 16 / 120 = 13.33 becomes 14. A non-positive radius gives the full
    // splash_damage. If the victim survives, splash below considers him as well.
    if (rules.splash_radius > 0)
      amount = saturate_i32(std::ceil(static_cast<float>(rules.splash_damage) * static_cast<float>(rules.player_radius) /
                                      static_cast<float>(rules.splash_radius)));
    else
      amount = rules.splash_damage;
    if (!strong) amount = divide_damage(amount, rules.weak_divisor);
    Damage d;
    d.amount = saturate_i16(amount);
    d.cause = cause_rocket;
    // The direction is the normalised velocity. A zero velocity leaves d.dir as initialised.
    const float len = std::sqrt(dot3(vel, vel));
    if (len > 0) {
      const float inv = 1.0f / len;
      for (int k = 0; k < 3; ++k) d.dir[k] = vel[k] * inv;
    }
    damage_with_knockback(gs, owner, *direct, d, events);
  }

  // The explosion effect is tagged with the rocket's slot, not the owner's.
  make_effect(gs, point, vel, effect_code::rocket_explosion, static_cast<uint32_t>(slot));
  splash(gs, world, owner, strong, point, direct, events);
  // The rocket is looked up again by slot after splash. Its expire_time is set to the current game
  // time and its position to the explosion point.
  RocketEntity& after = gs.ents[slot].rocket;
  after.expire_time = gs.game_time;
  for (int k = 0; k < 3; ++k) after.pos[k] = point[k];
}

}  // namespace zk::gamelogic
