#pragma once
// The checks a shipped map must pass: it loads, it is closed around every
// place a player can be put (spawns, items, teleport destinations), each of
// those stands on a floor, it has every item and trigger kind, its textures
// exist, and a bot game of a few minutes on it runs clean (no error, nobody
// leaves the arena, players fight and pick things up).

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/BotGame.h"
#include "world/World.h"
#include "world/WorldFile.h"

namespace zk::tools {

struct MapCheckResult {
  std::vector<std::string> problems;
  // Bot game figures.
  int frags = 0;  // kills of another player
  int pickups = 0;
  int ticks = 0;
  bool ok() const { return problems.empty(); }
};

// Bounds of all surfaces.
inline void worldBounds(const World& w, float lo[3], float hi[3]) {
  for (int a = 0; a < 3; ++a) {
    lo[a] = 1e30f;
    hi[a] = -1e30f;
  }
  for (const Surface& s : w.surfs)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], s.boundsMin[a]);
      hi[a] = std::max(hi[a], s.boundsMax[a]);
    }
}

// True when a ray from p in each of 26 directions meets the front of a solid
// surface: the point is shut in by surfaces that face it.
inline bool enclosed(const World& w, const float p[3]) {
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dz = -1; dz <= 1; ++dz) {
        if (!dx && !dy && !dz) continue;
        const float n = std::sqrt(float(dx * dx + dy * dy + dz * dz));
        const float d[3] = {dx / n, dy / n, dz / n};
        Hit h;
        if (!w.traceSegment(p, d, h, 100000.0f)) return false;
      }
  return true;
}

// Distance straight down from p to a walkable floor (normal y > 0.7), or a
// negative value when there is none within `reach`.
inline float floorBelow(const World& w, const float p[3], float reach) {
  const float down[3] = {0, -1, 0};
  Hit h;
  if (!w.traceSegment(p, down, h, reach)) return -1;
  if (h.normal[1] <= 0.7f) return -1;
  return p[1] - h.point[1];
}

inline std::string where(const char* what, size_t i, float x, float y, float z) {
  std::ostringstream s;
  s << what << " " << i << " at (" << x << ", " << y << ", " << z << ")";
  return s.str();
}

// The static checks. `textureDir` (may be empty) is where the textures the
// surfaces name must exist.
inline void checkLayout(const World& w, const std::string& textureDir, MapCheckResult& r) {
  if (w.spawns.size() < 4) r.problems.push_back("fewer than four spawns");
  for (size_t i = 0; i < w.spawns.size(); ++i) {
    const auto& s = w.spawns[i];
    const float p[3] = {s.x, s.y, s.z};
    if (!enclosed(w, p)) r.problems.push_back(where("spawn", i, s.x, s.y, s.z) + " is not inside the arena");
    const float f = floorBelow(w, p, 64);
    if (f < 16) r.problems.push_back(where("spawn", i, s.x, s.y, s.z) + " does not stand on a floor");
    Sphere body{s.x, s.y + 8, s.z, 16};  // standing: clear of walls and ceilings
    Sphere moved = body;
    w.pushSphereOut(moved, 0.0f, 64.0f);
    if (std::fabs(moved.x - body.x) + std::fabs(moved.y - body.y) + std::fabs(moved.z - body.z) > 0.5f)
      r.problems.push_back(where("spawn", i, s.x, s.y, s.z) + " is inside a wall");
  }
  const char* const itemKinds[] = {"item_health",       "item_armor",      "item_ammo_rockets",
                                   "item_ammo_slugs",   "item_ammo_cells", "item_quad"};
  std::set<std::string> items;
  for (size_t i = 0; i < w.items.size(); ++i) {
    const auto& it = w.items[i];
    items.insert(it.name);
    const float p[3] = {it.x, it.y, it.z};
    if (!enclosed(w, p)) r.problems.push_back(where("item", i, it.x, it.y, it.z) + " is not inside the arena");
    if (floorBelow(w, p, 48) < 0) r.problems.push_back(where("item", i, it.x, it.y, it.z) + " does not lie on a floor");
    if (std::find(std::begin(itemKinds), std::end(itemKinds), it.name) == std::end(itemKinds))
      r.problems.push_back("item " + std::to_string(i) + " of unknown kind '" + it.name + "'");
  }
  for (const char* k : itemKinds)
    if (!items.count(k)) r.problems.push_back(std::string("no ") + k);

  std::set<std::string> triggers;
  for (size_t i = 0; i < w.triggers.size(); ++i) {
    const auto& t = w.triggers[i];
    triggers.insert(t.name);
    if (t.volume.points.size() < 3) r.problems.push_back("trigger " + std::to_string(i) + " has no volume");
    if (t.name == "trigger_teleport") {
      const float p[3] = {t.px, t.py, t.pz};
      if (!enclosed(w, p) || floorBelow(w, p, 64) < 0)
        r.problems.push_back(where("teleport destination", i, t.px, t.py, t.pz) + " is not on a floor inside");
    }
  }
  for (const char* k : {"trigger_teleport", "trigger_push", "trigger_kill"})
    if (!triggers.count(k)) r.problems.push_back(std::string("no ") + k);

  if (!textureDir.empty()) {
    std::set<std::string> names;
    for (const Surface& s : w.surfs) names.insert(s.texname);
    for (const std::string& n : names)
      if (!std::filesystem::exists(std::filesystem::path(textureDir) / n))
        r.problems.push_back("texture '" + n + "' not found in " + textureDir);
  }
}

