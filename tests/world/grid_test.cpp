#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tests/support/WorldBuilder.h"
#include "world/Primitives.h"
#include "world/World.h"

namespace {

using zk::Surface;
using zk::World;

using zk::testworld::makeSurface;

std::vector<uint32_t> query(const World& w, std::array<float, 3> lo, std::array<float, 3> hi) {
  std::vector<uint32_t> out;
  w.surfacesInBox(lo.data(), hi.data(), std::inserter(out, out.begin()));
  return out;
}

const std::vector<uint32_t>& cell(const World& w, int x, int y, int z) {
  return w.cells[(x * 10 + y) * 10 + z];
}

// The next of a repeatable sequence of numbers in [0, 1); `seed` steps on.
float nextUnit(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
}

TEST(Grid, EmptyWorld) {
  World w;
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(w.gridMin[a], -2);
    EXPECT_EQ(w.gridMax[a], 2);
    EXPECT_EQ(w.invCellSize[a], 2.5f);
  }
  EXPECT_EQ(w.cellsPerAxis, 10);
  ASSERT_EQ(w.cells.size(), 1000u);
  for (const auto& c : w.cells) EXPECT_TRUE(c.empty());
  EXPECT_TRUE(query(w, {-100, -100, -100}, {100, 100, 100}).empty());
}

TEST(Grid, SingleFloorSurface) {
  World w;
  w.surfs.push_back(makeSurface({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}}));
  w.buildGrid();
  EXPECT_EQ(w.gridMin[0], -1);
  EXPECT_EQ(w.gridMin[1], -1);
  EXPECT_EQ(w.gridMin[2], -1);
  EXPECT_EQ(w.gridMax[0], 11);
  EXPECT_EQ(w.gridMax[1], 1);
  EXPECT_EQ(w.gridMax[2], 11);
  EXPECT_EQ(w.invCellSize[0], 10.0f / 12.0f);
  EXPECT_EQ(w.invCellSize[1], 5);
  EXPECT_EQ(w.invCellSize[2], 10.0f / 12.0f);
  int filed = 0;
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 10; ++y)
      for (int z = 0; z < 10; ++z) {
        const auto& c = cell(w, x, y, z);
        if (y == 5) {
          EXPECT_EQ(c, std::vector<uint32_t>{0}) << x << " " << z;
          ++filed;
        } else {
          EXPECT_TRUE(c.empty());
        }
      }
  EXPECT_EQ(filed, 100);
}

