// Writes the shipped maps: the arena the server starts on and the four maps
// the vote menu names. Each is a closed room with spawns, every item kind,
// teleport, push and kill triggers, our textures, and vertex light baked with
// the world's own lighting (the editor's "light" and "lightclamp").
//
// Usage: zk_mapgen OUTDIR   (writes arena.map, zkmap1, zkmap2, zkmap3, classic)

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/WorldBuilder.h"
#include "world/WorldFile.h"

using namespace zk;
using namespace zk::testworld;

namespace {

constexpr float kGravity = 800;  // the server's default sv_gravity

// 16-bit yaw looking from (x, z) towards (tx, tz); yaw 0 looks along -z and
// the angle grows towards +x.
int16_t yawTowards(float x, float z, float tx, float tz) {
  const double a = std::atan2(tx - x, -(tz - z));
  double turns = a / (2 * 3.14159265358979) + 1.0;
  turns -= std::floor(turns);
  return static_cast<int16_t>(static_cast<uint16_t>(turns * 65535.0));
}

// Textures of everything added since index `from`.
void paint(World& w, uint32_t from, const std::string& tex, float scale = 512) {
  for (uint32_t i = from; i < w.surfs.size(); ++i) {
    w.surfs[i].texname = tex;
    w.surfs[i].setTexScale(scale);
  }
}

// A polygon turned so that it faces `facing` (its front collides).
void addFacing(World& w, std::vector<P3> pts, const P3& facing, const std::string& tex) {
  const P3 a = pts[0], b = pts[1], c = pts[2];
  const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  if (n[0] * facing[0] + n[1] * facing[1] + n[2] * facing[2] < 0) std::reverse(pts.begin(), pts.end());
  const uint32_t i = addPolygon(w, pts, tex);
  w.surfs[i].setTexScale(256);
}

// Horizontal rectangle cut into tiles so that the vertex light has points to
// vary over.
void tiledFloor(World& w, float y, float x0, float z0, float x1, float z1, const std::string& tex,
                bool up = true, float tile = 256) {
  for (float x = x0; x < x1 - 0.5f; x += tile)
    for (float z = z0; z < z1 - 0.5f; z += tile) {
      const uint32_t from = static_cast<uint32_t>(w.surfs.size());
      addFloor(w, y, x, z, std::min(x + tile, x1), std::min(z + tile, z1), up);
      paint(w, from, tex, 256);
    }
}

// Floor over [x0, x1] x [z0, z1] with the rectangular hole [hx0, hx1] x [hz0, hz1].
void floorWithHole(World& w, float y, float x0, float z0, float x1, float z1, float hx0, float hz0,
                   float hx1, float hz1, const std::string& tex) {
  tiledFloor(w, y, x0, z0, hx0, z1, tex);
  tiledFloor(w, y, hx1, z0, x1, z1, tex);
  tiledFloor(w, y, hx0, z0, hx1, hz0, tex);
  tiledFloor(w, y, hx0, hz1, hx1, z1, tex);
}

// Vertical wall in the plane coordinate[axis] = at, tiled along its length.
void tiledWall(World& w, int axis, float at, float lo, float hi, float y0, float y1, float facing,
               const std::string& tex, float tile = 512) {
  for (float a = lo; a < hi - 0.5f; a += tile) {
    const float b = std::min(a + tile, hi);
    const uint32_t from = static_cast<uint32_t>(w.surfs.size());
    if (axis == 0)
      addAxisQuad(w, 0, at, {0, y0, a}, {0, y1, b}, facing);
    else
      addAxisQuad(w, 2, at, {a, y0, 0}, {b, y1, 0}, facing);
    paint(w, from, tex, 256);
  }
}

// Closed shell: tiled ceiling and walls facing in (the floor is the map's own).
void shell(World& w, float x0, float z0, float x1, float z1, float top, const std::string& wall,
           float bottom = 0) {
  tiledFloor(w, top, x0, z0, x1, z1, "concrete.bmp", false, 512);
  tiledWall(w, 0, x0, z0, z1, bottom, top, +1, wall);
  tiledWall(w, 0, x1, z0, z1, bottom, top, -1, wall);
  tiledWall(w, 2, z0, x0, x1, bottom, top, +1, wall);
  tiledWall(w, 2, z1, x0, x1, bottom, top, -1, wall);
}

// Rectangular pit below floor level y: walls facing in and a bottom, with a
// kill trigger just above the bottom.
void pit(World& w, float y, float x0, float z0, float x1, float z1, float depth) {
  const float b = y - depth;
  uint32_t from = static_cast<uint32_t>(w.surfs.size());
  addAxisQuad(w, 0, x0, {0, b, z0}, {0, y, z1}, +1);
  addAxisQuad(w, 0, x1, {0, b, z0}, {0, y, z1}, -1);
  addAxisQuad(w, 2, z0, {x0, b, 0}, {x1, y, 0}, +1);
  addAxisQuad(w, 2, z1, {x0, b, 0}, {x1, y, 0}, -1);
  paint(w, from, "metal.jpg", 256);
  tiledFloor(w, b, x0, z0, x1, z1, "lava.jpg");
  const float k = b + 28;
  addTrigger(w, "trigger_kill", {{x0, k, z1}, {x1, k, z1}, {x1, k, z0}, {x0, k, z0}});
}

void block(World& w, const P3& lo, const P3& hi, const std::string& tex, bool bottom = false) {
  const uint32_t from = static_cast<uint32_t>(w.surfs.size());
  addBlock(w, lo, hi, bottom);
  paint(w, from, tex, 256);
}

// Ramp over [x0, x1] x [z0, z1] rising from y0 to y1 along +x (dir 0), -x
// (1), +z (2) or -z (3). Slopes must stay walkable (rise below run).
void ramp(World& w, float x0, float z0, float x1, float z1, float y0, float y1, int dir,
          const std::string& tex) {
  auto h = [&](float x, float z) {
    switch (dir) {
      case 0: return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
      case 1: return y0 + (y1 - y0) * (x1 - x) / (x1 - x0);
      case 2: return y0 + (y1 - y0) * (z - z0) / (z1 - z0);
      default: return y0 + (y1 - y0) * (z1 - z) / (z1 - z0);
    }
  };
  addFacing(w, {{x0, h(x0, z0), z0}, {x1, h(x1, z0), z0}, {x1, h(x1, z1), z1}, {x0, h(x0, z1), z1}},
            {0, 1, 0}, tex);
  // Sides: the two triangles and the high end.
  if (dir < 2) {
    const float xl = dir == 0 ? x1 : x0;
    addFacing(w, {{x0, y0, z0}, {x1, y0, z0}, {xl, y1, z0}}, {0, 0, -1}, tex);
    addFacing(w, {{x0, y0, z1}, {x1, y0, z1}, {xl, y1, z1}}, {0, 0, 1}, tex);
    addFacing(w, {{xl, y0, z0}, {xl, y1, z0}, {xl, y1, z1}, {xl, y0, z1}}, {dir == 0 ? 1.f : -1.f, 0, 0}, tex);
  } else {
    const float zl = dir == 2 ? z1 : z0;
    addFacing(w, {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, zl}}, {-1, 0, 0}, tex);
    addFacing(w, {{x1, y0, z0}, {x1, y0, z1}, {x1, y1, zl}}, {1, 0, 0}, tex);
    addFacing(w, {{x0, y0, zl}, {x0, y1, zl}, {x1, y1, zl}, {x1, y0, zl}}, {0, 0, dir == 2 ? 1.f : -1.f}, tex);
  }
  w.rebuildGrid();
}

