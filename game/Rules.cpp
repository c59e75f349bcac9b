// Server-side rules: the world step over all slots, joining and leaving,
// spawning, map/round/match starts and sphere bodies. The client never runs
// these (its prediction only steps its own player).

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/GameLogic.h"
#include "game/ItemsInternal.h"
#include "world/Primitives.h"
#include "world/World.h"

namespace zk::gamelogic {

namespace {

constexpr float kBodySpeed = 4000.0f;

// Ping of player record i from its input's time stamp; an input stamped in
// the future (or never) gives 0, a ping beyond 16 bits saturates.
void update_ping(GameState& gs, int i) {
  const uint32_t t = gs.inputs[i].time;
  uint16_t ping = 0;
  if (t != 0 && is_due(t, gs.game_time)) {
    const uint32_t diff = gs.game_time - t;
    ping = diff > 0xffffu ? 0xffffu : static_cast<uint16_t>(diff);
  }
  gs.players[i].ping = ping;
}

// Any other living player within two player radii of p?
bool spawn_blocked(const GameState& gs, int i, const World::Spawn& sp) {
  const double reach = 2.0 * gs.rules.player_radius;
  for (int j = 0; j < kMaxPlayers; ++j) {
    if (j == i || !gs.is_living_player(j)) continue;
    const PlayerEntity& o = gs.ents[j].player;
    const float dx = o.pos[0] - sp.x;
    const float dy = o.pos[1] - sp.y;
    const float dz = o.pos[2] - sp.z;
    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (static_cast<double>(dist) < reach) return true;
  }
  return false;
}

// Index into world.spawns for player i (world.spawns is not empty).
size_t choose_spawn(const GameState& gs, const World& world, int i) {
  const size_t n = world.spawns.size();
  const PlayerEntity& p = gs.ents[i].player;
  if (!p.dead) return static_cast<size_t>(std::rand()) % n;

  // A respawn: prefer points far from the place of death, and never one a
  // living player stands on while there is a choice.
  struct Candidate {
    size_t index;
    float d2;
  };
  // Scratch kept between calls, so a respawn inside the step allocates
  // nothing once the map's spawn count has been seen.
  thread_local std::vector<Candidate> cand;
  cand.clear();
  for (size_t k = 0; k < n; ++k) {
    const World::Spawn& sp = world.spawns[k];
    const float dx = sp.x - p.pos[0];
    const float dy = sp.y - p.pos[1];
    const float dz = sp.z - p.pos[2];
    float d2 = dx * dx + dy * dy + dz * dz;
    if (std::isnan(d2)) d2 = -1.0f;  // keeps the ordering strict for a damaged position
    cand.push_back({k, d2});
  }
  // Farthest first, equal distances in list order (std::sort with the index as
  // tie-break: std::stable_sort would allocate a buffer).
  std::sort(cand.begin(), cand.end(), [](const Candidate& a, const Candidate& b) {
    return a.d2 != b.d2 ? a.d2 > b.d2 : a.index < b.index;
  });

  while (cand.size() > 1) {
    size_t taken = cand.size() - 1;
    for (size_t k = 0; k < cand.size(); ++k)
      if (std::rand() & 1) {
        taken = k;
        break;
      }
    if (!spawn_blocked(gs, i, world.spawns[cand[taken].index])) return cand[taken].index;
    cand.erase(cand.begin() + static_cast<std::ptrdiff_t>(taken));
  }
  return cand.front().index;
}

void clear_non_player_slots(GameState& gs) {
  for (int k = kFirstNonPlayerSlot; k < kMaxEntities; ++k) gs.ents[k].type = EntityType::none;
}

void begin_map(GameState& gs, const World& world) {
  clear_non_player_slots(gs);
  gs.rules.map_start_time = gs.game_time;
  place_items(gs, world);
  place_triggers(gs, world);
}

}  // namespace

void world_step(GameState& gs, const World& world, uint32_t dt, EventQueue* events) {
  gs.game_time += dt;
  for (int i = 0; i < kMaxPlayers; ++i) {
    Entity& e = gs.ents[i];
    if (e.type == EntityType::player) {
      PlayerEntity& p = e.player;
      p.damage_dealt = 0;
      if (p.view_lock & 3u) p.view_lock = static_cast<uint8_t>(p.view_lock - 1);
      if (!(gs.inputs[i].buttons & button_shaft)) p.beam_slot = 0;
      update_ping(gs, i);
    } else if (e.type == EntityType::spectator) {
      update_ping(gs, i);
    }
  }
  for (int k = 0; k < kMaxEntities; ++k) step_entity(gs, world, dt, k, false, events);
  for (int k = 0; k < kMaxEntities; ++k) move_entity(gs, world, dt, k, events);
}

void create_player(GameState& gs, const World& world, int i, EventQueue* events) {
  // Every check comes before the first change, so a refused join leaves the
  // state as it was.
  if (i < 0 || i >= kMaxPlayers) throw Error("can't create player: game is full");
  if (gs.ents[i].type == EntityType::player)
    throw Error("can't create player: Entity " + std::to_string(i) + " already exists");
  if (world.spawns.empty())
    throw Error("can't spawn player " + std::to_string(i) + ": map contains no spawns");

  PlayerEntity& p = gs.ents[i].player;
  p.type = EntityType::player;
  p.reserved = 0;
  p.frags = 0;
  p.join_time = gs.game_time;
  std::memset(&gs.inputs[i], 0, sizeof gs.inputs[i]);
  gs.inputs[i].time = gs.game_time;
  spawn(gs, world, i, events);
}

void destroy_player(GameState& gs, int i) {
  if (i < 0 || i >= kMaxPlayers || gs.ents[i].type == EntityType::none)
    throw Error("can't destroy player: Entity " + std::to_string(i) + " is not a player");
  gs.ents[i].type = EntityType::none;
  std::memset(&gs.inputs[i], 0, sizeof gs.inputs[i]);
  std::memset(&gs.players[i], 0, sizeof gs.players[i]);
}

void spawn(GameState& gs, const World& world, int i, EventQueue* events) {
  if (!gs.is_player(i))
    throw Error("can't spawn player " + std::to_string(i) + ": player does not exist");
  if (world.spawns.empty())
    throw Error("can't spawn player " + std::to_string(i) + ": map contains no spawns");

  const World::Spawn& sp = world.spawns[choose_spawn(gs, world, i)];
  const Rules& r = gs.rules;
  PlayerEntity& p = gs.ents[i].player;
  p.pos[0] = p.prev_pos[0] = sp.x;
  p.pos[1] = p.prev_pos[1] = sp.y;
  p.pos[2] = p.prev_pos[2] = sp.z;
  p.vel[0] = p.vel[1] = p.vel[2] = 0.0f;
  p.yaw = static_cast<uint16_t>(sp.yaw);
  p.pitch = 0;
  p.health = r.spawn_health;
  p.armour = r.spawn_armour;
  p.slugs = r.spawn_slugs;
  p.rockets = r.spawn_rockets;
  p.cells = r.spawn_cells;
  p.damage_dealt = 0;
  p.dead = 0;
  p.teleported = 1;
  p.view_lock = static_cast<uint8_t>((p.view_lock & ~3u) | 2u);
  p.beam_slot = 0;
  p.quad_until = 0;
  p.next_quad_glow = 0;
  const int32_t now = static_cast<int32_t>(gs.game_time);
  p.next_fire = p.next_jump = p.next_pain = p.next_regen = now;
  teleport(gs, i, events);
}

void make_dead(GameState& gs, int i) {
  if (!gs.is_player(i)) throw Error("make_dead called with invalid indices");
  PlayerEntity& p = gs.ents[i].player;
  p.health = 0;
  p.armour = 0;
  detail::die(gs, i);
}

void start_map(GameState& gs, const World& world) {
  begin_map(gs, world);
  for (int i = 0; i < kMaxPlayers; ++i)
    if (gs.is_player(i)) gs.ents[i].player.teleported = 1;
}

void start_round(GameState& gs, const World& world) {
  begin_map(gs, world);
  gs.match_phase = 0;
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (!gs.is_player(i)) continue;
    make_dead(gs, i);
    gs.ents[i].player.join_time = gs.game_time;
  }
}

