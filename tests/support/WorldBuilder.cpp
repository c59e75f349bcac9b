/*
 * Builds test worlds from polygons. The add* functions append surfaces, each with a black colour
 * entry, and rebuild the grid. The unnamed helpers append without rebuilding, so box rooms, blocks
 * and the arena rebuild only once. Axis-aligned rectangles come from axisQuad, whose corner order
 * fixes the facing, while free walls are reversed when their cross-product normal opposes a given
 * direction. makeArena builds a tiled room and 64 feature cells whose kinds, heights and
 * directions come from a seeded LCG, so one seed fixes the whole world.
 */
#include "tests/support/WorldBuilder.h"

#include <algorithm>
#include <utility>

namespace zk::testworld {

namespace {

P3 sub(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
P3 cross(const P3& a, const P3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Reverses pts when their normal points away from `facing`.
std::vector<P3> oriented(std::vector<P3> pts, const P3& facing) {
  // Only the first three points set the normal; if they are collinear, n is zero and the order is
  // kept.
  const P3 n = cross(sub(pts[1], pts[0]), sub(pts[2], pts[0]));
  if (dot(n, facing) < 0) std::reverse(pts.begin(), pts.end());
  return pts;
}

// Appends without rebuilding the grid; callers rebuild once at the end.
uint32_t append(World& w, const std::vector<P3>& pts, const std::string& tex = "debug.bmp") {
  w.surfs.push_back(makeSurface(pts, tex));
  // colors stays the same length as surfs, index for index.
  w.colors.push_back({0, 0, 0});
  return static_cast<uint32_t>(w.surfs.size() - 1);
}

std::vector<P3> axisQuad(int axis, float at, const P3& lo, const P3& hi, float facing) {
  // u and v follow axis cyclically, e.g. axis 1 gives u = 2 (z), v = 0 (x), and z cross x is +y,
  // which is why this corner order faces +axis.
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  auto corner = [&](float cu, float cv) {
    P3 p{};
    p[axis] = at;
    p[u] = cu;
    p[v] = cv;
    return p;
  };
  // Counter-clockwise in (u, v), so the normal is +axis.
  std::vector<P3> pts = {corner(lo[u], lo[v]), corner(hi[u], lo[v]), corner(hi[u], hi[v]),
                         corner(lo[u], hi[v])};
  if (facing < 0) std::reverse(pts.begin(), pts.end());
  return pts;
}

// Every face points into the box: the low face of each axis faces +axis and the high face faces
// -axis. Faces are added as floor, ceiling, -x, +x, -z, +z.
void appendBoxRoom(World& w, const P3& mn, const P3& mx, const std::string& tex) {
  append(w, axisQuad(1, mn[1], mn, mx, +1), tex);
  append(w, axisQuad(1, mx[1], mn, mx, -1), tex);
  append(w, axisQuad(0, mn[0], mn, mx, +1), tex);
  append(w, axisQuad(0, mx[0], mn, mx, -1), tex);
  append(w, axisQuad(2, mn[2], mn, mx, +1), tex);
  append(w, axisQuad(2, mx[2], mn, mx, -1), tex);
}

// Facings are the reverse of appendBoxRoom, so the faces point outwards. The returned index is the
// bottom face when bottom is set, otherwise the top face.
uint32_t appendBlock(World& w, const P3& mn, const P3& mx, bool bottom,
                     const std::string& tex = "debug.bmp") {
  const auto first = static_cast<uint32_t>(w.surfs.size());
  if (bottom) append(w, axisQuad(1, mn[1], mn, mx, -1), tex);
  append(w, axisQuad(1, mx[1], mn, mx, +1), tex);
  append(w, axisQuad(0, mn[0], mn, mx, -1), tex);
  append(w, axisQuad(0, mx[0], mn, mx, +1), tex);
  append(w, axisQuad(2, mn[2], mn, mx, -1), tex);
  append(w, axisQuad(2, mx[2], mn, mx, +1), tex);
  return first;
}

// Small deterministic generator (the standard distributions are not the same
// on every library).
struct Lcg {
  uint32_t s;
  uint32_t next() {
    // The state wraps mod 2^32; dropping the low 8 bits discards the bits whose cycles are
    // shortest.
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

}  // namespace

// Each point gets texture coordinates (0, 0) and opaque white.
Surface makeSurface(const std::vector<P3>& pts, const std::string& texname) {
  Surface s;
  s.texname = texname;
  const float st[2] = {0, 0};
  const float rgba[4] = {1, 1, 1, 1};
  for (const P3& p : pts) s.appendPoint(p.data(), st, rgba);
  return s;
}

uint32_t addPolygon(World& w, const std::vector<P3>& pts, const std::string& texname) {
  const uint32_t i = append(w, pts, texname);
  w.buildGrid();
  return i;
}

// Passing y in both corners costs nothing, since axisQuad ignores lo[axis] and hi[axis].
uint32_t addFloor(World& w, float y, float x0, float z0, float x1, float z1, bool up) {
  const uint32_t i = append(w, axisQuad(1, y, {x0, y, z0}, {x1, y, z1}, up ? 1.0f : -1.0f));
  w.buildGrid();
  return i;
}

uint32_t addAxisQuad(World& w, int axis, float at, const P3& lo, const P3& hi, float facing) {
  const uint32_t i = append(w, axisQuad(axis, at, lo, hi, facing));
  w.buildGrid();
  return i;
}

// The base and top both take from's height, so the wall is level even when to[1] differs; to's
// height is ignored.
uint32_t addWall(World& w, const P3& from, const P3& to, float height, const P3& facing) {
  const P3 top0 = {from[0], from[1] + height, from[2]};
  const P3 top1 = {to[0], from[1] + height, to[2]};
  const P3 base1 = {to[0], from[1], to[2]};
  const uint32_t i = append(w, oriented({from, base1, top1, top0}, facing));
  w.buildGrid();
  return i;
}

uint32_t addBoxRoom(World& w, const P3& min, const P3& max) {
  const auto first = static_cast<uint32_t>(w.surfs.size());
  appendBoxRoom(w, min, max, "debug.bmp");
  w.buildGrid();
  return first;
}

uint32_t addBlock(World& w, const P3& min, const P3& max, bool bottom) {
  const uint32_t first = appendBlock(w, min, max, bottom);
  w.buildGrid();
  return first;
}

// The trigger's surface is kept only in triggers, not surfs, so no grid rebuild is needed.
uint32_t addTrigger(World& w, const std::string& name, const std::vector<P3>& pts,
                    const P3& dest, const P3& vel, int16_t yaw, int16_t pitch) {
  w.triggers.push_back({name, makeSurface(pts), dest[0], dest[1], dest[2], vel[0], vel[1], vel[2],
                        yaw, pitch});
  return static_cast<uint32_t>(w.triggers.size() - 1);
}

void addSpawn(World& w, float x, float y, float z, int16_t yaw) {
  w.spawns.push_back({x, y, z, yaw});
}

void addItem(World& w, const std::string& name, float x, float y, float z, uint32_t rt,
             float val) {
  w.items.push_back({name, x, y, z, rt, val});
}

World boxRoom(const P3& min, const P3& max) {
  World w;
  addBoxRoom(w, min, max);
  return w;
}

World makeArena(uint32_t seed) {
  World w;
  w.name = "arena";
  const float H = kArenaHalf, top = kArenaHeight;

  // The room, tiled like a real map: 16 x 16 floor and ceiling tiles, 16 x 4
  // tiles per wall (768 polygons).
  const int n = 16;
  // tile = 8192 / 16 = 512 units.
  const float tile = 2 * H / n;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const float x0 = -H + i * tile, z0 = -H + j * tile;
      append(w, axisQuad(1, 0, {x0, 0, z0}, {x0 + tile, 0, z0 + tile}, +1), "floor.bmp");
      append(w, axisQuad(1, top, {x0, 0, z0}, {x0 + tile, 0, z0 + tile}, -1), "ceiling.bmp");
    }
  const int rows = 4;
  // rowH = 2048 / 4 = 512, so each wall tile is 512 square.
  const float rowH = top / rows;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < rows; ++k) {
      const float a0 = -H + i * tile, y0 = k * rowH;
      append(w, axisQuad(0, -H, {0, y0, a0}, {0, y0 + rowH, a0 + tile}, +1), "wall.bmp");
      append(w, axisQuad(0, H, {0, y0, a0}, {0, y0 + rowH, a0 + tile}, -1), "wall.bmp");
      append(w, axisQuad(2, -H, {a0, y0, 0}, {a0 + tile, y0 + rowH, 0}, +1), "wall.bmp");
      append(w, axisQuad(2, H, {a0, y0, 0}, {a0 + tile, y0 + rowH, 0}, -1), "wall.bmp");
    }

  // 8 x 8 cells of 1024 units, each holding one feature in its middle and
  // leaving corridors between. Fixed counts, shuffled by the seed.
  enum Kind { Open, Pillars, Stairs, Platform };
  std::vector<Kind> kinds;
  // 20 + 14 + 14 + 16 = 64 kinds, one for each cell of the 8 x 8 grid.
  kinds.insert(kinds.end(), 20, Open);
  kinds.insert(kinds.end(), 14, Pillars);
  kinds.insert(kinds.end(), 14, Stairs);
  kinds.insert(kinds.end(), 16, Platform);
  // Scaling and offsetting the seed keeps small seeds (0 gives 12345) from starting the generator
  // at a near-zero state.
  Lcg rng{seed * 2654435761u + 12345u};
  // Fisher-Yates shuffle from the back: position i swaps with one drawn from 0..i.
  for (size_t i = kinds.size() - 1; i > 0; --i)
    std::swap(kinds[i], kinds[rng.below(static_cast<uint32_t>(i + 1))]);

  static const char* const kItems[] = {"item_health",     "item_armor",      "item_ammo_rockets",
                                       "item_ammo_slugs", "item_ammo_cells", "item_quad"};
  static const float kItemVal[] = {25, 50, 5, 5, 50, 1};
  int spawns = 0, items = 0;
  const float cell = 1024;
  for (int ci = 0; ci < 8; ++ci)
    for (int cj = 0; cj < 8; ++cj) {
      // Centres run from -4096 + 512 = -3584 to 3584, so eight 1024-unit cells exactly fill the
      // 8192-wide room.
      const float cx = -H + (ci + 0.5f) * cell, cz = -H + (cj + 0.5f) * cell;
      switch (kinds[static_cast<size_t>(ci * 8 + cj)]) {
        case Open:
          // The first eight Open cells in row-major order take the spawns. items is shared with
          // Platform cells, so the twelve item slots go to whichever cells come first.
          if (spawns < 8) {
            addSpawn(w, cx, 128, cz, static_cast<int16_t>(rng.below(65535)));
            ++spawns;
          } else if (items < 12) {
            // Names cycle through the six kinds, and respawn times cycle 10000, 15000, 20000.
            addItem(w, kItems[items % 6], cx, 32, cz, 10000 + 5000 * (items % 3),
                    kItemVal[items % 6]);
            ++items;
          }
          break;
        case Pillars:
          for (int p = 0; p < 4; ++p) {
            const float px = cx + ((p & 1) ? 256.0f : -256.0f);
            const float pz = cz + ((p & 2) ? 256.0f : -256.0f);
            // Heights run from 512 to 1024 in steps of 128. Each pillar is 128 square and stands
            // 256 from the centre on both axes.
            const float h = 512 + 128 * static_cast<float>(rng.below(5));
            appendBlock(w, {px - 64, 0, pz - 64}, {px + 64, h, pz + 64}, false, "pillar.bmp");
          }
          break;
        case Stairs: {
          const bool alongX = rng.below(2) == 0;
          for (int s = 0; s < 8; ++s) {
            // Eight steps, each 64 deep, span -256..256 across the cell and rise 32 each, so the
            // last step is 256 high.
            const float a0 = -256 + 64 * s, h = 32.0f * (s + 1);
            if (alongX)
              appendBlock(w, {cx + a0, 0, cz - 256}, {cx + a0 + 64, h, cz + 256}, false,
                          "step.bmp");
            else
              appendBlock(w, {cx - 256, 0, cz + a0}, {cx + 256, h, cz + a0 + 64}, false,
                          "step.bmp");
          }
          break;
        }
        case Platform: {
          // The deck sits at 256, 320 or 384, is 32 thick and 768 square. Its bottom face is kept
          // because it hangs above the floor.
          const float y = 256 + 64 * static_cast<float>(rng.below(3));
          appendBlock(w, {cx - 384, y, cz - 384}, {cx + 384, y + 32, cz + 384}, true,
                      "platform.bmp");
          for (int p = 0; p < 4; ++p) {
            const float px = cx + ((p & 1) ? 288.0f : -288.0f);
            const float pz = cz + ((p & 2) ? 288.0f : -288.0f);
            // Four 64-wide legs, 288 from the centre, reach exactly to the deck's underside.
            appendBlock(w, {px - 32, 0, pz - 32}, {px + 32, y, pz + 32}, false, "pillar.bmp");
          }
          if (items < 12) {
            addItem(w, kItems[items % 6], cx, y + 64, cz, 20000, kItemVal[items % 6]);
            ++items;
          }
          break;
        }
      }
    }
  // A single rebuild covers every shape above, since they all used the non-rebuilding helpers.
  w.buildGrid();
  return w;
}

}  // namespace zk::testworld
