/*
 * Tests for Surface and World. A surface derives its plane (normal, plane distance, solid flag),
 * bounding box and texture coordinates from its points whenever they change. The world holds
 * surfaces with spawns, items, per-surface colours and a fixed grid of cells listing surface
 * indices. Texture coordinates come from two position coordinates picked by the facing axis,
 * divided by texscale, then scaled per axis and rotated; forceuv keeps the supplied ones. The
 * tests cover defaults, degenerate and non-finite geometry, index checks, and how copying and
 * erasing keep the cell grid consistent.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "tests/support/WorldBuilder.h"
#include "world/World.h"

namespace {

using zk::Surface;
using zk::World;

using zk::testworld::makeSurface;

// Exact float comparison of three components; the tests pick values that are exact in float.
void expectVec(const float* v, float x, float y, float z) {
  EXPECT_EQ(v[0], x);
  EXPECT_EQ(v[1], y);
  EXPECT_EQ(v[2], z);
}

TEST(Surface, NewSurfaceDefaults) {
  Surface s;
  EXPECT_TRUE(s.points.empty());
  EXPECT_EQ(s.texname, "");
  EXPECT_EQ(s.texscale, 512);
  EXPECT_EQ(s.texscales, 1);
  EXPECT_EQ(s.texscalet, 1);
  EXPECT_EQ(s.texangle, 0);
  EXPECT_TRUE(s.visible);
  EXPECT_FALSE(s.flat);
  EXPECT_FALSE(s.solid);
  EXPECT_FALSE(s.forceuv);
  expectVec(s.color, 1, 1, 1);
  expectVec(s.normal, 0, 0, 0);
  EXPECT_EQ(s.planeDist, 0);
}

TEST(Surface, TwoPointsAreDegenerateAndKeepTextureCoordinates) {
  Surface s;
  zk::Vertex v;
  v.x = 3;
  v.s = 7;
  v.t = 8;
  s.points = {v, v};
  s.solid = true;
  s.normal[1] = 1;
  s.planeDist = 5;
  s.boundsMax[0] = 9;
  // With fewer than three points recompute zeroes solid, normal, plane distance and even the
  // bounds, although a point has x = 3, yet the stored s and t are left alone.
  s.recompute();
  EXPECT_FALSE(s.solid);
  expectVec(s.normal, 0, 0, 0);
  expectVec(s.boundsMin, 0, 0, 0);
  expectVec(s.boundsMax, 0, 0, 0);
  EXPECT_EQ(s.planeDist, 0);
  EXPECT_EQ(s.points[0].s, 7);
  EXPECT_EQ(s.points[1].t, 8);
}

TEST(Surface, FloorTriangle) {
  // The first two edges give a cross product along +y, so the floor is solid with plane distance
  // 0; the third point (512,0,512) maps to s = 512/512 = 1 and t = 512/512 = 1.
  Surface s = makeSurface({{0, 0, 0}, {0, 0, 512}, {512, 0, 512}});
  EXPECT_TRUE(s.solid);
  expectVec(s.normal, 0, 1, 0);
  EXPECT_EQ(s.planeDist, 0);
  expectVec(s.boundsMin, 0, 0, 0);
  expectVec(s.boundsMax, 512, 0, 512);
  EXPECT_EQ(s.points[2].s, 1);
  EXPECT_EQ(s.points[2].t, 1);
  // A further point on the same plane: s from z, t from x.
  const float p[3] = {512, 0, 1024}, st[2] = {0, 0}, rgba[4] = {0, 0, 0, 1};
  // Appending recomputes only the derived fields: z = 1024 gives s = 2, x = 512 gives t = 1, and
  // the bounds grow to take in the new point.
  s.appendPoint(p, st, rgba);
  EXPECT_EQ(s.points[3].s, 2);
  EXPECT_EQ(s.points[3].t, 1);
  expectVec(s.boundsMax, 512, 0, 1024);

  // Reversing the winding flips the normal to -y but keeps the same s/t mapping, so the first
  // point still maps to (1, 1).
  Surface r = makeSurface({{512, 0, 512}, {0, 0, 512}, {0, 0, 0}});
  expectVec(r.normal, 0, -1, 0);
  EXPECT_EQ(r.points[0].s, 1);
  EXPECT_EQ(r.points[0].t, 1);
}

TEST(Surface, PlaneDistanceAndWalls) {
  // Wall facing +x at x = 5: s from y, t from z.
  Surface s = makeSurface({{5, 0, 0}, {5, 512, 0}, {5, 512, 1024}});
  expectVec(s.normal, 1, 0, 0);
  // The plane distance is the negated dot product of the normal with a point: normal (1,0,0) and x
  // = 5 give -5.
  EXPECT_EQ(s.planeDist, -5);
  // Point (5, 512, 1024) gives s = 512/512 = 1 and t = 1024/512 = 2.
  EXPECT_EQ(s.points[2].s, 1);
  EXPECT_EQ(s.points[2].t, 2);
  // Wall facing along z: s from x, t from y.
  Surface w = makeSurface({{0, 0, 3}, {1024, 0, 3}, {1024, 512, 3}});
  expectVec(w.normal, 0, 0, 1);
  EXPECT_EQ(w.planeDist, -3);
  EXPECT_EQ(w.points[2].s, 2);
  EXPECT_EQ(w.points[2].t, 1);
}

TEST(Surface, CollinearPointsGetBoundsAndXAxisMapping) {
  // The edges are collinear, so the cross product is zero and the surface is not solid; unlike the
  // two-point case its bounds are still computed, and its mapping follows the x-facing wall rule.
  Surface s = makeSurface({{0, 0, 0}, {1, 512, 1024}, {2, 1024, 2048}});
  EXPECT_FALSE(s.solid);
  expectVec(s.normal, 0, 0, 0);
  EXPECT_EQ(s.planeDist, 0);
  expectVec(s.boundsMin, 0, 0, 0);
  expectVec(s.boundsMax, 2, 1024, 2048);
  EXPECT_EQ(s.points[1].s, 1);  // from y
  EXPECT_EQ(s.points[1].t, 2);  // from z
}

TEST(Surface, NonFiniteAndOverflowingNormals) {
  // 3e20 squared is about 9e40, past the largest float, so the normal would not be finite; such
  // surfaces get a zero normal and are not solid.
  Surface big = makeSurface({{0, 0, 0}, {0, 0, 3e20f}, {3e20f, 0, 3e20f}});
  EXPECT_FALSE(big.solid);  // cross product overflows
  expectVec(big.normal, 0, 0, 0);
  Surface nan = makeSurface({{NAN, 0, 0}, {0, 0, 1}, {1, 0, 1}});
  EXPECT_FALSE(nan.solid);
  expectVec(nan.normal, 0, 0, 0);
  Surface tiny = makeSurface({{0, 0, 0}, {0, 0, 1e-30f}, {1e-30f, 0, 1e-30f}});
  EXPECT_FALSE(tiny.solid);  // cross product underflows to 0
}

TEST(Surface, TextureAngleAndScales) {
  Surface s = makeSurface({{0, 0, 0}, {0, 0, 512}, {512, 0, 512}, {512, 0, 0}});
  // Point 3 (512,0,0) starts at (s,t) = (0,1); rotating by 90 degrees gives (-1,0), checked with a
  // tolerance because of cosine rounding.
  s.setTexAngle(90);
  EXPECT_NEAR(s.points[3].s, -1, 1e-6);
  EXPECT_NEAR(s.points[3].t, 0, 1e-6);
  s.setTexAngle(0);
  s.setTexScale(256);
  EXPECT_EQ(s.points[2].s, 2);
  // The per-axis scales multiply the values from texscale 256: point 2 has (s,t) = (2,2), so 0.5
  // gives s = 1 and 3 gives t = 6.
  s.setTexScaleS(0.5f);
  s.setTexScaleT(3);
  EXPECT_EQ(s.points[2].s, 1);
  EXPECT_EQ(s.points[2].t, 6);
}

TEST(Surface, ForceUvKeepsStoredCoordinates) {
  Surface s;
  s.forceuv = true;
  const float st[2] = {0.25f, 0.75f}, rgba[4] = {1, 1, 1, 1};
  const float a[3] = {0, 0, 0}, b[3] = {0, 0, 512}, c[3] = {512, 0, 512};
  s.appendPoint(a, st, rgba);
  s.appendPoint(b, st, rgba);
  s.appendPoint(c, st, rgba);
  // forceuv only affects texture coordinates: the plane and bounds are still derived from the
  // three appended points.
  EXPECT_TRUE(s.solid);
  expectVec(s.normal, 0, 1, 0);
  expectVec(s.boundsMax, 512, 0, 512);
  for (const auto& p : s.points) {
    EXPECT_EQ(p.s, 0.25f);
    EXPECT_EQ(p.t, 0.75f);
  }
}

TEST(Surface, PointSettersAndInvalidIndices) {
  Surface s = makeSurface({{0, 0, 0}, {0, 0, 512}, {512, 0, 512}});
  const float pos[3] = {0, 0, 1024}, st[2] = {9, 9}, rgba[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  s.setPoint(1, pos, st, rgba);
  EXPECT_EQ(s.points[1].z, 1024);
  // setPoint takes position and colour from its arguments but derives s again from z = 1024,
  // giving 2.
  EXPECT_EQ(s.points[1].s, 2);  // derived again, not 9
  EXPECT_EQ(s.points[1].r, 0.1f);
  EXPECT_EQ(s.points[1].a, 0.4f);
  expectVec(s.boundsMax, 512, 0, 1024);

  const Surface before = s;
  // Indices at or past the point count, including UINT32_MAX, are ignored by both setPoint and
  // erasePoint, leaving the surface equal to before.
  s.setPoint(3, pos, st, rgba);
  s.setPoint(UINT32_MAX, pos, st, rgba);
  s.erasePoint(3);
  s.erasePoint(UINT32_MAX);
  ASSERT_EQ(s.points.size(), 3u);
  EXPECT_EQ(s.points[1].z, before.points[1].z);

  s.erasePoint(0);
  ASSERT_EQ(s.points.size(), 2u);
  EXPECT_EQ(s.points[0].z, 1024);
  // Erasing down to two points makes the surface degenerate again, so it loses its solid flag.
  EXPECT_FALSE(s.solid);
  s.clearPoints();
  EXPECT_TRUE(s.points.empty());
}

TEST(World, EmptyWorld) {
  World w;
  EXPECT_TRUE(w.surfs.empty());
  EXPECT_TRUE(w.spawns.empty());
  EXPECT_TRUE(w.items.empty());
  EXPECT_TRUE(w.triggers.empty());
  EXPECT_TRUE(w.colors.empty());
  EXPECT_EQ(w.name, "");
  // A new world starts with a grid of 1000 cells.
  EXPECT_EQ(w.cells.size(), 1000u);
}

TEST(World, AddSurfaceCopiesTheLastSurfaceSettings) {
  World w;
  w.surfs.push_back(makeSurface({{0, 0, 0}, {0, 0, 512}, {512, 0, 512}}));
  w.surfs[0].texname = "rock.jpg";
  w.surfs[0].flat = true;
  w.surfs[0].texangle = 30;
  w.surfs[0].color[1] = 0.5f;
  w.rebuildGrid();
  // addSurface returns the new index and copies texture, flat flag, angle and colour from the last
  // surface, but none of its points or derived geometry.
  EXPECT_EQ(w.addSurface(), 1u);
  ASSERT_EQ(w.surfs.size(), 2u);
  const Surface& s = w.surfs[1];
  EXPECT_TRUE(s.points.empty());
  EXPECT_EQ(s.texname, "rock.jpg");
  EXPECT_TRUE(s.flat);
  EXPECT_EQ(s.texangle, 30);
  EXPECT_EQ(s.color[1], 0.5f);
  EXPECT_FALSE(s.solid);
  expectVec(s.normal, 0, 0, 0);
  expectVec(s.boundsMax, 0, 0, 0);
}

TEST(World, AddSurfaceOnEmptyWorldUsesFileDefaults) {
  World w;
  EXPECT_EQ(w.addSurface(), 0u);
  ASSERT_EQ(w.surfs.size(), 1u);
  // With no surface to copy, the new one gets the texture name debug.bmp instead of the empty
  // Surface default.
  EXPECT_EQ(w.surfs[0].texname, "debug.bmp");
  EXPECT_EQ(w.surfs[0].texscale, 512);
  EXPECT_TRUE(w.surfs[0].visible);
  EXPECT_FALSE(w.surfs[0].forceuv);
}

TEST(World, EraseSurface) {
  World w;
  w.surfs.push_back(makeSurface({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}}));
  w.surfs.push_back(makeSurface({{0, 5, 0}, {0, 5, 10}, {10, 5, 10}}));
  w.colors.resize(2);
  w.rebuildGrid();
  w.eraseSurface(7);  // invalid: nothing changes
  EXPECT_EQ(w.surfs.size(), 2u);
  w.eraseSurface(0);
  ASSERT_EQ(w.surfs.size(), 1u);
  EXPECT_EQ(w.surfs[0].points[0].y, 5);
  // The colour list keeps its two entries after the erase, while the cells are renumbered so every
  // entry refers to the one remaining surface, now index 0.
  EXPECT_EQ(w.colors.size(), 2u);
  for (const auto& cell : w.cells)
    for (uint32_t i : cell) EXPECT_EQ(i, 0u);
}

TEST(World, SnapVertices) {
  World w;
  w.surfs.push_back(makeSurface({{7.9f, 8, -8}, {0, 0, 10}, {10, 0, 10}}));
  World unchanged = w;
  w.snapVertices(16);
  // Each coordinate becomes round(v / 16) * 16: 7.9 gives 0, and 8 and -8, exactly half a step,
  // round away from zero to 16 and -16.
  EXPECT_EQ(w.surfs[0].points[0].x, 0);
  EXPECT_EQ(w.surfs[0].points[0].y, 16);
  EXPECT_EQ(w.surfs[0].points[0].z, -16);
  EXPECT_EQ(w.surfs[0].points[1].z, 16);  // 10/16 rounds up

  World zero = unchanged;
  // A grid size of 0 leaves every vertex as it was.
  zero.snapVertices(0);
  EXPECT_EQ(zero.surfs[0].points[0].x, 7.9f);
  EXPECT_EQ(zero.surfs[0].points[1].z, 10);
  // g = -16: round(x / g) * g lands on the same multiples as 16.
  World negative = unchanged;
  negative.snapVertices(-16);
  EXPECT_EQ(negative.surfs[0].points[0].x, 0);
  EXPECT_EQ(negative.surfs[0].points[0].y, 16);
  EXPECT_EQ(negative.surfs[0].points[0].z, -16);
  EXPECT_EQ(negative.surfs[0].points[1].z, 16);
}

TEST(World, ResetLights) {
  World w;
  w.surfs.push_back(makeSurface({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}}));
  for (auto& p : w.surfs[0].points) p.r = p.g = p.b = p.a = 0.5f;
  w.resetLights();
  for (const auto& p : w.surfs[0].points) {
    EXPECT_EQ(p.r, 0);
    EXPECT_EQ(p.g, 0);
    EXPECT_EQ(p.b, 0);
    EXPECT_EQ(p.a, 1);
  }
}

TEST(World, CopyIsDeepAndNeedsNoRebuild) {
  World w;
  w.surfs.push_back(makeSurface({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}}));
  w.spawns.push_back({1, 2, 3, -5});
  w.items.push_back({"item_health", 1, 2, 3, 30000, 25});
  w.name = "arena";
  w.rebuildGrid();
  // Copying duplicates surfaces and cells, so later changes to the source do not reach the copy,
  // and the copy answers box queries without a rebuildGrid call.
  World c = w;
  w.surfs[0].points[0].x = 99;
  w.cells[0].push_back(42);
  EXPECT_EQ(c.surfs[0].points[0].x, 0);
  EXPECT_EQ(c.name, "arena");
  EXPECT_EQ(c.spawns[0].yaw, -5);
  EXPECT_EQ(c.items[0].rt, 30000u);
  EXPECT_EQ(c.cells, World(c).cells);
  const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  std::vector<uint32_t> out;
  // The box (0,0,0)-(1,1,1) overlaps the floor's corner, so only surface 0 is reported.
  c.surfacesInBox(lo, hi, std::back_inserter(out));
  EXPECT_EQ(out, std::vector<uint32_t>{0});
}

TEST(World, ParseErrorMessage) {
  World::ParseError e("no spawns found");
  // what() wraps the detail in a fixed prefix and a trailing full stop, while detail keeps the
  // bare text.
  EXPECT_STREQ(e.what(), "Error parsing world: no spawns found.");
  EXPECT_EQ(e.detail, "no spawns found");
}

}  // namespace
