/*
 * Tests for the geometric queries behind collision and picking: point-in-polygon by projection,
 * sphere and edge distance tests, and ray or sweep tests that report the first contact as a Hit.
 * The ray and sweep queries take a distance limit that is exclusive. The tests expect NaN or
 * infinite input to count as a miss, and a miss to leave the Hit untouched, so a default Hit still
 * holding t = FLT_MAX shows nothing was written. Surfaces come from makeSurface, which derives
 * their normals from the points.
 */
#include "world/Primitives.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/WorldBuilder.h"

using zk::Hit;
using zk::Sphere;
using zk::Surface;
using zk::testworld::makeSurface;
using zk::testworld::P3;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The 10 x 10 square in the plane y = 0, facing +y.
Surface square() { return makeSurface({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}}); }

// Tolerant comparison, since normals and hit points come from floating-point division and may be
// off the exact values by rounding.
void expectVec(const float* got, P3 want, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << what << "[" << i << "]";
}

TEST(PointInSurface, Cases) {
  const Surface sq = square();
  // Triangle over x <= z of the square (normal +y).
  const Surface tri = makeSurface({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}});
  // The square facing down: the reversed axis order must still work.
  const Surface down = makeSurface({{10, 0, 0}, {10, 0, 10}, {0, 0, 10}, {0, 0, 0}});
  // A wall in the plane x = 3 facing -x, and one in z = 3 facing +z.
  const Surface wallX = makeSurface({{3, 0, 0}, {3, 0, 10}, {3, 10, 10}, {3, 10, 0}});
  const Surface wallZ = makeSurface({{0, 0, 3}, {10, 0, 3}, {10, 10, 3}, {0, 10, 3}});
  ASSERT_EQ(wallX.normal[0], -1.0f);
  ASSERT_EQ(wallZ.normal[2], 1.0f);

  struct Case {
    const char* name;
    const Surface* s;
    P3 p;
    bool inside;
  };
  // Points on an edge or vertex count as inside, and a point 3 above the plane is judged by its
  // projection onto it, so the plane distance plays no part.
  const Case cases[] = {
      {"centre", &sq, {5, 0, 5}, true},
      {"on an edge", &sq, {10, 0, 5}, true},
      {"on a vertex", &sq, {0, 0, 0}, true},
      {"outside by bounds", &sq, {11, 0, 5}, false},
      {"just outside", &sq, {5, 0, -0.001f}, false},
      {"off the plane counts by projection", &sq, {5, 3, 5}, true},
      {"inside the triangle", &tri, {2, 0, 8}, true},
      {"in its bounds but outside the triangle", &tri, {8, 0, 2}, false},
      {"facing down, centre", &down, {5, 0, 5}, true},
      {"facing down, outside", &down, {5, 0, 12}, false},
      {"wall x, inside", &wallX, {3, 5, 5}, true},
      {"wall x, outside", &wallX, {3, 11, 5}, false},
      {"wall z, inside", &wallZ, {5, 5, 3}, true},
      {"wall z, outside", &wallZ, {-1, 5, 3}, false},
      {"NaN point", &sq, {kNaN, 0, 5}, false},
      {"NaN point, other axis", &sq, {5, 0, kNaN}, false},
      {"infinite point", &sq, {kInf, 0, 5}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(zk::point_in_surface(*c.s, c.p.data()), c.inside) << c.name;
}

TEST(PointInSurface, FewerThanThreePointsIsNeverInside) {
  // Sizes 0, 1 and 2 must each answer false for containment and for both ray tests, even with rays
  // that would hit a full square.
  for (size_t n = 0; n < 3; ++n) {
    std::vector<P3> pts = {{0, 0, 0}, {0, 0, 10}};
    pts.resize(n);
    const Surface s = makeSurface(pts);
    const float p[3] = {0, 0, 0};
    EXPECT_FALSE(zk::point_in_surface(s, p)) << n << " points";
    Hit h;
    const float dir[3] = {0, -1, 0};
    const float up[3] = {0, 1, 0};
    EXPECT_FALSE(zk::segment_hits_surface(s, p, dir, h, 100)) << n;
    EXPECT_FALSE(zk::segment_hits_surface_back(s, p, up, h, 100)) << n;
  }
}

TEST(PointInSurface, NormalWithNoValidComponentReportsAndAnswersFalse) {
  Surface s = square();
  // With no valid normal component there is no projection axis; the function writes this message
  // to stderr and answers false.
  s.normal[0] = s.normal[1] = s.normal[2] = kNaN;
  const float p[3] = {5, 0, 5};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(zk::point_in_surface(s, p));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "primary_axis returned illegal value\n");
}

