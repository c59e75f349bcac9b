#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/WorldBuilder.h"
#include "world/Primitives.h"
#include "world/World.h"

using zk::Hit;
using zk::Sphere;
using zk::World;
namespace tw = zk::testworld;
using tw::P3;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

void expectVec(const float* got, P3 want, const char* what, float tol = 1e-4f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << "[" << i << "]";
}

// One solid surface: the square (0,0,0), (0,0,10), (10,0,10), (10,0,0), facing +y.
World squareWorld() {
  World w;
  tw::addPolygon(w, {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}});
  return w;
}

TEST(SweepSphere, FaceContacts) {
  const World w = squareWorld();
  const float down[3] = {0, -10, 0};
  Hit h;
  ASSERT_TRUE(w.sweepSphere(Sphere{5, 20, 5, 10}, down, h, 2));
  EXPECT_EQ(h.t, 1.0f);
  expectVec(h.point, {5, 0, 5}, "point");
  expectVec(h.normal, {0, 1, 0}, "normal");

  Hit miss;
  EXPECT_FALSE(w.sweepSphere(Sphere{5, 20, 5, 10}, down, miss, 0.5f));
  EXPECT_EQ(miss.t, FLT_MAX);

  // Already 5 deep: contact at once, at the sphere's lowest point.
  ASSERT_TRUE(w.sweepSphere(Sphere{5, 5, 5, 10}, down, h, 2));
  EXPECT_EQ(h.t, 0.0f);
  expectVec(h.point, {5, -5, 5}, "deep point");
  expectVec(h.normal, {0, 1, 0}, "deep normal");

  // Resting on the face and moving away still reports the touch at t = 0.
  const float up[3] = {0, 1, 0};
  ASSERT_TRUE(w.sweepSphere(Sphere{5, 10, 5, 10}, up, h, 2));
  EXPECT_EQ(h.t, 0.0f);
  expectVec(h.normal, {0, 1, 0}, "resting normal");
}

TEST(SweepSphere, NoContactCases) {
  const World w = squareWorld();
  World nonSolid;
  tw::addPolygon(nonSolid, {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}});
  nonSolid.surfs[0].solid = false;

  struct Case {
    const char* name;
    const World* w;
    Sphere s;
    P3 v;
    float tmax;
  };
  const Case cases[] = {
      {"zero velocity while touching", &w, Sphere{5, 5, 5, 10}, {0, 0, 0}, 2},
      {"centre behind the plane passes through", &w, Sphere{5, -1, 5, 10}, {0, 10, 0}, 2},
      {"moving away beyond reach", &w, Sphere{5, 11, 5, 10}, {0, 1, 0}, 2},
      {"parallel and above reach", &w, Sphere{-20, 11, 5, 10}, {1, 0, 0}, 100},
      {"no solid surfaces", &nonSolid, Sphere{3, 5, 5, 10}, {0, -10, 0}, 2},
      {"empty world", nullptr, Sphere{0, 0, 0, 10}, {1, 1, 1}, 100},
      {"NaN centre", &w, Sphere{kNaN, 20, 5, 10}, {0, -10, 0}, 2},
      {"NaN velocity", &w, Sphere{5, 20, 5, 10}, {0, kNaN, 0}, 2},
      {"NaN tmax", &w, Sphere{5, 20, 5, 10}, {0, -10, 0}, kNaN},
      {"infinite centre", &w, Sphere{5, kInf, 5, 10}, {0, -10, 0}, 2},
      {"huge velocity away", &w, Sphere{5, 20, 5, 10}, {0, 3e38f, 0}, 1e30f},
  };
  const World empty;
  for (const Case& c : cases) {
    Hit h;
    const World& world = c.w ? *c.w : empty;
    EXPECT_FALSE(world.sweepSphere(c.s, c.v.data(), h, c.tmax)) << c.name;
    EXPECT_EQ(h.t, FLT_MAX) << c.name;
  }
}

