#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "tests/support/WorldBuilder.h"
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
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return (static_cast<float>(seed >> 8) / static_cast<float>(1u << 24)) * 10000 - 5000;
  };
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

}  // namespace
