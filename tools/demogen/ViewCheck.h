#pragma once
// What a tutorial's viewer must keep to: an eye clear of every surface (near
// the near plane a wall is cut open and covers the HUD), of player bodies and
// of the shells items are drawn as, and a clear line to what it watches. Used
// by the demo recorder to check each state it writes and by the tests on the
// recorded files.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "game/GameState.h"
#include "world/Primitives.h"
#include "world/World.h"

namespace zk::tools {

// Every surface lies further than r from p.
inline bool clearOfSurfaces(const World& world, const float p[3], float r) {
  const float lo[3] = {p[0] - r, p[1] - r, p[2] - r}, hi[3] = {p[0] + r, p[1] + r, p[2] + r};
  std::vector<uint32_t> near;
  world.collectSurfacesInBox(lo, hi, near);
  const Sphere s{p[0], p[1], p[2], r};
  for (uint32_t i : near)
    if (sphere_touches_surface(world.surfs[i], s)) return false;
  return true;
}

// Distance from p to the nearest living player other than `self`, measured
// from the body's surface.
inline float bodyDistance(const GameState& gs, int self, const float p[3]) {
  float best = 1e30f;
  for (int i = 0; i < gamelogic::kMaxPlayers; ++i) {
    if (i == self || gs.ents[i].type != gamelogic::EntityType::player || gs.ents[i].player.dead) continue;
    const float* q = gs.ents[i].player.pos;
    const float dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
    best = std::min(best, std::sqrt(dx * dx + dy * dy + dz * dz) - float(gs.rules.player_radius));
  }
  return best;
}

// Items are drawn as spheres of radius 92 ringed at 96, whatever their kind.
constexpr float kItemShell = 96;

// Distance from p to the nearest item's shell (negative inside it).
inline float itemDistance(const GameState& gs, const float p[3]) {
  float best = 1e30f;
  for (int i = gamelogic::kFirstNonPlayerSlot; i < gamelogic::kMaxEntities; ++i) {
    if (gs.ents[i].type != gamelogic::EntityType::item) continue;
    const float* q = gs.ents[i].item.pos;
    const float dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
    best = std::min(best, std::sqrt(dx * dx + dy * dy + dz * dz) - kItemShell);
  }
  return best;
}

// What an eye at p in slot `self` is too near, within `margin`: "a wall", "a
// player", "an item", or empty when it keeps clear of them all.
inline std::string viewFault(const World& world, const GameState& gs, int self, const float p[3], float margin) {
  if (!clearOfSurfaces(world, p, margin)) return "a wall";
  if (bodyDistance(gs, self, p) < margin) return "a player";
  if (itemDistance(gs, p) < margin) return "an item";
  return "";
}

// No visible surface crosses the segment from `from` to `to`.
inline bool seesPoint(const World& world, const float from[3], const float to[3]) {
  const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  Hit hit;
  uint32_t index = 0;
  return !world.pickSurface(from, d, hit, index, 1.0f);
}

// Unit vector of a view: yaw 0 looks along -z and grows towards +x; positive
// pitch looks down.
inline void viewDirection(uint16_t yaw, uint16_t pitch, float out[3]) {
  const double turn = 2 * 3.14159265358979 / 65535.0;
  const double y = yaw * turn, p = int16_t(pitch) * turn;
  out[0] = float(std::sin(y) * std::cos(p));
  out[1] = float(-std::sin(p));
  out[2] = float(-std::cos(y) * std::cos(p));
}

// `to` lies within `degrees` of the centre of a view from `eye`.
inline bool withinView(const float eye[3], uint16_t yaw, uint16_t pitch, const float to[3], float degrees) {
  float f[3];
  viewDirection(yaw, pitch, f);
  const float d[3] = {to[0] - eye[0], to[1] - eye[1], to[2] - eye[2]};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (len == 0) return false;
  const float c = (f[0] * d[0] + f[1] * d[1] + f[2] * d[2]) / len;
  return c >= float(std::cos(degrees * 3.14159265358979 / 180.0));
}

// An eye shows `other` when he lives, nothing hides him and he is within
// 35 degrees of the view's centre.
inline bool shows(const World& world, const gamelogic::PlayerEntity& eye, const gamelogic::PlayerEntity& other) {
  return !other.dead && seesPoint(world, eye.pos, other.pos) && withinView(eye.pos, eye.yaw, eye.pitch, other.pos, 35);
}

}  // namespace zk::tools