TEST(SweepSphere, EdgeAndVertexContacts) {
  const World w = squareWorld();
  Hit h;
  // Moving parallel to the face within r of its plane: only the edge x = 0
  // can be met, where the centre is r from the edge's line.
  const float px[3] = {1, 0, 0};
  ASSERT_TRUE(w.sweepSphere(Sphere{-20, 5, 5, 10}, px, h, 100));
  const float s75 = std::sqrt(75.0f);
  EXPECT_NEAR(h.t, 20 - s75, 1e-4f);
  expectVec(h.point, {0, 0, 5}, "edge point");
  expectVec(h.normal, {-s75 / 10, 0.5f, 0}, "edge normal");

  // Straight down beside the corner: the face is missed, both near edges'
  // contacts lie beyond their ends, so the vertex (0, 0, 0) is met when the
  // centre is r from it.
  const float down[3] = {0, -1, 0};
  ASSERT_TRUE(w.sweepSphere(Sphere{-3, 20, -3, 10}, down, h, 100));
  const float y = std::sqrt(82.0f);
  EXPECT_NEAR(h.t, 20 - y, 1e-4f);
  expectVec(h.point, {0, 0, 0}, "vertex point");
  expectVec(h.normal, {-0.3f, y / 10, -0.3f}, "vertex normal");

  // Already touching an edge: t = 0, normal from the edge to the centre.
  const float away[3] = {-1, 0, 0};
  ASSERT_TRUE(w.sweepSphere(Sphere{-6, 8, 5, 10}, away, h, 100));
  EXPECT_EQ(h.t, 0.0f);
  expectVec(h.point, {0, 0, 5}, "touching point");
  expectVec(h.normal, {-0.6f, 0.8f, 0}, "touching normal");
}

TEST(SweepSphere, NearestOfSeveralSurfaces) {
  World w;
  tw::addFloor(w, 0, -50, -50, 50, 50);
  tw::addFloor(w, 20, -5, -5, 5, 5);  // a small step above the floor
  tw::addFloor(w, 40, 100, 100, 120, 120);  // out of the way
  Hit h;
  const float down[3] = {0, -1, 0};
  ASSERT_TRUE(w.sweepSphere(Sphere{0, 100, 0, 10}, down, h, 1000));
  EXPECT_EQ(h.t, 70.0f);
  EXPECT_EQ(h.point[1], 20.0f);
  ASSERT_TRUE(w.sweepSphere(Sphere{30, 100, 0, 10}, down, h, 1000));
  EXPECT_EQ(h.t, 90.0f);
}

TEST(SweepSphere, EqualFaceTimesGoToTheHigherIndex) {
  // Resting in the corner of a floor and a wall: both faces report t = 0,
  // and a face contact at the limit replaces the best so far.
  for (bool floorFirst : {true, false}) {
    World w;
    auto floor = [&] { tw::addFloor(w, 0, 0, 0, 20, 20); };
    auto wall = [&] { tw::addAxisQuad(w, 0, 0, {0, 0, 0}, {0, 20, 20}, +1); };
    if (floorFirst) {
      floor();
      wall();
    } else {
      wall();
      floor();
    }
    Hit h;
    const float v[3] = {-1, -1, 0};
    ASSERT_TRUE(w.sweepSphere(Sphere{5, 5, 5, 10}, v, h, 10));
    EXPECT_EQ(h.t, 0.0f);
    if (floorFirst)
      expectVec(h.normal, {1, 0, 0}, "wall (index 1)");
    else
      expectVec(h.normal, {0, 1, 0}, "floor (index 1)");
  }
}

TEST(PushSphereOut, Cases) {
  const World w = squareWorld();
  Sphere s = Sphere{5, 8, 5, 10};
  w.pushSphereOut(s, 4, 9.9f);
  EXPECT_EQ(s.x, 5.0f);
  EXPECT_EQ(s.y, 14.0f);
  EXPECT_EQ(s.z, 5.0f);
  EXPECT_EQ(s.r, 10.0f);

  struct Case {
    const char* name;
    Sphere s;
    float limit;
    P3 want;
  };
  const Case cases[] = {
      {"not touching", Sphere{5, 10.5f, 5, 10}, 9.9f, {5, 10.5f, 5}},
      {"deeper than the limit", Sphere{5, 0.05f, 5, 10}, 9.9f, {5, 0.05f, 5}},
      {"touching an edge from the side", Sphere{-6, 0, 5, 10}, 9.9f, {-14, 0, 5}},
  };
  for (const Case& c : cases) {
    Sphere t = c.s;
    w.pushSphereOut(t, 4, c.limit);
    expectVec(&t.x, c.want, c.name);
  }

  Sphere q = Sphere{5, 8, 5, 10};
  World nonSolid = squareWorld();
  nonSolid.surfs[0].solid = false;
  nonSolid.pushSphereOut(q, 4, 9.9f);
  EXPECT_EQ(q.y, 8.0f);
}