void start_match(GameState& gs, const World& world) {
  begin_map(gs, world);
  gs.match_phase = 1;
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (!gs.is_player(i)) continue;
    make_dead(gs, i);
    gs.ents[i].player.frags = 0;
    gs.ents[i].player.join_time = gs.game_time;
  }
}

void clear_teleported(GameState& gs) {
  for (int i = 0; i < kMaxPlayers; ++i)
    if (gs.is_player(i)) gs.ents[i].player.teleported = 0;
}

std::optional<int> spawn_sphere_body(GameState& gs, const World& world, const float pos[3],
                                     const float dir[3], bool flag) {
  std::optional<int> slot = first_free_slot(gs);
  if (!slot) return slot;
  SphereBodyEntity& b = gs.ents[*slot].body;
  b.type = EntityType::sphere_body;
  b.reserved = 0;
  b.flag = flag ? 1 : 0;
  b.radius = static_cast<float>(flag ? gs.rules.body_radius_flagged : gs.rules.body_radius);
  Sphere s{pos[0], pos[1], pos[2], b.radius};
  world.pushSphereOut(s, 4.0f, 0.99f * b.radius);
  b.pos[0] = b.prev_pos[0] = s.x;
  b.pos[1] = b.prev_pos[1] = s.y;
  b.pos[2] = b.prev_pos[2] = s.z;
  for (int k = 0; k < 3; ++k) b.vel[k] = dir[k] * kBodySpeed;
  return slot;
}

