// The entity step (first pass), the motion pass (second pass) of players, and
// the prediction tick. Everything here must give bit-identical results on the
// client and the server: single precision, operations in the written order.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "game/GameLogic.h"
#include "world/Primitives.h"
#include "world/Trig.h"
#include "world/World.h"

namespace zk::gamelogic {

namespace {

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// vel += w * min(t * accel, max_speed - vel.w) when that difference is positive.
void accelerate(float vel[3], const float w[3], float max_speed, float t, float accel) {
  // diff is how far the speed along w falls short of max_speed. For example, max_speed 320, vel·w
  // 300, t 0.01 and accel 10 give diff 20 and k = min(0.1, 20) = 0.1. Once vel·w reaches max_speed
  // nothing is added, but nothing is removed either.
  float diff = max_speed - dot3(vel, w);
  if (diff > 0) {
    float k = std::min(t * accel, diff);
    for (int i = 0; i < 3; ++i) vel[i] += w[i] * k;
  }
}

// A jump effect is spawned only by the authoritative step; prediction never adds entities to its
// copy of the state.
void jump_effect(GameState& gs, int slot, bool predicting) {
  if (predicting) return;
  const PlayerEntity& p = gs.ents[slot].player;
  make_effect(gs, p.pos, p.vel, effect_code::jump, static_cast<uint32_t>(slot));
}

// First pass for one player. A dead player respawns when due. Otherwise it regenerates, takes its
// view, changes velocity (fly, ground or air), then fires, touches items and triggers, and runs
// the quad timers. Position is left to move_player in the second pass.
void step_player(GameState& gs, const World& world, uint32_t dt, int slot, bool predicting,
                 EventQueue* events) {
  PlayerIndex checked(slot);
  (void)checked;
  const uint32_t now = gs.game_time;
  const Rules& rules = gs.rules;
  PlayerEntity& p = gs.ents[slot].player;

  // A dead player does nothing else this tick, and prediction never respawns it.
  if (p.dead) {
    if (!predicting && is_due(p.respawn_time, now)) spawn(gs, world, slot, events);
    return;
  }

  // The cap is max(current, limit), so regeneration tops up only to 100 health and 50 armour and
  // never cuts a higher value. For example, health 95 with regen 10 gives min(105, 100) = 100, and
  // health 150 gives min(160, 150) = 150.
  if (is_due(p.next_regen, now)) {
    p.health = saturate_i16(std::min<int32_t>(p.health + rules.health_regen, std::max<int32_t>(p.health, 100)));
    p.armour = saturate_i16(std::min<int32_t>(p.armour + rules.armour_regen, std::max<int32_t>(p.armour, 50)));
    // The next regen is due a second after now rather than after the old due time, so a late tick
    // does not catch up.
    p.next_regen = static_cast<int32_t>(now + 1000u);
  }

  GameInput in = gs.inputs[slot];
  // While the low two view_lock bits are nonzero, the stored view overrides the input, so a fresh
  // spawn keeps the spawn's yaw. Spawn sets them to 2, and world_step and predict_step count them
  // down.
  if (p.view_lock & 3) {
    in.pitch = static_cast<int16_t>(p.pitch);
    in.yaw = p.yaw;
  } else {
    p.yaw = in.yaw;
    p.pitch = static_cast<uint16_t>(in.pitch);
  }

  const float t = static_cast<float>(dt) / 1000.0f;
  const float sy = shortTrigF.sin[in.yaw];
  const float cy = shortTrigF.cos[in.yaw];
  // Pitch is signed but the tables take 16-bit indices, so -1 reads entry 65535.
  const uint16_t pitch_index = static_cast<uint16_t>(in.pitch);
  const float sp = shortTrigF.sin[pitch_index];
  const float cp = shortTrigF.cos[pitch_index];
  // At yaw 0 and pitch 0 the view looks along -z, and a positive pitch tilts it toward -y.
  const float F[3] = {sy * cp, -sp, -cp * cy};

  const uint8_t b = in.buttons;
  // r and f are each -1, 0 or 1; pressing both opposite buttons cancels to 0.
  const float r = static_cast<float>(((b & button_right) ? 1 : 0) - ((b & button_left) ? 1 : 0));
  const float f = static_cast<float>(((b & button_forward) ? 1 : 0) - ((b & button_back) ? 1 : 0));
  const bool moving = (b & kMoveButtons) != 0;
  const bool jump = (b & button_jump) != 0;
  float W[3] = {0, 0, 0};
  // The wish direction is horizontal: its y stays 0. Forward alone at yaw 0 gives (0, 0, -1).
  if (moving) {
    W[0] = r * cy + f * sy;
    W[2] = r * sy - f * cy;
  }
  const float max_speed = static_cast<float>(rules.max_speed);
  const float radius = static_cast<float>(rules.player_radius);

  // Flying accelerates along view right, forward and up, with jump as up, and ignores ground. The
  // damping factor is clamped at 0; t 0.016 keeps 96.8% of the speed.
  if (rules.fly) {
    const float u = jump ? 1.0f : 0.0f;
    const float R[3] = {cy, 0, sy};
    const float U[3] = {sy * sp, cp, -sp * cy};
    float W3[3];
    for (int i = 0; i < 3; ++i) W3[i] = r * R[i] + f * F[i] + u * U[i];
    accelerate(p.vel, W3, max_speed, t, rules.accel);
    const float damp = std::max(0.0f, 1.0f - 2.0f * t);
    for (float& v : p.vel) v *= damp;
  } else {
    Sphere s{p.pos[0], p.pos[1], p.pos[2], radius};
    const float down[3] = {0, -1, 0};
    Hit ground;
    // Standing means a sweep of up to 5 units down hits ground with normal y above 0.7, that is, a
    // slope under about 45.6°, while the player is not moving away from it.
    bool standing = world.sweepSphere(s, down, ground, 5.0f) && ground.normal[1] > 0.7f &&
                    dot3(p.vel, ground.normal) <= 0.00001f;
    if (standing) {
      const float* N = ground.normal;
      if (jump && is_due(p.next_jump, now)) {
        // Velocity into the ground is removed before jump_speed is added, so a player moving down
        // a slope still leaves with the full jump.
        float vn = dot3(p.vel, N);
        if (vn < 0)
          for (int i = 0; i < 3; ++i) p.vel[i] -= N[i] * vn;
        p.vel[1] += static_cast<float>(rules.jump_speed);
        // Ground jumps and wall jumps share this 333 ms gate.
        p.next_jump = static_cast<int32_t>(now + 333u);
        jump_effect(gs, slot, predicting);
      } else {
        // Friction applies only on ticks without a jump and is clamped at 0; friction 6 with t
        // 0.01 keeps 94%.
        const float k = std::max(0.0f, 1.0f - t * rules.friction);
        for (float& v : p.vel) v *= k;
      }
      if (moving) accelerate(p.vel, W, max_speed, t, rules.accel);
      // Pull along a slope: the part of "down" that lies in the ground plane.
      const float D[3] = {0, -1, 0};
      // D − N·dn is "down" projected onto the ground plane. On level ground, N = (0,1,0) makes it
      // zero, so standing still gains no speed.
      const float dn = dot3(D, N);
      const float g = static_cast<float>(rules.gravity) * t;
      for (int i = 0; i < 3; ++i) p.vel[i] += (D[i] - N[i] * dn) * g;
    } else {
      // In the air, a jump needs a hit within a quarter radius opposite the wish direction, that
      // is, pushing off a wall.
      if (jump && is_due(p.next_jump, now)) {
        const float back[3] = {-W[0], -W[1], -W[2]};
        Hit wall;
        if (world.sweepSphere(s, back, wall, radius * 0.25f)) {
          p.vel[1] += static_cast<float>(rules.jump_speed);
          p.next_jump = static_cast<int32_t>(now + 333u);
          jump_effect(gs, slot, predicting);
        }
      }
      if (moving) {
        accelerate(p.vel, W, max_speed, t, rules.air_accel);
        const bool fwd = (b & button_forward) != 0;
        const bool bck = (b & button_back) != 0;
        // F[1] < −0.5 means the view pitches more than 30° down. Holding only forward then, or
        // only back while looking as far up, pulls the player down by an extra |F.y|·t·air_accel.
        if ((F[1] < -0.5f && fwd && !bck) || (F[1] > 0.5f && bck && !fwd))
          p.vel[1] -= std::fabs(F[1]) * t * rules.air_accel;
      }
      p.vel[1] -= static_cast<float>(rules.gravity) * t;
    }
  }

  // Suicide and firing change shared state, so prediction skips them.
  if (!predicting) {
    if (in.flags & input_kill) {
      Damage d;
      // The damage equals health plus armour, summed by add_i16.
      d.amount = add_i16(p.health, p.armour);
      d.cause = cause_suicide;
      damage(gs, slot, slot, d, events);
    } else if (is_due(p.next_fire, now)) {
      fire_weapons(gs, world, slot, in, events);
    }
  }

  // Triggers and items. Positions are read afresh: a trigger may have moved the player.
  for (int j = 0; j < kMaxEntities; ++j) {
    Entity& e = gs.ents[j];
    if (e.type == EntityType::item) {
      // Items are picked up only in the authoritative step and only while available.
      if (predicting || !e.item.available) continue;
      Sphere pickup{p.pos[0], p.pos[1], p.pos[2], static_cast<float>(rules.pickup_radius)};
      if (point_in_sphere(pickup, e.item.pos)) GE_ITEMPICKUP(gs, slot, j, events);
    } else if (e.type == EntityType::trigger) {
      if (!is_due(e.trigger.rearm_time, gs.game_time)) continue;
      // The index comes from the state: negative or past the list ends the step.
      const int index = e.trigger.index;
      if (index < 0 || static_cast<size_t>(index) >= world.triggers.size()) return;
      const Surface& volume = world.triggers[static_cast<size_t>(index)].volume;
      Sphere body{p.pos[0], p.pos[1], p.pos[2], radius};
      // A trigger fires on contact with its surface unless the player moves out along its normal.
      // A true result from GE_TRIGGER ends the scan for this tick.
      if (sphere_touches_surface(volume, body) && dot3(p.vel, volume.normal) <= 0) {
        if (GE_TRIGGER(gs, world, slot, j, events)) break;
      }
    }
  }

  // The quad timers run only on the authoritative step.
  if (predicting) return;

  if (p.quad_until != 0 && !is_due(now, static_cast<uint32_t>(p.quad_until))) {
    // quad_until is earlier than now.
    p.quad_until = 0;
    // Expiry returns at once, so no glow is made on the tick the quad ends.
    if (events) events->push_back(GameEvent{slot, true, "Quad has expired.", true});
    return;
  }
  if (p.quad_until != 0 && !is_due(now, static_cast<uint32_t>(p.next_quad_glow))) {
    // next_quad_glow is earlier than now.
    p.next_quad_glow = static_cast<int32_t>(now + 250u);
    make_explosion(gs, p.pos, slot, true);
  }
}

// Second pass: moves the player along its velocity and slides along at most three contacts with
// the world or other living players. It then pushes the player out of the world and stores the
// slid velocity. prev_pos is saved first so it marks this tick's start even when flying or dead.
void move_player(GameState& gs, const World& world, uint32_t dt, int slot) {
  PlayerEntity& p = gs.ents[slot].player;
  const float t = static_cast<float>(dt) / 1000.0f;
  for (int i = 0; i < 3; ++i) p.prev_pos[i] = p.pos[i];

  // Flying skips all collision and comes before the dead check, so a dead flyer still drifts.
  if (gs.rules.fly) {
    for (int i = 0; i < 3; ++i) p.pos[i] += p.vel[i] * t;
    return;
  }
  if (p.dead) return;

  const float radius = static_cast<float>(gs.rules.player_radius);
  const float start_vel[3] = {p.vel[0], p.vel[1], p.vel[2]};
  float v[3] = {p.vel[0], p.vel[1], p.vel[2]};
  float T = t;
  int contacts = 0;
  while (T > 0.00001f) {
    Sphere s{p.pos[0], p.pos[1], p.pos[2], radius};
    float c = FLT_MAX;
    float N[3] = {0, 0, 0};
    Hit h;
    if (world.sweepSphere(s, v, h, T)) {
      c = h.t;
      for (int i = 0; i < 3; ++i) N[i] = h.normal[i];
    }
    for (int j = 0; j < kMaxPlayers; ++j) {
      if (j == slot || !gs.is_living_player(j)) continue;
      const PlayerEntity& o = gs.ents[j].player;
      Sphere other{o.pos[0], o.pos[1], o.pos[2], radius};
      Hit oh;
      // A contact beyond this tick's remaining time is no contact now.
      if (sweep_sphere_sphere(other, s, v, oh, std::min(c, T))) {
        // Backing off 0.00002 stops just short of touching the other player; the max keeps the
        // time at 0 or more.
        c = std::max(0.0f, oh.t - 0.00002f);
        for (int i = 0; i < 3; ++i) N[i] = oh.normal[i];
      }
    }
    if (c == FLT_MAX) {
      for (int i = 0; i < 3; ++i) p.pos[i] += v[i] * T;
      break;
    }
    const float speed = std::sqrt(dot3(v, v));
    // The move stops 1/speed seconds early, one unit short of the contact. For example, speed 400
    // and c 0.01 advance 0.0075 s. Zero speed advances nothing.
    const float advance = speed > 0 ? std::max(0.0f, c - 1.0f / speed) : 0.0f;
    for (int i = 0; i < 3; ++i) p.pos[i] += v[i] * advance;
    const float vn = dot3(v, N);
    // Removing the part of the velocity along the contact normal leaves a slide.
    for (int i = 0; i < 3; ++i) v[i] -= N[i] * vn;
    // Motion stops if the slide drops under 1 unit/s or turns against the tick's starting
    // velocity, so contacts never send the player backwards.
    if (std::sqrt(dot3(v, v)) < 1.0f || dot3(v, start_vel) < 0) {
      v[0] = v[1] = v[2] = 0;
      break;
    }
    if (++contacts == 3) break;
    // The remaining time drops by the full contact time, not the shortened advance. After three
    // contacts any remaining time is dropped.
    T -= c;
  }

  Sphere s{p.pos[0], p.pos[1], p.pos[2], radius};
  world.pushSphereOut(s, 4.0f, 0.99f * radius);
  p.pos[0] = s.x;
  p.pos[1] = s.y;
  p.pos[2] = s.z;
  for (int i = 0; i < 3; ++i) p.vel[i] = v[i];
}

}  // namespace

// This uses the same formula as F in step_player.
void view_forward(const GameInput& in, float out[3]) noexcept {
  const uint16_t pi = static_cast<uint16_t>(in.pitch);
  const float sy = shortTrigF.sin[in.yaw], cy = shortTrigF.cos[in.yaw];
  const float sp = shortTrigF.sin[pi], cp = shortTrigF.cos[pi];
  out[0] = sy * cp;
  out[1] = -sp;
  out[2] = -cp * cy;
}

// This uses the same formula as U in step_player's flying branch.
void view_up(const GameInput& in, float out[3]) noexcept {
  const uint16_t pi = static_cast<uint16_t>(in.pitch);
  const float sy = shortTrigF.sin[in.yaw], cy = shortTrigF.cos[in.yaw];
  const float sp = shortTrigF.sin[pi], cp = shortTrigF.cos[pi];
  out[0] = sy * sp;
  out[1] = cp;
  out[2] = -sp * cy;
}

// Timed entities are freed once their expire_time is due. An unavailable item is freed if it does
// not respawn, and otherwise respawned when due.
void step_entity(GameState& gs, const World& world, uint32_t dt, int slot, bool predicting,
                 EventQueue* events) {
  Entity& e = gs.ent(slot);
  const uint32_t now = gs.game_time;
  switch (e.type) {
    case EntityType::player:
      step_player(gs, world, dt, slot, predicting, events);
      break;
    case EntityType::effect:
      if (is_due(e.effect.expire_time, now)) free_slot(gs, slot);
      break;
    case EntityType::rocket:
      if (is_due(e.rocket.expire_time, now)) free_slot(gs, slot);
      break;
    case EntityType::rail_trail:
      if (is_due(e.rail_trail.expire_time, now)) free_slot(gs, slot);
      break;
    case EntityType::shaft_beam:
      if (is_due(e.beam.expire_time, now)) free_slot(gs, slot);
      break;
    case EntityType::explosion:
      if (is_due(e.explosion.expire_time, now)) free_slot(gs, slot);
      break;
    case EntityType::item:
      if (e.item.available) break;
      if (!e.item.respawns)
        free_slot(gs, slot);
      else if (is_due(e.item.respawn_time, now))
        respawn_item(gs, slot, events);
      break;
    default:
      break;
  }
}

// Only players, rockets and sphere bodies move; every other type stays where it is.
void move_entity(GameState& gs, const World& world, uint32_t dt, int slot, EventQueue* events) {
  Entity& e = gs.ent(slot);
  switch (e.type) {
    case EntityType::player: {
      PlayerIndex checked(slot);
      (void)checked;
      move_player(gs, world, dt, slot);
      break;
    }
    case EntityType::rocket:
      move_rocket(gs, world, dt, slot, events);
      break;
    case EntityType::sphere_body:
      move_sphere_body(gs, world, dt, slot, events);
      break;
    default:
      break;
  }
}

void predict_step(GameState& gs, const World& world, int player, uint32_t dt) {
  Entity& e = gs.ent(player);
  // The low two view_lock bits are counted down here as world_step does, keeping the upper bits.
  // Both passes then run with predicting set and no event queue. game_time is advanced after the
  // passes here, whereas world_step advances it before them.
  if (e.type == EntityType::player && (e.player.view_lock & 3)) {
    const uint8_t vl = e.player.view_lock;
    e.player.view_lock = static_cast<uint8_t>((vl & ~3u) | ((vl & 3u) - 1u));
  }
  step_entity(gs, world, dt, player, true, nullptr);
  move_entity(gs, world, dt, player, nullptr);
  gs.game_time += dt;
}

}  // namespace zk::gamelogic
