/*
 * Tests for world lighting: addLight adds an inverse-distance brightness to every vertex colour,
 * and solid surfaces facing the light can shadow points. paintLight casts a ray and shares a fixed
 * amount over the vertices of the surface it hits. Each world is cleared with resetLights first,
 * so every expectation starts from zero rgb and alpha 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/WorldBuilder.h"
#include "world/World.h"

using zk::Vertex;
using zk::World;
namespace tw = zk::testworld;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A 10 x 10 floor at y = 0 with all colours cleared.
World floorWorld() {
  World w;
  tw::addFloor(w, 0, 0, 0, 10, 10);
  w.resetLights();
  return w;
}

// Brightness is expected to be strength over this distance, e.g. strength 100 at distance 10 adds
// 10 per channel.
float distTo(const Vertex& p, const float L[3]) {
  const float d[3] = {p.x - L[0], p.y - L[1], p.z - L[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

TEST(AddLight, LightsEveryPointOfASingleSurface) {
  World w = floorWorld();
  const float L[3] = {3, 10, 4};
  w.addLight(L, 100);
  for (const Vertex& p : w.surfs[0].points) {
    // Exact equality means the value is strength / distance with no extra scaling, and values
    // above 1 (here up to about 7.3) are kept unclamped.
    const float want = 100 / distTo(p, L);
    EXPECT_EQ(p.r, want);
    EXPECT_EQ(p.g, want);
    EXPECT_EQ(p.b, want);
    EXPECT_EQ(p.a, 1.0f);
  }

  // Lights add up; the three-argument form ignores its first argument.
  World twice = floorWorld();
  twice.addLight(L, 100);
  twice.addLight(12345.0f, 100, L);
  // The floor has four vertices; with two equal lights each red value must be exactly double the
  // single-light value.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(twice.surfs[0].points[i].r, 2 * w.surfs[0].points[i].r);
}

TEST(AddLight, SolidFaceTowardsTheLightCastsAShadow) {
  World w = floorWorld();
  // A small solid roof over the corner (0, 0, 0), facing up towards the light.
  tw::addFloor(w, 5, -1, -1, 2, 2);
  w.resetLights();
  const float L[3] = {0, 20, 0};
  w.addLight(L, 10);
  const auto& pts = w.surfs[0].points;
  for (const Vertex& p : pts) {
    // Only the corner vertex under the roof must stay exactly 0; the other three see the light
    // past the roof's edge.
    const bool shadowed = p.x == 0 && p.z == 0;
    EXPECT_EQ(p.r == 0, shadowed) << p.x << "," << p.z;
  }

  // The same roof turned away from the light blocks nothing.
  World back = floorWorld();
  tw::addFloor(back, 5, -1, -1, 2, 2, false);
  back.resetLights();
  back.addLight(L, 10);
  for (const Vertex& p : back.surfs[0].points) EXPECT_GT(p.r, 0) << p.x << "," << p.z;

  // A non-solid roof blocks nothing either.
  World ghost = floorWorld();
  const uint32_t g = tw::addFloor(ghost, 5, -1, -1, 2, 2);
  ghost.surfs[g].solid = false;
  ghost.resetLights();
  ghost.addLight(L, 10);
  for (const Vertex& p : ghost.surfs[0].points) EXPECT_GT(p.r, 0);
}

TEST(AddLight, ColoursStayFinite) {
  struct Case {
    const char* name;
    float L[3];
    float k;
  };
  // Each case only requires all channels to stay finite, not any particular value.
  const Case cases[] = {
      {"light exactly on a point", {0, 0, 0}, 10},
      {"light a hair off a point", {0, 1e-30f, 0}, 1e10f},
      {"NaN light", {kNaN, 5, 5}, 10},
      {"infinite strength", {5, 5, 5}, std::numeric_limits<float>::infinity()},
      {"NaN strength", {5, 5, 5}, kNaN},
  };
  for (const Case& c : cases) {
    World w = floorWorld();
    w.addLight(c.L, c.k);
    for (const Vertex& p : w.surfs[0].points) {
      EXPECT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b)) << c.name;
    }
  }

  // The point under the light is left as it was; the others are lit.
  World w = floorWorld();
  const float L[3] = {0, 0, 0};
  w.addLight(L, 10);
  // At distance zero the division would be unbounded; the point keeps its cleared 0 instead.
  EXPECT_EQ(w.surfs[0].points[0].r, 0.0f);
  for (size_t i = 1; i < 4; ++i) EXPECT_GT(w.surfs[0].points[i].r, 0.0f);
}

TEST(PaintLight, SharesTheAmountOverThePickedSurface) {
  World w;
  tw::addPolygon(w, {{0, 0, 0}, {0, 0, 30}, {30, 0, 0}});
  w.resetLights();
  const float start[3] = {5, 10, 5}, down[3] = {0, -1, 0};
  // The ray straight down from (5,10,5) meets the triangle at (5,0,5), 10 units away; vertex 0 is
  // about 7.1 from there, the other two about 25.5.
  w.paintLight(start, down, 6);
  float sum = 0;
  for (const Vertex& p : w.surfs[0].points) {
    EXPECT_EQ(p.r, p.g);
    EXPECT_EQ(p.r, p.b);
    EXPECT_GT(p.r, 0);
    sum += p.r;
  }
  // The shares are expected to add up to the painted amount, within float rounding.
  EXPECT_NEAR(sum, 6, 1e-5);
  // The nearest point gets the most.
  EXPECT_GT(w.surfs[0].points[0].r, w.surfs[0].points[1].r);

  struct Case {
    const char* name;
    float start[3];
    float amount;
  };
  // Each miss must leave all colours at 0: no surface under the ray, a hit 600 units away past the
  // 512 reach, or a NaN amount.
  const Case misses[] = {
      {"nothing under the ray", {50, 10, 50}, 6},
      {"beyond reach (512)", {5, 600, 5}, 6},
      {"NaN amount", {5, 10, 5}, kNaN},
  };
  for (const Case& c : misses) {
    World m;
    tw::addPolygon(m, {{0, 0, 0}, {0, 0, 30}, {30, 0, 0}});
    m.resetLights();
    m.paintLight(c.start, down, c.amount);
    for (const Vertex& p : m.surfs[0].points) EXPECT_EQ(p.r, 0.0f) << c.name;
  }
}

}  // namespace