void move_sphere_body(GameState& gs, const World& world, uint32_t dt, int slot, EventQueue*) {
  if (!GameState::valid_slot(slot) || gs.ents[slot].type != EntityType::sphere_body) return;
  SphereBodyEntity& b = gs.ents[slot].body;
  for (int k = 0; k < 3; ++k) b.prev_pos[k] = b.pos[k];
  float v[3] = {b.vel[0], b.vel[1], b.vel[2]};
  float T = static_cast<float>(dt) / 1000.0f;

  for (int contacts = 0; T > 0.00001f;) {
    const Sphere s{b.pos[0], b.pos[1], b.pos[2], b.radius};
    float c = FLT_MAX;
    float n[3] = {0.0f, 0.0f, 0.0f};
    Hit h;
    if (world.sweepSphere(s, v, h, T)) {
      c = h.t;
      for (int k = 0; k < 3; ++k) n[k] = h.normal[k];
    }
    for (int k = kFirstNonPlayerSlot; k < kMaxEntities; ++k) {
      if (k == slot || gs.ents[k].type != EntityType::sphere_body) continue;
      const SphereBodyEntity& o = gs.ents[k].body;
      const Sphere target{o.pos[0], o.pos[1], o.pos[2], o.radius};
      Hit hb;
      // Never look past the rest of this tick: a contact beyond it would
      // move the body further than its velocity allows.
      if (sweep_sphere_sphere(target, s, v, hb, std::min(c, T))) {
        c = std::max(0.0f, hb.t - 0.00002f);
        for (int q = 0; q < 3; ++q) n[q] = hb.normal[q];
      }
    }
    if (c == FLT_MAX) {
      for (int k = 0; k < 3; ++k) b.pos[k] += v[k] * T;
      break;
    }
    const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float advance = std::max(0.0f, c - 1.0f / speed);
    for (int k = 0; k < 3; ++k) b.pos[k] += v[k] * advance;
    const float vn = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
    for (int k = 0; k < 3; ++k) v[k] -= 2.0f * n[k] * vn;
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float along = v[0] * b.vel[0] + v[1] * b.vel[1] + v[2] * b.vel[2];
    if (len < 1.0f || along < 0.0f) {
      v[0] = v[1] = v[2] = 0.0f;
      break;
    }
    if (++contacts == 3) break;
    T -= c;
  }

  Sphere s{b.pos[0], b.pos[1], b.pos[2], b.radius};
  world.pushSphereOut(s, 4.0f, 0.99f * static_cast<float>(gs.rules.player_radius));
  b.pos[0] = s.x;
  b.pos[1] = s.y;
  b.pos[2] = s.z;
  for (int k = 0; k < 3; ++k) b.vel[k] = v[k];
}

int16_t lerp_angle(int16_t a, int16_t b, double f) {
  // Interpolates the 16-bit values; the result wraps like any 16-bit angle.
  auto lerp = [f](int x, int y) {
    return saturate_i32(std::floor((1.0 - f) * x + f * y));
  };
  const auto wrap16 = [](int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xffff)); };
  const int ia = a, ib = b;
  if (std::abs(ib - ia) < 32769) return wrap16(lerp(ia, ib));
  // The shorter way crosses the wrap: turn both by half a turn, interpolate,
  // turn back.
  const int16_t ta = wrap16(ia + 32768);
  const int16_t tb = wrap16(ib + 32768);
  return wrap16(static_cast<int64_t>(lerp(ta, tb)) + 32768);
}

}  // namespace zk::gamelogic