// Square pad lying 2 units above floor level y, facing up.
std::vector<P3> pad(float x, float y, float z, float half = 32) {
  const float k = y + 2;
  return {{x - half, k, z + half}, {x + half, k, z + half}, {x + half, k, z - half}, {x - half, k, z - half}};
}

// Velocity that throws a player standing at (x, y, z) onto (tx, ty, tz),
// peaking `clear` units above the higher of the two.
P3 throwTo(float x, float y, float z, float tx, float ty, float tz, float clear = 96) {
  const float peak = std::max(y, ty) + clear;
  const float vy = std::sqrt(2 * kGravity * (peak - y));
  const float fall = std::sqrt(2 * (peak - ty) / kGravity);
  const float t = vy / kGravity + fall;
  return {(tx - x) / t, vy, (tz - z) / t};
}

void pushPad(World& w, float x, float y, float z, float tx, float ty, float tz) {
  addTrigger(w, "trigger_push", pad(x, y, z), {0, 0, 0}, throwTo(x, y + 16, z, tx, ty + 16, tz));
}

void teleporter(World& w, float x, float y, float z, float tx, float ty, float tz, float lookx,
                float lookz) {
  addTrigger(w, "trigger_teleport", pad(x, y, z, 24), {tx, ty + 24, tz}, {0, 0, 0},
             yawTowards(tx, tz, lookx, lookz), 0);
}