// A bot game of `seconds` of game time with `bots` bots. Every living
// player must stay finite and inside the arena's bounds.
inline void checkBotGame(const World& w, int seconds, int bots, MapCheckResult& r) {
  float lo[3], hi[3];
  worldBounds(w, lo, hi);
  try {
    BotGame game(w, bots);
    const int ticks = seconds * 1000 / int(BotGame::kTickMs);
    std::vector<bool> available(gl::kMaxEntities, false);
    for (int t = 0; t < ticks; ++t) {
      for (const gl::GameEvent& e : game.step())
        if (e.personal && e.text.rfind("You fragged", 0) == 0) ++r.frags;
      const GameState& gs = game.state();
      // A pickup: an item that was there is gone.
      for (int j = 0; j < gl::kMaxEntities; ++j) {
        const bool now = gs.ents[j].type == gl::EntityType::item && gs.ents[j].item.available;
        if (available[size_t(j)] && !now) ++r.pickups;
        available[size_t(j)] = now;
      }
      for (int i = 0; i < bots; ++i) {
        if (!gs.is_living_player(i)) continue;
        const float* p = gs.ents[i].player.pos;
        bool inside = true;
        for (int a = 0; a < 3; ++a) inside = inside && std::isfinite(p[a]) && p[a] >= lo[a] && p[a] <= hi[a];
        if (!inside) {
          r.problems.push_back(where("player", size_t(i), p[0], p[1], p[2]) + " left the arena at tick " +
                               std::to_string(t));
          return;
        }
      }
      game.endTick();
      ++r.ticks;
    }
  } catch (const std::exception& e) {
    r.problems.push_back(std::string("bot game failed: ") + e.what());
  }
  if (r.frags == 0) r.problems.push_back("nobody scored a frag in the bot game");
  if (r.pickups == 0) r.problems.push_back("nobody picked anything up in the bot game");
}

// Loads `name` (a file, else map/name, as the game does) and checks it.
inline MapCheckResult checkMap(const std::string& name, const std::string& textureDir, int seconds, int bots) {
  MapCheckResult r;
  WorldLoadResult loaded = loadWorld(name);
  if (!loaded.world) {
    r.problems.push_back(loaded.error);
    return r;
  }
  checkLayout(*loaded.world, textureDir, r);
  if (seconds > 0) checkBotGame(*loaded.world, seconds, bots, r);
  return r;
}

}  // namespace zk::tools