TEST(PushSphereOut, StopsAfterTwelvePassesWhenSurfacesFight) {
  // A floor and a ceiling 10 apart squeeze a sphere of radius 10. The first
  // pass pushes it up to 14 and back down to -4; from then on each pass sees
  // only one of the two (the other lies outside the sphere's grid cells) and
  // throws it to the other side: down to -4 after odd passes, up to 14 after
  // even ones. Twelve passes end up at 14.
  World w;
  tw::addFloor(w, 0, -50, -50, 50, 50, true);
  tw::addFloor(w, 10, -50, -50, 50, 50, false);
  Sphere s = Sphere{0, 5, 0, 10};
  w.pushSphereOut(s, 4, 100);
  EXPECT_EQ(s.y, 14.0f);
}

TEST(PushSphereOut, HostilePositionsEndAndStayInBounds) {
  const World arena = tw::makeArena();
  const Sphere cases[] = {Sphere{kNaN, 0, 0, 32},     Sphere{0, kNaN, 0, 32},
                          Sphere{kInf, -kInf, 0, 32}, Sphere{3e38f, 3e38f, -3e38f, 32},
                          Sphere{0, 100, 0, kNaN},    Sphere{0, 100, 0, kInf}};
  for (Sphere s : cases) {
    arena.pushSphereOut(s, 4, 0.99f * 32);
    Hit h;
    const float v[3] = {kNaN, 1, 1};
    EXPECT_FALSE(arena.sweepSphere(s, v, h, 1));
  }
}

TEST(TraceSegment, Cases) {
  World w;
  tw::addBoxRoom(w, {-100, 0, -100}, {100, 200, 100});  // floor, ceiling, -x, +x, -z, +z
  const uint32_t twinA = tw::addAxisQuad(w, 0, 50, {0, 0, 0}, {0, 50, 50}, -1);
  const uint32_t twinB = tw::addAxisQuad(w, 0, 50, {0, 0, 0}, {0, 50, 50}, -1);
  ASSERT_LT(twinA, twinB);

  struct Case {
    const char* name;
    P3 start, dir;
    float tmax;
    bool hit;
    float t;
    P3 normal;
  };
  const Case cases[] = {
      {"to the +x wall", {0, 100, -50}, {1, 0, 0}, 1000, true, 100, {-1, 0, 0}},
      {"down to the floor", {0, 100, 0}, {0, -2, 0}, 1000, true, 50, {0, 1, 0}},
      {"short of the wall", {0, 100, -50}, {1, 0, 0}, 100, false, 0, {}},
      {"from behind passes through", {60, 25, 25}, {-1, 0, 0}, 1000, true, 160, {1, 0, 0}},
      {"the nearer of two faces", {0, 25, 25}, {1, 0, 0}, 1000, true, 50, {-1, 0, 0}},
      {"zero direction", {0, 100, 0}, {0, 0, 0}, 1000, false, 0, {}},
      {"NaN start", {kNaN, 100, 0}, {1, 0, 0}, 1000, false, 0, {}},
      {"NaN direction", {0, 100, 0}, {kNaN, 0, 0}, 1000, false, 0, {}},
      {"infinite tmax", {0, 100, 0}, {0, 1, 0}, kInf, true, 100, {0, -1, 0}},
      {"huge start", {3e38f, 3e38f, 3e38f}, {-1, -1, -1}, 1e30f, false, 0, {}},
  };
  for (const Case& c : cases) {
    Hit h;
    ASSERT_EQ(w.traceSegment(c.start.data(), c.dir.data(), h, c.tmax), c.hit) << c.name;
    if (!c.hit) {
      EXPECT_EQ(h.t, FLT_MAX) << c.name;
      continue;
    }
    EXPECT_EQ(h.t, c.t) << c.name;
    expectVec(h.normal, c.normal, c.name);
  }
}