void spawnAt(World& w, float x, float y, float z, float lookx = 0, float lookz = 0) {
  addSpawn(w, x, y + 24, z, yawTowards(x, z, lookx, lookz));
}

void item(World& w, const std::string& kind, float x, float y, float z) {
  struct Kind {
    const char* name;
    uint32_t rt;
    float val;
  };
  static const Kind kinds[] = {{"item_health", 15000, 25},       {"item_armor", 20000, 50},
                               {"item_ammo_rockets", 15000, 5}, {"item_ammo_slugs", 15000, 5},
                               {"item_ammo_cells", 15000, 50},  {"item_quad", 60000, 30000}};
  for (const Kind& k : kinds)
    if (kind == k.name) addItem(w, k.name, x, y + 16, z, k.rt, k.val);
}

struct Light {
  float x, y, z, k;
};

// Bakes the lights: every point starts dark, gains k / distance from each
// light it sees, and is then clamped so that nothing is pitch black or
// over-bright.
void bake(World& w, const std::vector<Light>& lights, float lo = 0.35f, float hi = 1.0f) {
  w.rebuildGrid();
  w.resetLights();
  for (const Light& l : lights) {
    const float L[3] = {l.x, l.y, l.z};
    w.addLight(L, l.k);
  }
  for (Surface& s : w.surfs)
    for (Vertex& p : s.points) {
      p.r = std::clamp(p.r, lo, hi);
      p.g = std::clamp(p.g, lo, hi);
      p.b = std::clamp(p.b, lo, hi);
    }
}

// A grid of lights under a ceiling.
void ceilingLights(std::vector<Light>& out, float x0, float z0, float x1, float z1, float y, float step,
                   float k) {
  for (float x = x0 + step / 2; x < x1; x += step)
    for (float z = z0 + step / 2; z < z1; z += step) out.push_back({x, y, z, k});
}

// ---- the maps -------------------------------------------------------------------

