#pragma once
// The arena: convex textured polygons, spawns, items, triggers, and the uniform
// collision grid over the polygons.
//
// Consistency rules every writer follows:
//  - after changing a surface's points or texture settings, Surface::recompute
//    (the Surface setters do it themselves);
//  - after changing the surface list or any surface's points, World::buildGrid
//    (addSurface and eraseSurface do it; after point setters call rebuildGrid).

#include <array>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "world/Geometry.h"

namespace zk {

struct Vertex {
  float x = 0, y = 0, z = 0;
  float s = 0, t = 0;  // texture coordinates, in texture repeats
  float r = 0, g = 0, b = 0;  // vertex light
  float a = 0;
};

// One convex polygon. The first three points fix the normal.
struct Surface {
  std::vector<Vertex> points;
  std::string texname;
  float texscale = 512;
  float texscales = 1;
  float texscalet = 1;
  float texangle = 0;  // degrees
  bool visible = true;
  bool flat = false;
  bool solid = false;    // derived
  bool forceuv = false;  // keep the stored s, t
  float color[3] = {1, 1, 1};
  // Derived by recompute:
  float normal[3] = {0, 0, 0};
  float boundsMin[3] = {0, 0, 0};
  float boundsMax[3] = {0, 0, 0};
  float planeDist = 0;  // normal . p + planeDist == 0 on the plane

  // Derives normal, plane, bounds, solid flag and (unless forceuv) s, t.
  void recompute();

  // Each setter ends with recompute; none rebuilds a world's grid. An invalid
  // point index changes nothing.
  void setPoint(uint32_t i, const float position[3], const float st[2], const float rgba[4]);
  void appendPoint(const float position[3], const float st[2], const float rgba[4]);
  void erasePoint(uint32_t i);
  void clearPoints();
  void setTexScale(float v);
  void setTexScaleS(float v);
  void setTexScaleT(float v);
  void setTexAngle(float degrees);
};

class World {
 public:
  struct Spawn {
    float x = 0, y = 0, z = 0;
    int16_t yaw = 0;  // 16-bit angle units, 65535 to the turn
  };

  struct Item {
    std::string name;  // item kind, e.g. "item_health"
    float x = 0, y = 0, z = 0;
    uint32_t rt = 0;  // respawn delay, milliseconds
    float val = 0;    // amount
  };

  struct Trigger {
    std::string name;  // trigger kind
    Surface volume;
    float px = 0, py = 0, pz = 0;  // destination
    float vx = 0, vy = 0, vz = 0;  // velocity
    int16_t yaw = 0, pitch = 0;    // 16-bit angle units
  };

  class ParseError : public std::runtime_error {
   public:
    explicit ParseError(const std::string& detail);
    std::string detail;
  };

  std::vector<Surface> surfs;
  std::vector<Spawn> spawns;
  std::vector<Item> items;
  std::vector<Trigger> triggers;
  std::vector<std::array<float, 3>> colors;  // one per surface, for untextured drawing
  std::string name;

  // Collision grid: cellsPerAxis^3 cells over [gridMin, gridMax]; cell
  // (ix, iy, iz) is cells[(ix * cellsPerAxis + iy) * cellsPerAxis + iz] and
  // lists, ascending, every surface whose bounds overlap it.
  float gridMin[3] = {0, 0, 0};
  float gridMax[3] = {0, 0, 0};
  int32_t cellsPerAxis = 10;
  float invCellSize[3] = {0, 0, 0};
  std::vector<std::vector<uint32_t>> cells;
  // Derived by buildGrid for the segment queries: the entries of
  // `cells` laid out flat, cell after cell (cell c's from first[c] to
  // first[c + 1]), with the bounds of their surfaces, and the most any
  // surface's plane strays from its points along its dominant normal axis
  // (non-planar polygons).
  struct SegmentIndex {
    std::vector<uint32_t> first;
    std::array<std::vector<float>, 6> bounds;  // min x, y, z, max x, y, z
    float pad = 0;
  };
  SegmentIndex segmentIndex;

  World();
  World(const World&) = default;
  World(World&&) noexcept = default;
  World& operator=(const World&) = default;
  World& operator=(World&&) noexcept = default;
  ~World() = default;

  // --- model ---
  void rebuildGrid();
  // Appends a point-less surface modelled on the last one (or a default
  // "debug.bmp" surface when there is none), rebuilds the grid, returns its index.
  uint32_t addSurface();
  // Removes surfs[i] and rebuilds the grid; an invalid index changes nothing.
  // `colors` keeps its length.
  void eraseSurface(uint32_t i);
  // Every point's colour becomes (0, 0, 0, 1).
  void resetLights();
  // Rounds every point position to multiples of step (a negative step acts as
  // its magnitude); step 0 changes nothing.
  void snapVertices(int32_t step);

  // --- collision grid ---
  void buildGrid();
  // Indices of the surfaces filed in the cells that the box overlaps, each
  // once, ascending, written through `out`; an index the surface list does not
  // hold (a grid not rebuilt after a removal) is left out.
  template <class OutputIt>
  void surfacesInBox(const float boxMin[3], const float boxMax[3], OutputIt out) const {
    std::vector<uint32_t> found;
    collectSurfacesInBox(boxMin, boxMax, found);
    for (uint32_t i : found) *out++ = i;
  }
  // Replaces `result` with the indices surfacesInBox would yield.
  void collectSurfacesInBox(const float boxMin[3], const float boxMax[3],
                            std::vector<uint32_t>& result) const;
  // The surfaces of the cells along start + dir*t, 0 <= t <= tmax, ascending:
  // those of collectSurfacesInBox for the segment's box, less only surfaces
  // that no segment test on this segment can meet.
  void collectSurfacesOnSegment(const float start[3], const float dir[3], float tmax,
                                std::vector<uint32_t>& result) const;
  // Cell coordinate of position p on axis a, clamped to 0..cellsPerAxis-1.
  int cellCoord(float p, int axis) const;

  // --- collision queries (Collision.cpp) ---
  // Sphere s moving by v*t, 0 <= t <= tmax: earliest contact with a solid surface.
  bool sweepSphere(const Sphere& s, const float v[3], Hit& out, float tmax) const;
  // Moves s out of the solid surfaces it penetrates (at most 12 passes).
  void pushSphereOut(Sphere& s, float margin, float limit) const;
  // Nearest front face of a solid surface met by start + dir*t, 0 <= t < tmax.
  bool traceSegment(const float start[3], const float dir[3], Hit& out, float tmax) const;
  // Whether traceSegment would find a hit, without looking for the nearest.
  bool segmentBlocked(const float start[3], const float dir[3], float tmax) const;
  // Like traceSegment over visible surfaces, from either side; index is
  // written only on a hit.
  bool pickSurface(const float start[3], const float dir[3], Hit& out, uint32_t& index,
                   float tmax) const;

  // --- vertex lighting (Lighting.cpp) ---
  void addLight(const float L[3], float k);
  // Editor form; `a` has no effect.
  void addLight(float a, float k, const float L[3]);
  void paintLight(const float start[3], const float dir[3], float amount);
};

}  // namespace zk