TEST(Spheres, PointInSphereAndOverlapIncludeTheBoundary) {
  // Radius 2 around (1,2,3): (1,4,3) is exactly 2 away and counts, while 4.01 is just outside.
  const Sphere s = Sphere{1, 2, 3, 2};
  const float on[3] = {1, 4, 3}, in[3] = {1, 2, 4}, out[3] = {1, 4.01f, 3}, nan[3] = {kNaN, 2, 3};
  EXPECT_TRUE(zk::point_in_sphere(s, on));
  EXPECT_TRUE(zk::point_in_sphere(s, in));
  EXPECT_FALSE(zk::point_in_sphere(s, out));
  EXPECT_FALSE(zk::point_in_sphere(s, nan));

  // Centres 3 apart with radii 1 and 2 touch exactly and count as overlapping.
  EXPECT_TRUE(zk::spheres_overlap(Sphere{0, 0, 0, 1}, Sphere{3, 0, 0, 2}));  // touching
  EXPECT_TRUE(zk::spheres_overlap(Sphere{0, 0, 0, 1}, Sphere{2, 0, 0, 2}));
  EXPECT_FALSE(zk::spheres_overlap(Sphere{0, 0, 0, 1}, Sphere{3.01f, 0, 0, 2}));
}

TEST(EdgeDistance, Cases) {
  const float A[3] = {0, 0, 0}, B[3] = {10, 0, 0};
  struct Case {
    P3 p;
    float limit;
    float want;
  };
  // The result is the squared distance from p to the line AB when p lies within the segment's span
  // and that value is at most the limit, otherwise -1: (5,3,0) gives 9, kept with limit 16 but not
  // 4; (12,0,0) and (-1,0,0) fall off the ends; (0,0,2) at end A gives 4; (10,1,0) gives exactly
  // the limit 1 and is kept.
  const Case cases[] = {
      {{5, 3, 0}, 16, 9},     {{5, 3, 0}, 4, -1},    {{12, 0, 0}, 100, -1},
      {{-1, 0, 0}, 100, -1},  {{0, 0, 2}, 100, 4},   {{10, 1, 0}, 1, 1},
      {{kNaN, 0, 0}, 100, -1}, {{5, kNaN, 0}, 100, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zk::edge_distance_sq(c.p.data(), A, B, c.limit), c.want)
        << c.p[0] << "," << c.p[1] << "," << c.p[2] << " limit " << c.limit;

  const float e[3] = {10, 0, 0};
  // A centre 3 from the edge with radius 3 touches and 3.1 does not; centres past either end, at x
  // = -0.5 or 10.5, are not counted even though they lie within 3 of an endpoint.
  EXPECT_TRUE(zk::sphere_touches_edge(Sphere{5, 3, 0, 3}, A, e, 100, 0.01f, 9));
  EXPECT_FALSE(zk::sphere_touches_edge(Sphere{5, 3.1f, 0, 3}, A, e, 100, 0.01f, 9));
  EXPECT_FALSE(zk::sphere_touches_edge(Sphere{-0.5f, 1, 0, 3}, A, e, 100, 0.01f, 9));
  EXPECT_FALSE(zk::sphere_touches_edge(Sphere{10.5f, 1, 0, 3}, A, e, 100, 0.01f, 9));

  const float p[3] = {5, 3, 4};
  // The offset is the part of p - A perpendicular to the line: dropping the x component of (5,3,4)
  // leaves (0,3,4).
  const auto off = zk::offset_from_line(p, A, e);
  expectVec(off.data(), {0, 3, 4}, "offset");
}

TEST(SphereTouchesSurface, Cases) {
  const Surface sq = square();
  struct Case {
    const char* name;
    Sphere s;
    bool touches;
  };
  // Touching is inclusive at distance r from the face, on either side; outside the outline the
  // sphere must reach an edge or vertex, e.g. (10.5,0.5,5) is about 0.71 from the edge x = 10,
  // while (30,0,30) lies in the plane but far from the square.
  const Case cases[] = {
      {"resting on the face, |dist| = r", Sphere{5, 1, 5, 1}, true},
      {"just above the face", Sphere{5, 1.01f, 5, 1}, false},
      {"under the face within r", Sphere{5, -1, 5, 1}, true},
      {"beside an edge, projection outside", Sphere{10.5f, 0.5f, 5, 1}, true},
      {"near a vertex only", Sphere{10.5f, 0.3f, 10.5f, 1}, true},
      {"beside the square, too far", Sphere{11.5f, 0, 5, 1}, false},
      {"within plane reach but far away", Sphere{30, 0, 30, 1}, false},
      {"NaN centre", Sphere{kNaN, 0, 5, 1}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(zk::sphere_touches_surface(sq, c.s), c.touches) << c.name;

  // A polygon without points (a trigger volume read from a file can be one)
  // is touched by nothing, and reading it must stay in bounds.
  EXPECT_FALSE(zk::sphere_touches_surface(Surface{}, Sphere{0, 0, 0, 100}));
  float N[3];
  // Penetration depth against a surface with no points is expected to be 0.
  EXPECT_EQ(zk::sphere_surface_penetration(Surface{}, Sphere{0, 0, 0, 100}, N), 0.0f);
}

TEST(SegmentHitsSurface, FrontAndBack) {
  const Surface sq = square();
  Hit h;
  const float from[3] = {5, 10, 5}, down[3] = {0, -1, 0};
  // From height 10 straight down, t is the distance 10 along the unit direction and the normal is
  // the face's own +y.
  ASSERT_TRUE(zk::segment_hits_surface(sq, from, down, h, 100));
  EXPECT_EQ(h.t, 10.0f);
  expectVec(h.point, {5, 0, 5}, "point");
  expectVec(h.normal, {0, 1, 0}, "normal");

  const float below[3] = {5, -10, 5}, up[3] = {0, 1, 0};
  Hit untouched;
  // The front test ignores a ray coming from behind, and the back test reports that ray with the
  // reversed normal -y.
  EXPECT_FALSE(zk::segment_hits_surface(sq, below, up, untouched, 100));
  EXPECT_EQ(untouched.t, FLT_MAX);
  ASSERT_TRUE(zk::segment_hits_surface_back(sq, below, up, h, 100));
  EXPECT_EQ(h.t, 10.0f);
  expectVec(h.normal, {0, -1, 0}, "back normal");
  EXPECT_FALSE(zk::segment_hits_surface_back(sq, from, down, h, 100));

  struct Case {
    const char* name;
    P3 start, dir;
    float limit;
    bool front, back;
  };
  // Only the front test applies a tolerance for grazing rays, so the same nearly parallel ray from
  // behind still counts for the back test.
  const Case cases[] = {
      {"t equal to the limit is out", {5, 10, 5}, {0, -1, 0}, 10, false, false},
      {"just inside the limit", {5, 10, 5}, {0, -1, 0}, 10.001f, true, false},
      {"t = 0 counts", {5, 0, 5}, {0, -1, 0}, 1, true, false},
      {"plane behind the start", {5, -1, 5}, {0, -1, 0}, 100, false, false},
      {"misses the outline", {15, 10, 5}, {0, -1, 0}, 100, false, false},
      {"nearly parallel into the front: tolerance", {5, 1e-6f, 5}, {1, -1e-6f, 0}, 100, false, false},
      {"nearly parallel into the back: no tolerance", {5, -1e-6f, 5}, {1, 1e-6f, 0}, 100, false, true},
      {"exactly parallel", {5, 0, 5}, {1, 0, 0}, 100, false, false},
      {"NaN start", {kNaN, 10, 5}, {0, -1, 0}, 100, false, false},
      {"NaN direction", {5, 10, 5}, {0, kNaN, 0}, 100, false, false},
      {"infinite start", {5, kInf, 5}, {0, -1, 0}, kInf, false, false},
  };
  for (const Case& c : cases) {
    Hit f, b;
    EXPECT_EQ(zk::segment_hits_surface(sq, c.start.data(), c.dir.data(), f, c.limit), c.front)
        << c.name;
    EXPECT_EQ(zk::segment_hits_surface_back(sq, c.start.data(), c.dir.data(), b, c.limit), c.back)
        << c.name;
    // Only front misses are checked for an unwritten Hit.
    if (!c.front) {
      EXPECT_EQ(f.t, FLT_MAX) << c.name << ": hit written on a miss";
    }
  }
}

TEST(SweepPointSphere, Cases) {
  const Sphere s = Sphere{0, 0, 0, 2};
  Hit h;
  const float p[3] = {0, 0, -10}, v[3] = {0, 0, 1};
  // Entering a radius-2 sphere at the origin from z = -10 moving along +z gives t = 10 - 2 = 8 at
  // (0,0,-2), with the outward normal there.
  ASSERT_TRUE(zk::sweep_point_sphere(s, p, v, h, 100));
  EXPECT_EQ(h.t, 8.0f);
  expectVec(h.point, {0, 0, -2}, "point");
  expectVec(h.normal, {0, 0, -1}, "normal");

  // Starting inside: the entry root is negative, so the exit is reported.
  const float inside[3] = {0, 0, 0};
  ASSERT_TRUE(zk::sweep_point_sphere(s, inside, v, h, 100));
  EXPECT_EQ(h.t, 2.0f);
  expectVec(h.normal, {0, 0, 1}, "exit normal");

  Hit miss;
  const float beside[3] = {2.5f, 0, -10}, zero[3] = {0, 0, 0};
  // 2.5 off the axis passes outside radius 2, a limit of 8 equals the entry t and so excludes it,
  // and a zero velocity never meets the sphere.
  EXPECT_FALSE(zk::sweep_point_sphere(s, beside, v, miss, 100));
  EXPECT_FALSE(zk::sweep_point_sphere(s, p, v, miss, 8));  // the limit is excluded
  EXPECT_FALSE(zk::sweep_point_sphere(s, p, zero, miss, 100));
  const float nanp[3] = {kNaN, 0, -10};
  EXPECT_FALSE(zk::sweep_point_sphere(s, nanp, v, miss, 100));
  EXPECT_EQ(miss.t, FLT_MAX);
}

TEST(SweepSphereSphere, ContactLiesOnTheTarget) {
  Hit h;
  const float v[3] = {0, 0, 1};
  // The second sphere moves toward the first; contact comes when the centres are 1 + 1 apart, at t
  // = 10 - 2 = 8, and the point lies on the first sphere's surface at (0,0,-1).
  ASSERT_TRUE(zk::sweep_sphere_sphere(Sphere{0, 0, 0, 1}, Sphere{0, 0, -10, 1}, v, h, 100));
  EXPECT_EQ(h.t, 8.0f);
  expectVec(h.point, {0, 0, -1}, "point");
  expectVec(h.normal, {0, 0, -1}, "normal");
  Hit miss;
  // An offset of 2.5 exceeds the summed radii 1 + 0.4, so the sweep misses.
  EXPECT_FALSE(zk::sweep_sphere_sphere(Sphere{0, 0, 0, 1}, Sphere{2.5f, 0, -10, 0.4f}, v, miss, 100));
  EXPECT_EQ(miss.t, FLT_MAX);
}

TEST(SweepSphereEdge, Cases) {
  const float A[3] = {0, 0, 0}, B[3] = {10, 0, 0}, v[3] = {0, -1, 0};
  Hit h;
  // A radius-1 sphere at height 5 falling onto the edge along x touches once its centre is 1 above
  // it, after t = 4, and the reported point is that centre position.
  ASSERT_TRUE(zk::sweep_sphere_edge(A, B, Sphere{5, 5, 0, 1}, v, h, 100));
  EXPECT_EQ(h.t, 4.0f);
  expectVec(h.point, {5, 1, 0}, "centre at contact");
  expectVec(h.normal, {0, 1, 0}, "normal");

  Hit miss;
  EXPECT_FALSE(zk::sweep_sphere_edge(A, B, Sphere{15, 5, 0, 1}, v, miss, 100));  // beyond the end
  EXPECT_FALSE(zk::sweep_sphere_edge(A, B, Sphere{5, 5, 0, 1}, v, miss, 4));     // limit excluded
  EXPECT_FALSE(zk::sweep_sphere_edge(A, B, Sphere{kNaN, 5, 0, 1}, v, miss, 100));
  EXPECT_EQ(miss.t, FLT_MAX);
}

}  // namespace