// The server's default map: a room with a raised centre platform reached by
// a jump pad, four pillars, a death pit, a teleporter, eight spawns.
// Its geometry is what the server tests know; only looks change here.
World arena() {
  constexpr float H = 1024, kTop = 512, kPit = -128;
  World w;
  addFloor(w, kTop, -H, -H, H, H, false);
  addAxisQuad(w, 0, -H, {0, 0, -H}, {0, kTop, H}, +1);
  addAxisQuad(w, 0, H, {0, 0, -H}, {0, kTop, H}, -1);
  addAxisQuad(w, 2, -H, {-H, 0, 0}, {H, kTop, 0}, +1);
  addAxisQuad(w, 2, H, {-H, 0, 0}, {H, kTop, 0}, -1);
  paint(w, 0, "wall.bmp", 256);
  w.surfs[0].texname = "concrete.bmp";

  uint32_t from = static_cast<uint32_t>(w.surfs.size());
  addFloor(w, 0, -H, -H, 600, H);
  addFloor(w, 0, 800, -H, H, H);
  addFloor(w, 0, 600, -H, 800, -100);
  addFloor(w, 0, 600, 100, 800, H);
  paint(w, from, "floor.jpg", 256);
  from = static_cast<uint32_t>(w.surfs.size());
  addAxisQuad(w, 0, 600, {0, kPit, -100}, {0, 0, 100}, +1);
  addAxisQuad(w, 0, 800, {0, kPit, -100}, {0, 0, 100}, -1);
  addAxisQuad(w, 2, -100, {600, kPit, 0}, {800, 0, 0}, +1);
  addAxisQuad(w, 2, 100, {600, kPit, 0}, {800, 0, 0}, -1);
  paint(w, from, "metal.jpg", 256);
  from = static_cast<uint32_t>(w.surfs.size());
  addFloor(w, kPit, 600, -100, 800, 100);
  paint(w, from, "lava.jpg", 256);

  block(w, {-192, 0, -192}, {192, 96, 192}, "grate.bmp");
  for (float x : {-560.f, 560.f})
    for (float z : {-560.f, 560.f}) block(w, {x - 32, 0, z - 32}, {x + 32, 256, z + 32}, "metal.jpg");

  addTrigger(w, "trigger_kill", {{600, -100, 100}, {800, -100, 100}, {800, -100, -100}, {600, -100, -100}});
  addTrigger(w, "trigger_push", {{-400, 2, 32}, {-336, 2, 32}, {-336, 2, -32}, {-400, 2, -32}},
             {0, 0, 0}, {270, 500, 0});
  addTrigger(w, "trigger_teleport", {{-64, 0, -1000}, {64, 0, -1000}, {64, 128, -1000}, {-64, 128, -1000}},
             {0, 24, 900}, {0, 0, 0}, 0, 0);

  const float ring[8][2] = {{-800, -800}, {0, -800}, {800, -800}, {-800, 0},
                            {-800, 800},  {0, 700},  {800, 800},  {900, 400}};
  for (const auto& p : ring) addSpawn(w, p[0], 24, p[1], yawTowards(p[0], p[1], 0, 0));

  addItem(w, "item_health", -700, 16, 300, 15000, 25);
  addItem(w, "item_health", 700, 16, -400, 15000, 25);
  addItem(w, "item_armor", 0, 16, -500, 20000, 50);
  addItem(w, "item_ammo_rockets", -560, 16, -460, 15000, 5);
  addItem(w, "item_ammo_rockets", 560, 16, 460, 15000, 5);
  addItem(w, "item_ammo_slugs", 560, 16, -460, 15000, 5);
  addItem(w, "item_ammo_slugs", -560, 16, 460, 15000, 5);
  addItem(w, "item_ammo_cells", 400, 16, 0, 15000, 50);
  addItem(w, "item_ammo_cells", 0, 16, 450, 15000, 50);
  addItem(w, "item_quad", 0, 112, 0, 60000, 30000);

  // Corner and centre lights; the big quads only have their corners to light.
  bake(w, {{-700, 440, -700, 420}, {700, 440, -700, 420}, {-700, 440, 700, 420}, {700, 440, 700, 420},
           {0, 300, 0, 500}, {700, 40, 0, 150}});
  return w;
}

// zkmap1: a lava trench splits the room into two halves joined by two
// bridges; a tower in each half carries armour and rockets, reached by a push
// pad or a ramp; the quad sits on the middle of the north bridge. A
// teleporter pair links the far corners.
World zkmap1() {
  constexpr float H = 1280, kTop = 768, T = 128;  // trench half width
  World w;
  shell(w, -H, -H, H, H, kTop, "wall.bmp", -192);
  // Floor on both sides of the trench (x in -T..T is open), bridges over it.
  tiledFloor(w, 0, -H, -H, -T, H, "floor.jpg");
  tiledFloor(w, 0, T, -H, H, H, "floor.jpg");
  // Trench walls and bottom: it runs the full length from wall to wall.
  {
    const uint32_t from = static_cast<uint32_t>(w.surfs.size());
    addAxisQuad(w, 0, -T, {0, -192, -H}, {0, 0, H}, +1);
    addAxisQuad(w, 0, T, {0, -192, -H}, {0, 0, H}, -1);
    paint(w, from, "metal.jpg", 256);
    tiledFloor(w, -192, -T, -H, T, H, "lava.jpg");
    const float k = -192 + 28;
    addTrigger(w, "trigger_kill", {{-T, k, H}, {T, k, H}, {T, k, -H}, {-T, k, -H}});
  }
  for (float z : {-640.f, 640.f}) block(w, {-T - 16, -16, z - 96}, {T + 16, 0, z + 96}, "wood.jpg", true);

  // Towers, a ramp up to each and a push pad on the far side.
  block(w, {-900, 0, -256}, {-640, 160, 256}, "grate.bmp");
  block(w, {640, 0, -256}, {900, 160, 256}, "grate.bmp");
  ramp(w, -640, -96, -320, 96, 0, 160, 1, "wood.jpg");
  ramp(w, 320, -96, 640, 96, 0, 160, 0, "wood.jpg");
  pushPad(w, -1100, 0, 0, -770, 160, 0);
  pushPad(w, 1100, 0, 0, 770, 160, 0);
  // Cover pillars.
  for (float x : {-500.f, 500.f})
    for (float z : {-900.f, 900.f}) block(w, {x - 48, 0, z - 48}, {x + 48, 320, z + 48}, "metal.jpg");

  teleporter(w, -1150, 0, -1150, 1100, 0, 1100, 0, 0);
  teleporter(w, 1150, 0, 1150, -1100, 0, -1100, 0, 0);

  const float sp[8][3] = {{-1000, 0, -700}, {-1000, 0, 700}, {1000, 0, -700}, {1000, 0, 700},
                          {-400, 0, -1100}, {400, 0, 1100},  {-770, 160, 0},  {770, 160, 0}};
  for (const auto& s : sp) spawnAt(w, s[0], s[1], s[2]);

  item(w, "item_armor", -770, 160, -160);
  item(w, "item_ammo_rockets", 770, 160, 160);
  item(w, "item_quad", 0, 0, -640);
  item(w, "item_health", -1100, 0, 1100);
  item(w, "item_health", 1100, 0, -1100);
  item(w, "item_ammo_slugs", -500, 0, 0);
  item(w, "item_ammo_slugs", 500, 0, 0);
  item(w, "item_ammo_cells", 0, 0, 640);
  item(w, "item_ammo_rockets", -300, 0, 900);

  std::vector<Light> lights;
  ceilingLights(lights, -H, -H, H, H, kTop - 64, 640, 260);
  lights.push_back({0, -120, 0, 300});  // lava glow
  lights.push_back({0, -120, -900, 200});
  lights.push_back({0, -120, 900, 200});
  bake(w, lights);
  return w;
}