TEST(Grid, CellCoordinateRule) {
  World w;  // grid -2..2, cells of 0.4
  struct Case {
    float p;
    int cell;
  } cases[] = {
      {-2.0f, 0}, {-2.1f, 0},  // floor below zero clamps to 0
      {0.0f, 5},                // exactly on a boundary: upper cell
      {1.0f, 7},  {1.99f, 9}, {2.0f, 9}, {50.0f, 9},
      {std::numeric_limits<float>::infinity(), 9},
      {-std::numeric_limits<float>::infinity(), 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {3e38f, 9}, {-3e38f, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(w.cellCoord(c.p, 0), c.cell) << c.p;
}

TEST(Grid, QueryDeduplicatesAndSorts) {
  World w;
  // Large floor spanning every x/z cell, then small surfaces in corners.
  w.surfs.push_back(makeSurface({{0, 50, 0}, {0, 50, 100}, {100, 50, 100}}));
  w.surfs.push_back(makeSurface({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}));
  w.surfs.push_back(makeSurface({{99, 100, 99}, {99, 100, 100}, {100, 100, 100}}));
  w.buildGrid();
  EXPECT_EQ(query(w, {-1000, -1000, -1000}, {1000, 1000, 1000}),
            (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(query(w, {0, 40, 0}, {100, 60, 100}), std::vector<uint32_t>{0});
  // Boxes beyond the grid are answered from the border cells.
  EXPECT_EQ(query(w, {500, 500, 500}, {600, 600, 600}), std::vector<uint32_t>{2});
  EXPECT_EQ(query(w, {-600, -600, -600}, {-500, -500, -500}), std::vector<uint32_t>{1});
  // Inverted boxes yield nothing.
  EXPECT_TRUE(query(w, {10, 0, 0}, {0, 100, 100}).empty());
  EXPECT_TRUE(query(w, {0, 100, 0}, {100, 0, 100}).empty());
  EXPECT_TRUE(query(w, {0, 0, 100}, {100, 100, 0}).empty());
  // Non-finite boxes stay in range.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(query(w, {-inf, -inf, -inf}, {inf, inf, inf}), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(query(w, {nan, nan, nan}, {nan, nan, nan}), std::vector<uint32_t>{1});
  // The result is written through the given position.
  std::vector<uint32_t> out{7};
  const float lo[3] = {-1000, -1000, -1000}, hi[3] = {1000, 1000, 1000};
  w.surfacesInBox(lo, hi, std::back_inserter(out));
  EXPECT_EQ(out, (std::vector<uint32_t>{7, 0, 1, 2}));
}

TEST(Grid, RebuildIsIdempotentAndFollowsChanges) {
  World w;
  w.surfs.push_back(makeSurface({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}}));
  w.surfs.push_back(makeSurface({{0, 5, 0}, {0, 5, 3}, {3, 5, 3}}));
  w.buildGrid();
  const auto once = w.cells;
  w.buildGrid();
  EXPECT_EQ(w.cells, once);
  w.cells.resize(1500);
  w.buildGrid();
  EXPECT_EQ(w.cells, once);

  w.addSurface();
  const float p[3][3] = {{0, 10, 0}, {0, 10, 10}, {10, 10, 10}};
  const float st[2] = {0, 0}, rgba[4] = {0, 0, 0, 1};
  for (auto& q : p) w.surfs[2].appendPoint(q, st, rgba);
  w.rebuildGrid();
  EXPECT_EQ(w.gridMax[1], 11);
  EXPECT_EQ(query(w, {0, 9.9f, 0}, {10, 10, 10}), std::vector<uint32_t>{2});
}

TEST(Grid, NonFiniteSurfacesStayInRange) {
  World w;
  const float inf = std::numeric_limits<float>::infinity();
  w.surfs.push_back(makeSurface({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}}));
  w.surfs.push_back(makeSurface({{-inf, 0, 0}, {0, inf, 10}, {10, 0, 10}}));
  w.surfs.push_back(makeSurface({{-3e38f, -3e38f, -3e38f}, {3e38f, 3e38f, 3e38f}, {0, 1, 0}}));
  w.buildGrid();
  ASSERT_EQ(w.cells.size(), 1000u);
  const auto all = query(w, {-inf, -inf, -inf}, {inf, inf, inf});
  EXPECT_EQ(all, (std::vector<uint32_t>{0, 1, 2}));

  // A surface whose points are all NaN has empty bounds and is filed nowhere.
  World n;
  n.surfs.push_back(makeSurface({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}}));
  n.surfs.push_back(makeSurface({{NAN, NAN, NAN}, {NAN, NAN, NAN}, {NAN, NAN, NAN}}));
  n.buildGrid();
  EXPECT_EQ(query(n, {-inf, -inf, -inf}, {inf, inf, inf}), std::vector<uint32_t>{0});
  EXPECT_EQ(n.gridMax[0], 11);
}

// Every cell of the box's cell range read, then sorted and de-duplicated: the
// query's marks and its two ways of ordering must give exactly this.
std::vector<uint32_t> walkCells(const World& w, const std::array<float, 3>& lo,
                                const std::array<float, 3>& hi) {
  int l[3], h[3];
  for (int a = 0; a < 3; ++a) {
    l[a] = w.cellCoord(lo[a], a);
    h[a] = w.cellCoord(hi[a], a);
    if (h[a] < l[a]) return {};
  }
  std::vector<uint32_t> out;
  for (int x = l[0]; x <= h[0]; ++x)
    for (int y = l[1]; y <= h[1]; ++y)
      for (int z = l[2]; z <= h[2]; ++z) {
        const auto& c = cell(w, x, y, z);
        out.insert(out.end(), c.begin(), c.end());
      }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TEST(Grid, QueryMatchesAPlainWalkOverTheArena) {
  const World a = zk::testworld::makeArena(3);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  uint32_t seed = 7;
  auto next = [&] { return nextUnit(seed) * 10000 - 5000; };
  using P3 = std::array<float, 3>;
  std::vector<std::pair<P3, P3>> boxes = {
      {{-1e9f, -1e9f, -1e9f}, {1e9f, 1e9f, 1e9f}},
      {{nan, 0, 0}, {nan, 10, 10}},
      {{-inf, -inf, -inf}, {inf, inf, inf}},
      {{10, 10, 10}, {0, 0, 0}},  // inverted: nothing
  };
  for (int i = 0; i < 300; ++i) {
    P3 lo = {next(), next() / 3 + 1000, next()}, hi = lo;
    const float size = i % 3 == 0 ? 6000 : 300;
    for (float& c : hi) c += (next() + 5000) / 10000 * size;
    boxes.push_back({lo, hi});
  }
  std::vector<uint32_t> got;
  for (const auto& [lo, hi] : boxes) {
    a.collectSurfacesInBox(lo.data(), hi.data(), got);
    ASSERT_EQ(got, walkCells(a, lo, hi)) << lo[0] << "," << lo[1] << "," << lo[2];
  }
}

TEST(Grid, MovedFromWorldAnswersNothing) {
  World w;
  w.surfs.push_back(makeSurface({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}}));
  w.buildGrid();
  World moved = std::move(w);
  EXPECT_EQ(query(moved, {0, 0, 0}, {1, 1, 1}), std::vector<uint32_t>{0});
  EXPECT_TRUE(query(w, {0, 0, 0}, {1, 1, 1}).empty());  // NOLINT(bugprone-use-after-move)
}

// ---- segment queries ---------------------------------------------------------

struct SegmentCase {
  std::array<float, 3> start, dir;
  float tmax;
};

// What the segment queries gave when their candidates came from every cell of
// the segment's box: the nearest-hit loop over those candidates.
struct BoxAnswer {
  std::vector<uint32_t> candidates;
  bool traced = false, picked = false;
  zk::Hit trace, pick;
  uint32_t pickIndex = 0;
};

BoxAnswer answerFromTheBox(const World& w, const SegmentCase& c) {
  float lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    const float end = c.start[a] + c.dir[a] * c.tmax;
    lo[a] = c.dir[a] > 0 ? c.start[a] : c.dir[a] < 0 ? end : c.start[a];
    hi[a] = c.dir[a] > 0 ? end : c.dir[a] < 0 ? c.start[a] : c.start[a];
  }
  BoxAnswer r;
  w.collectSurfacesInBox(lo, hi, r.candidates);
  float traceLimit = c.tmax, pickLimit = c.tmax;
  for (uint32_t i : r.candidates) {
    const Surface& S = w.surfs[i];
    if (S.solid && zk::segment_hits_surface(S, c.start.data(), c.dir.data(), r.trace, traceLimit))
      traceLimit = r.trace.t;
    if (S.visible && (zk::segment_hits_surface(S, c.start.data(), c.dir.data(), r.pick, pickLimit) ||
                      zk::segment_hits_surface_back(S, c.start.data(), c.dir.data(), r.pick, pickLimit))) {
      pickLimit = r.pick.t;
      r.pickIndex = i;
    }
  }
  r.traced = r.trace.t < FLT_MAX;
  r.picked = r.pick.t < FLT_MAX;
  return r;
}

bool sameHit(const zk::Hit& a, const zk::Hit& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The walk along the segment may leave out only surfaces that no segment test
// can meet, so every query answers bit for bit as from the whole box.
void expectSegmentQueriesMatchTheBox(const World& w, const SegmentCase& c, const std::string& what) {
  const BoxAnswer want = answerFromTheBox(w, c);
  std::vector<uint32_t> walked;
  w.collectSurfacesOnSegment(c.start.data(), c.dir.data(), c.tmax, walked);
  ASSERT_TRUE(std::is_sorted(walked.begin(), walked.end())) << what;
  ASSERT_EQ(std::adjacent_find(walked.begin(), walked.end()), walked.end()) << what;
  ASSERT_TRUE(std::includes(want.candidates.begin(), want.candidates.end(), walked.begin(), walked.end()))
      << what;
  for (uint32_t i : want.candidates) {
    if (std::binary_search(walked.begin(), walked.end(), i)) continue;
    zk::Hit h;
    ASSERT_FALSE(zk::segment_hits_surface(w.surfs[i], c.start.data(), c.dir.data(), h, c.tmax))
        << what << ": left out surface " << i;
    ASSERT_FALSE(zk::segment_hits_surface_back(w.surfs[i], c.start.data(), c.dir.data(), h, c.tmax))
        << what << ": left out surface " << i;
  }
  zk::Hit trace, pick;
  uint32_t index = 12345;
  ASSERT_EQ(w.traceSegment(c.start.data(), c.dir.data(), trace, c.tmax), want.traced) << what;
  ASSERT_EQ(w.segmentBlocked(c.start.data(), c.dir.data(), c.tmax), want.traced) << what;
  if (want.traced) {
    ASSERT_TRUE(sameHit(trace, want.trace)) << what;
  }
  ASSERT_EQ(w.pickSurface(c.start.data(), c.dir.data(), pick, index, c.tmax), want.picked) << what;
  if (want.picked) {
    ASSERT_TRUE(sameHit(pick, want.pick)) << what;
    ASSERT_EQ(index, want.pickIndex) << what;
  } else {
    ASSERT_EQ(index, 12345u) << what;
  }
}

// Square quads and triangles of every size and slant, some of them bent (a
// point moved off the plane of the first three), in a 1000-unit cube.
World polygonSoup(uint32_t seed) {
  World w;
  auto next = [&] { return nextUnit(seed); };
  for (int k = 0; k < 300; ++k) {
    const float size = k % 10 == 0 ? 600 : 5 + next() * 120;
    const zk::testworld::P3 c = {next() * 1000, next() * 1000, next() * 1000};
    zk::testworld::P3 u = {next() - 0.5f, next() - 0.5f, next() - 0.5f};
    zk::testworld::P3 v = {next() - 0.5f, next() - 0.5f, next() - 0.5f};
    if (k % 3 == 0) {  // axis-aligned, as most map faces are
      u = {0, 0, 0};
      v = {0, 0, 0};
      u[k / 3 % 3] = 1;
      v[(k / 3 + 1) % 3] = 1;
    }
    auto at = [&](float s, float t) {
      return zk::testworld::P3{c[0] + (u[0] * s + v[0] * t) * size, c[1] + (u[1] * s + v[1] * t) * size,
                               c[2] + (u[2] * s + v[2] * t) * size};
    };
    std::vector<zk::testworld::P3> pts = {at(0, 0), at(0, 1), at(1, 1)};
    if (k % 2 == 0) pts.push_back(at(1, 0));
    if (k % 7 == 0) pts.back()[1] += size * (next() - 0.5f);  // bent
    w.surfs.push_back(makeSurface(pts));
  }
  w.buildGrid();
  return w;
}

// Faces lying on and across cell boundaries: bounds 0..78, so the grid runs
// from -1 to 79 in cells of exactly 8 and every boundary (7, 15, ..., 71) is
// exact; each face is a square of side 8 on a boundary plane, from a boundary
// point.
World boundaryGrid() {
  World w;
  using P3 = zk::testworld::P3;
  w.surfs.push_back(makeSurface({{0, 0, 0}, {0, 0, 78}, {78, 0, 78}, {78, 0, 0}}));
  w.surfs.push_back(makeSurface({{0, 78, 0}, {78, 78, 0}, {78, 78, 78}, {0, 78, 78}}));
  for (int a = 0; a < 3; ++a)
    for (float at : {15.0f, 31.0f, 47.0f})
      for (float p : {7.0f, 23.0f, 39.0f})
        for (bool flip : {false, true}) {
          const int u = (a + 1) % 3, v = (a + 2) % 3;
          P3 q[4];
          for (int k = 0; k < 4; ++k) {
            q[k][a] = at;
            q[k][u] = p + ((k == 1 || k == 2) ? 8.0f : 0.0f);
            q[k][v] = p + ((k >= 2) ? 8.0f : 0.0f);
          }
          if (flip) w.surfs.push_back(makeSurface({q[3], q[2], q[1], q[0]}));
          else w.surfs.push_back(makeSurface({q[0], q[1], q[2], q[3]}));
        }
  w.buildGrid();
  return w;
}

TEST(Grid, SegmentQueriesAnswerAsFromTheWholeBox) {
  struct WorldCase {
    const char* name;
    World world;
    float lo, hi;  // where segment points are drawn
    bool snap;     // coordinates on cell boundaries and dir components of zero
  };
  std::vector<WorldCase> worlds;
  worlds.push_back({"arena", zk::testworld::makeArena(1), -4500, 4500, false});
  worlds.push_back({"soup", polygonSoup(3), -200, 1200, false});
  worlds.push_back({"boundaries", boundaryGrid(), -10, 90, true});
  ASSERT_EQ(worlds[2].world.gridMin[0], -1);
  ASSERT_EQ(worlds[2].world.invCellSize[0], 0.125f);
  uint32_t seed = 2024;
  auto next = [&] { return nextUnit(seed); };
  for (const WorldCase& wc : worlds) {
    auto point = [&] {
      std::array<float, 3> p;
      for (float& c : p) {
        c = wc.lo + next() * (wc.hi - wc.lo);
        if (wc.snap && next() < 0.6f) c = -1 + 8 * std::floor(next() * 11);  // a cell boundary
      }
      return p;
    };
    for (int k = 0; k < 3000; ++k) {
      SegmentCase c;
      c.start = point();
      const std::array<float, 3> end = point();
      for (int a = 0; a < 3; ++a) c.dir[a] = end[a] - c.start[a];
      if (wc.snap && k % 3 == 0) c.dir[k / 3 % 3] = 0;  // along a boundary plane
      switch (k % 4) {
        case 0: c.tmax = 1; break;  // from point to point
        case 1: c.tmax = next() * 3; break;
        case 2: {  // a unit direction reaching far beyond the grid
          const float len = std::sqrt(c.dir[0] * c.dir[0] + c.dir[1] * c.dir[1] + c.dir[2] * c.dir[2]);
          if (len > 0)
            for (float& d : c.dir) d /= len;
          c.tmax = 100000;
          break;
        }
        default: c.tmax = 0.5f;
      }
      expectSegmentQueriesMatchTheBox(wc.world, c, std::string(wc.name) + " segment " + std::to_string(k));
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Grid, SegmentQueriesEdgeCases) {
  World soup = polygonSoup(5);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::pair<std::string, SegmentCase>> cases = {
      {"no length", {{500, 500, 500}, {0, 0, 0}, 10}},
      {"zero tmax", {{500, 500, 500}, {1, 0, 0}, 0}},
      {"negative tmax", {{500, 500, 500}, {1, 1, 1}, -100}},
      {"infinite tmax", {{500, 500, 500}, {0.3f, -0.2f, 0.9f}, inf}},
      {"NaN start", {{nan, 500, 500}, {1, 0, 0}, 100}},
      {"infinite direction", {{500, 500, 500}, {inf, 0, 0}, 1}},
      {"tiny direction", {{500, 500, 500}, {1e-30f, -1e-30f, 1e-30f}, 1e30f}},
      {"far outside", {{-1e7f, 3e6f, 1e7f}, {1e7f, -3e6f, -1e7f}, 2}},
      {"huge tmax", {{0, 0, 0}, {1, 1, 1}, FLT_MAX}},
  };
  // A fourth point that is not finite leaves the bend unknown: the walk then
  // answers from the whole box.
  World odd = soup;
  odd.surfs.push_back(makeSurface({{400, 400, 400}, {400, 400, 600}, {600, 400, 600}, {600, nan, 400}}));
  odd.buildGrid();
  EXPECT_EQ(odd.segmentIndex.pad, inf);
  for (const World* w : {&soup, &odd})
    for (const auto& [name, c] : cases) expectSegmentQueriesMatchTheBox(*w, c, name);
  expectSegmentQueriesMatchTheBox(odd, {{500, 500, 500}, {0, -1, 0}, 1000}, "down onto the odd quad");
}

// A quad bent so far that the plane of its first three points, which the
// segment tests intersect, leaves the quad's bounds: the plane rises to y = 9
// near the fourth point while the points span y 0..1. Where the grid's cells
// are tall, the box holds the quad and a trace at y = 9 meets it well away
// from its bounds: the walk must still offer it. Where they are short, the
// box misses the quad, and so must the walk.
TEST(Grid, SegmentQueriesFindBentSurfacesOffTheirBounds) {
  const std::vector<zk::testworld::P3> bent = {{0, 0, 0}, {0, 0, 10}, {10, 1, 10}, {100, 0, 0}};
  World tall;
  tall.surfs.push_back(makeSurface(bent));
  tall.surfs.push_back(makeSurface({{-50, 1000, -50}, {-50, 1000, 50}, {150, 1000, 50}}));
  tall.buildGrid();
  World low;
  low.surfs.push_back(makeSurface(bent));
  low.buildGrid();
  EXPECT_GT(tall.segmentIndex.pad, 8.0f);
  const SegmentCase c = {{80, 9, 0.5f}, {1, 0, 0}, 15};
  for (const World* w : {&tall, &low}) {
    const bool isTall = w == &tall;
    expectSegmentQueriesMatchTheBox(*w, c, isTall ? "tall cells" : "short cells");
    zk::Hit h;
    ASSERT_EQ(w->traceSegment(c.start.data(), c.dir.data(), h, c.tmax), isTall);
    if (isTall) {
      EXPECT_NEAR(h.point[0], 90, 0.01);
      EXPECT_EQ(h.point[1], 9);
    }
  }
}

// Three points so nearly in a line that the rounding of their cross product
// tilts the derived plane far away from the second and third: a segment test
// meets this triangle about ten units beyond its bounds, and the walk must
// allow for that as it does for a bend.
TEST(Grid, SegmentQueriesFindSliversOffTheirBounds) {
  World w;
  w.surfs.push_back(makeSurface({{103.977646f, 204.373764f, 311.560577f},
                                 {405.037231f, 495.109436f, 622.663696f},
                                 {844.620789f, 919.618835f, 1076.91211f}}));
  w.buildGrid();
  const Surface& s = w.surfs[0];
  const zk::Vertex& second = s.points[1];
  EXPECT_GT(std::fabs(s.normal[0] * second.x + s.normal[1] * second.y + s.normal[2] * second.z + s.planeDist),
            100.0f);
  const SegmentCase c = {{93.3349609f, 342.019226f, 458.848785f}, {1, 0, 0}, 2};
  expectSegmentQueriesMatchTheBox(w, c, "sliver");
  zk::Hit h;
  uint32_t index = 1;
  ASSERT_TRUE(w.pickSurface(c.start.data(), c.dir.data(), h, index, c.tmax));
  EXPECT_EQ(index, 0u);
  EXPECT_LT(h.point[0], s.boundsMin[0] - 5);
}

}  // namespace