TEST(PickSurface, Cases) {
  World w;
  tw::addFloor(w, 0, 0, 0, 10, 10);                       // 0
  const uint32_t twinA = tw::addFloor(w, 5, 0, 0, 10, 10);  // 1
  const uint32_t twinB = tw::addFloor(w, 5, 0, 0, 10, 10);  // 2
  const uint32_t hidden = tw::addFloor(w, 8, 0, 0, 10, 10);  // 3
  w.surfs[hidden].visible = false;
  const uint32_t ghost = tw::addFloor(w, -5, 0, 0, 10, 10);  // 4: visible, not solid
  w.surfs[ghost].solid = false;

  Hit h;
  uint32_t index = 999;
  const float above[3] = {5, 20, 5}, down[3] = {0, -1, 0};
  ASSERT_TRUE(w.pickSurface(above, down, h, index, 100));
  EXPECT_EQ(index, twinA) << "equal t: the lower index; invisible surface skipped";
  EXPECT_NE(index, twinB);
  EXPECT_EQ(h.t, 15.0f);

  // From below every face is met from behind; the nearest is the non-solid one.
  const float below[3] = {5, -20, 5}, up[3] = {0, 1, 0};
  ASSERT_TRUE(w.pickSurface(below, up, h, index, 100));
  EXPECT_EQ(index, ghost);
  EXPECT_EQ(h.t, 15.0f);
  expectVec(h.normal, {0, -1, 0}, "reversed normal");

  // Only the back of the floor is within reach from below it.
  const float under[3] = {5, -1, 5};
  ASSERT_TRUE(w.pickSurface(under, up, h, index, 3));
  EXPECT_EQ(index, 0u);

  Hit miss;
  index = 999;
  const float aside[3] = {50, 20, 5};
  EXPECT_FALSE(w.pickSurface(aside, down, miss, index, 100));
  EXPECT_EQ(index, 999u);
  EXPECT_EQ(miss.t, FLT_MAX);
  const float nan[3] = {kNaN, 20, 5};
  EXPECT_FALSE(w.pickSurface(nan, down, miss, index, 100));
  EXPECT_FALSE(w.pickSurface(above, down, miss, index, kNaN));
  EXPECT_EQ(index, 999u);
}

TEST(Queries, StaleGridIndicesAreIgnored) {
  // A caller that forgot to rebuild after shrinking the surface list must not
  // make a query read past it.
  World w = squareWorld();
  w.surfs.clear();
  Hit h;
  uint32_t index = 7;
  const float from[3] = {5, 10, 5}, down[3] = {0, -1, 0};
  EXPECT_FALSE(w.traceSegment(from, down, h, 100));
  EXPECT_FALSE(w.pickSurface(from, down, h, index, 100));
  EXPECT_FALSE(w.sweepSphere(Sphere{5, 20, 5, 10}, down, h, 100));
  std::vector<uint32_t> found{7};
  const float lo[3] = {-100, -100, -100}, hi[3] = {100, 100, 100};
  w.collectSurfacesInBox(lo, hi, found);
  EXPECT_TRUE(found.empty());
  Sphere s = Sphere{5, 5, 5, 10};
  w.pushSphereOut(s, 4, 9.9f);
  EXPECT_EQ(s.y, 5.0f);
}

TEST(WorldBuilder, PolygonsFaceTheWayAsked) {
  World w = tw::boxRoom({-10, 0, -20}, {10, 30, 20});
  ASSERT_EQ(w.surfs.size(), 6u);
  const P3 centre = {0, 15, 0};
  for (const zk::Surface& s : w.surfs) {
    ASSERT_TRUE(s.solid);
    const auto& p = s.points[0];
    const float toCentre = s.normal[0] * (centre[0] - p.x) + s.normal[1] * (centre[1] - p.y) +
                           s.normal[2] * (centre[2] - p.z);
    EXPECT_GT(toCentre, 0) << "room wall facing out";
  }
  const uint32_t block = tw::addBlock(w, {-1, 0, -1}, {1, 2, 1}, false);
  EXPECT_EQ(w.surfs.size(), 11u);
  EXPECT_EQ(w.surfs[block].normal[1], 1.0f) << "block top faces up";

  const uint32_t wall = tw::addWall(w, {0, 0, 5}, {5, 0, 5}, 3, {0, 0, -1});
  EXPECT_EQ(w.surfs[wall].normal[2], -1.0f);
  EXPECT_EQ(w.surfs[wall].boundsMax[1], 3.0f);
  const uint32_t flipped = tw::addWall(w, {0, 0, 5}, {5, 0, 5}, 3, {0, 0, 1});
  EXPECT_EQ(w.surfs[flipped].normal[2], 1.0f);
  EXPECT_EQ(w.colors.size(), w.surfs.size());

  // The grid is current after every add: a trace finds the newest wall.
  Hit h;
  const float from[3] = {2, 1, 8}, dir[3] = {0, 0, -1};
  ASSERT_TRUE(w.traceSegment(from, dir, h, 100));
  EXPECT_EQ(h.t, 3.0f);

  const uint32_t t = tw::addTrigger(w, "trigger_teleport", {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}},
                                    {1, 2, 3}, {4, 5, 6}, 100, -200);
  const World::Trigger& tr = w.triggers[t];
  EXPECT_EQ(tr.name, "trigger_teleport");
  EXPECT_TRUE(tr.volume.solid);
  EXPECT_EQ(tr.volume.normal[1], 1.0f);
  EXPECT_EQ(tr.py, 2.0f);
  EXPECT_EQ(tr.vz, 6.0f);
  EXPECT_EQ(tr.pitch, -200);
}