// zkmap2: a long hall. Raised platforms at both ends reached by ramps, rows
// of pillars down the middle, a lava pit at the centre with the quad on a
// pillar above it, push pads that throw players onto the platforms and a
// teleporter from each end to the other.
World zkmap2() {
  constexpr float X = 1792, Z = 640, kTop = 640;
  World w;
  shell(w, -X, -Z, X, Z, kTop, "wall.bmp", -160);
  floorWithHole(w, 0, -X, -Z, X, Z, -160, -160, 160, 160, "floor.jpg");
  pit(w, 0, -160, -160, 160, 160, 160);
  block(w, {-32, -160, -32}, {32, 32, 32}, "metal.jpg");  // quad pillar, a running jump from the edge

  // End platforms (height 128) with a ramp from the hall floor.
  block(w, {-X, 0, -Z}, {-1280, 128, Z}, "grate.bmp");
  block(w, {1280, 0, -Z}, {X, 128, Z}, "grate.bmp");
  ramp(w, -1280, -96, -1024, 96, 0, 128, 1, "wood.jpg");
  ramp(w, 1024, -96, 1280, 96, 0, 128, 0, "wood.jpg");
  for (float x : {-800.f, -480.f, 480.f, 800.f})
    for (float z : {-360.f, 360.f}) block(w, {x - 40, 0, z - 40}, {x + 40, kTop, z + 40}, "concrete.bmp");

  pushPad(w, -640, 0, 0, -1500, 128, 0);
  pushPad(w, 640, 0, 0, 1500, 128, 0);
  teleporter(w, -1650, 128, -500, 1500, 128, 500, 0, 0);
  teleporter(w, 1650, 128, 500, -1500, 128, -500, 0, 0);

  const float sp[8][3] = {{-1500, 128, 300}, {1500, 128, -300}, {-900, 0, -560}, {900, 0, 560},
                          {-400, 0, 500},    {400, 0, -500},    {-1100, 0, 400}, {1100, 0, -400}};
  for (const auto& s : sp) spawnAt(w, s[0], s[1], s[2]);

  item(w, "item_quad", 0, 32, 0);
  item(w, "item_armor", -1600, 128, 0);
  item(w, "item_armor", 1600, 128, 0);
  item(w, "item_health", -640, 0, -500);
  item(w, "item_health", 640, 0, 500);
  item(w, "item_ammo_rockets", -300, 0, -400);
  item(w, "item_ammo_slugs", 300, 0, 400);
  item(w, "item_ammo_cells", -1100, 0, -560);
  item(w, "item_ammo_cells", 1100, 0, 560);

  std::vector<Light> lights;
  ceilingLights(lights, -X, -Z, X, Z, kTop - 64, 640, 240);
  lights.push_back({0, -100, 0, 200});
  bake(w, lights);
  return w;
}

// zkmap3: balconies along the north and south walls over a sunken centre
// with a lava moat around a central island. Ramps climb to the balconies,
// push pads throw players from the island to them, bridges cross the moat,
// and teleporters on the balconies drop players onto the island.
World zkmap3() {
  constexpr float H = 1152, kTop = 704, B = 832;  // balconies from |z| = B to H
  World w;
  shell(w, -H, -H, H, H, kTop, "wall.bmp", -160);
  // Floor with a square moat: outer ring, island, and the moat between.
  floorWithHole(w, 0, -H, -H, H, H, -512, -512, 512, 512, "floor.jpg");
  tiledFloor(w, 0, -320, -320, 320, 320, "grate.bmp");
  {
    // Moat: outer walls, island walls, bottom and kill trigger in four strips.
    const uint32_t from = static_cast<uint32_t>(w.surfs.size());
    addAxisQuad(w, 0, -512, {0, -160, -512}, {0, 0, 512}, +1);
    addAxisQuad(w, 0, 512, {0, -160, -512}, {0, 0, 512}, -1);
    addAxisQuad(w, 2, -512, {-512, -160, 0}, {512, 0, 0}, +1);
    addAxisQuad(w, 2, 512, {-512, -160, 0}, {512, 0, 0}, -1);
    addAxisQuad(w, 0, -320, {0, -160, -320}, {0, 0, 320}, -1);
    addAxisQuad(w, 0, 320, {0, -160, -320}, {0, 0, 320}, +1);
    addAxisQuad(w, 2, -320, {-320, -160, 0}, {320, 0, 0}, -1);
    addAxisQuad(w, 2, 320, {-320, -160, 0}, {320, 0, 0}, +1);
    paint(w, from, "metal.jpg", 256);
    floorWithHole(w, -160, -512, -512, 512, 512, -320, -320, 320, 320, "lava.jpg");
    const float k = -160 + 28;
    addTrigger(w, "trigger_kill", {{-512, k, -320}, {512, k, -320}, {512, k, -512}, {-512, k, -512}});
    addTrigger(w, "trigger_kill", {{-512, k, 512}, {512, k, 512}, {512, k, 320}, {-512, k, 320}});
    addTrigger(w, "trigger_kill", {{-512, k, 320}, {-320, k, 320}, {-320, k, -320}, {-512, k, -320}});
    addTrigger(w, "trigger_kill", {{320, k, 320}, {512, k, 320}, {512, k, -320}, {320, k, -320}});
  }
  // Bridges over the moat, east and west.
  for (float s : {-1.f, 1.f}) {
    const float a = s * 320, b = s * 512;
    block(w, {std::min(a, b) - 8, -16, -80}, {std::max(a, b) + 8, 0, 80}, "wood.jpg", true);
  }

  // Balconies (height 192) and ramps up to them from the west and east ends.
  block(w, {-H, 0, -H}, {H, 192, -B}, "grate.bmp");
  block(w, {-H, 0, B}, {H, 192, H}, "grate.bmp");
  ramp(w, -1088, -B, -928, -B + 384, 0, 192, 3, "wood.jpg");
  ramp(w, 928, B - 384, 1088, B, 0, 192, 2, "wood.jpg");
  pushPad(w, 0, 0, -200, 0, 192, -1000);
  pushPad(w, 0, 0, 200, 0, 192, 1000);
  teleporter(w, -900, 192, -1000, 160, 0, 0, 0, 0);
  teleporter(w, 900, 192, 1000, -160, 0, 0, 0, 0);
  for (float x : {-800.f, 800.f})
    for (float z : {-600.f, 600.f}) block(w, {x - 56, 0, z - 56}, {x + 56, 256, z + 56}, "metal.jpg");

  const float sp[8][3] = {{-600, 192, -1000}, {600, 192, 1000}, {-1000, 0, 0},  {1000, 0, 0},
                          {-600, 0, -700},    {600, 0, 700},    {-200, 0, 200}, {200, 0, -200}};
  for (const auto& s : sp) spawnAt(w, s[0], s[1], s[2]);

  item(w, "item_quad", 0, 0, 0);
  item(w, "item_armor", 0, 192, -1000);
  item(w, "item_armor", 0, 192, 1000);
  item(w, "item_health", -1000, 0, -600);
  item(w, "item_health", 1000, 0, 600);
  item(w, "item_ammo_rockets", -700, 0, 0);
  item(w, "item_ammo_slugs", 700, 0, 0);
  item(w, "item_ammo_cells", 0, 0, -700);
  item(w, "item_ammo_cells", 0, 0, 700);

  std::vector<Light> lights;
  ceilingLights(lights, -H, -H, H, H, kTop - 64, 576, 230);
  for (float x : {-416.f, 416.f}) lights.push_back({x, -100, 0, 160});
  for (float z : {-416.f, 416.f}) lights.push_back({0, -100, z, 160});
  bake(w, lights);
  return w;
}