// The grid only narrows the search: over the arena, the queries must agree
// with the same nearest-hit loop run over every surface.
TEST(Queries, AgreeWithABruteForceSearchOverTheArena) {
  const World a = tw::makeArena(2);
  uint32_t seed = 99;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  };
  int sweepHits = 0, traceHits = 0;
  for (int i = 0; i < 400; ++i) {
    const P3 p = {(next() * 2 - 1) * 4000, next() * 1000, (next() * 2 - 1) * 4000};
    const float yaw = next() * 6.2831853f, pitch = (next() - 0.5f) * 3;
    const P3 d = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    const float speed = 50 + next() * 2000;
    const P3 v = {d[0] * speed, d[1] * speed, d[2] * speed};
    const Sphere s = Sphere{p[0], p[1], p[2], 32};

    Hit want, got;
    float limit = 0.5f;
    for (const zk::Surface& S : a.surfs)
      if (S.solid && zk::sweep_sphere_surface(S, s, v.data(), want, limit)) limit = want.t;
    const bool hit = a.sweepSphere(s, v.data(), got, 0.5f);
    ASSERT_EQ(hit, want.t < FLT_MAX) << "sweep " << i;
    sweepHits += hit;
    if (hit) {
      EXPECT_EQ(got.t, want.t) << i;
      EXPECT_EQ(0, std::memcmp(got.point, want.point, sizeof got.point)) << i;
      EXPECT_EQ(0, std::memcmp(got.normal, want.normal, sizeof got.normal)) << i;
    }

    Hit twant, tgot;
    limit = 100000;
    for (const zk::Surface& S : a.surfs)
      if (S.solid && zk::segment_hits_surface(S, p.data(), d.data(), twant, limit)) limit = twant.t;
    ASSERT_TRUE(a.traceSegment(p.data(), d.data(), tgot, 100000)) << "trace " << i;
    ++traceHits;
    EXPECT_EQ(tgot.t, twant.t) << i;
    EXPECT_EQ(0, std::memcmp(tgot.point, twant.point, sizeof tgot.point)) << i;
  }
  EXPECT_GT(sweepHits, 20);
  EXPECT_EQ(traceHits, 400);
}

TEST(Arena, ClosedDeterministicAndAboutTwoThousandPolygons) {
  const World a = tw::makeArena(1);
  EXPECT_GE(a.surfs.size(), 1800u);
  EXPECT_LE(a.surfs.size(), 2200u);
  EXPECT_EQ(a.colors.size(), a.surfs.size());
  EXPECT_EQ(a.spawns.size(), 8u);
  EXPECT_EQ(a.items.size(), 12u);
  for (const zk::Surface& s : a.surfs) ASSERT_TRUE(s.solid);

  const World b = tw::makeArena(1);
  ASSERT_EQ(a.surfs.size(), b.surfs.size());
  for (size_t i = 0; i < a.surfs.size(); ++i)
    for (size_t j = 0; j < a.surfs[i].points.size(); ++j)
      ASSERT_EQ(a.surfs[i].points[j].x, b.surfs[i].points[j].x);
  EXPECT_EQ(a.cells, b.cells);

  // From every spawn, rays in many directions all hit a face (nothing leaks
  // out of the room), and a player-sized sphere fits there.
  for (const World::Spawn& sp : a.spawns) {
    const float from[3] = {sp.x, sp.y, sp.z};
    EXPECT_GT(sp.x, -tw::kArenaHalf);
    EXPECT_LT(sp.x, tw::kArenaHalf);
    for (int i = 0; i < 64; ++i) {
      const float yaw = i * 0.7f, pitch = (i % 9 - 4) * 0.35f;
      const float dir[3] = {std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                            std::cos(yaw) * std::cos(pitch)};
      Hit h;
      ASSERT_TRUE(a.traceSegment(from, dir, h, 100000)) << "ray " << i << " leaks";
    }
    Sphere s = Sphere{sp.x, sp.y, sp.z, 32};
    a.pushSphereOut(s, 4, 0.99f * 32);
    EXPECT_EQ(s.y, sp.y) << "spawn inside geometry";
  }
}

}  // namespace