// classic: a plain square room with a raised platform in each corner reached
// by ramps, a high centre platform with the quad reached by push pads, a
// lava pit by the east wall and a teleporter from the west wall to the east.
World classic() {
  constexpr float H = 1024, kTop = 576;
  World w;
  shell(w, -H, -H, H, H, kTop, "wall.bmp", -128);
  floorWithHole(w, 0, -H, -H, H, H, 768, -192, 960, 192, "floor.jpg");
  pit(w, 0, 768, -192, 960, 192, 128);

  for (float sx : {-1.f, 1.f})
    for (float sz : {-1.f, 1.f}) {
      const float x0 = sx < 0 ? -H : H - 320, z0 = sz < 0 ? -H : H - 320;
      block(w, {x0, 0, z0}, {x0 + 320, 96, z0 + 320}, "concrete.bmp");
      // Ramp along z, towards the room's middle.
      const float rz0 = sz < 0 ? -H + 320 : H - 320 - 192;
      const float rx = sx < 0 ? -H + 96 : H - 224;
      ramp(w, rx, rz0, rx + 128, rz0 + 192, 0, 96, sz < 0 ? 3 : 2, "wood.jpg");
    }
  block(w, {-160, 0, -160}, {160, 192, 160}, "grate.bmp");
  pushPad(w, -400, 0, 0, -60, 192, 0);
  pushPad(w, 400, 0, 0, 60, 192, 0);
  teleporter(w, -960, 0, 0, 640, 0, 0, -1000, 0);

  const float sp[8][3] = {{-780, 96, -780}, {780, 96, 780}, {-780, 96, 780}, {780, 96, -780},
                          {0, 0, -700},     {0, 0, 700},    {-600, 0, 300}, {500, 0, -400}};
  for (const auto& s : sp) spawnAt(w, s[0], s[1], s[2]);

  item(w, "item_quad", 0, 192, 0);
  item(w, "item_armor", -860, 96, -860);
  item(w, "item_armor", 860, 96, 860);
  item(w, "item_health", -860, 96, 860);
  item(w, "item_health", 860, 96, -860);
  item(w, "item_ammo_rockets", -500, 0, -500);
  item(w, "item_ammo_rockets", 500, 0, 500);
  item(w, "item_ammo_slugs", 500, 0, -500);
  item(w, "item_ammo_slugs", -500, 0, 500);
  item(w, "item_ammo_cells", 0, 0, 500);

  std::vector<Light> lights;
  ceilingLights(lights, -H, -H, H, H, kTop - 64, 512, 220);
  lights.push_back({864, -60, 0, 160});
  bake(w, lights);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Usage: zk_mapgen OUTDIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  const std::pair<const char*, std::function<World()>> maps[] = {
      {"arena.map", arena}, {"zkmap1", zkmap1}, {"zkmap2", zkmap2}, {"zkmap3", zkmap3}, {"classic", classic}};
  for (const auto& [file, make] : maps) {
    const std::string path = dir + "/" + file;
    std::ofstream out(path, std::ios::trunc);
    if (!out) {
      std::cerr << "zk_mapgen: can't open '" << path << "'\n";
      return 1;
    }
    out << "# " << file << ", written by tools/mapgen.\n" << make();
    if (!out) {
      std::cerr << "zk_mapgen: can't write '" << path << "'\n";
      return 1;
    }
  }
  return 0;
}
