/*
 * Checks the pure effect rules without a GL context: vector normalising, the rule turning distance
 * into point size and whole-pixel width, grouping particles by width, the back-face test built
 * from modelview and projection, effect strengths and colours, and the particle generators for
 * rails, shafts, rocket exhaust and explosions. Each test builds its inputs by hand and compares
 * against numbers worked out from those rules. A changed constant in the rules therefore shows up
 * as a changed count, width or position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "render/EffectRules.h"

namespace zk {
namespace {

float len3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(Normalize, ScalesToUnitAndReturnsLength) {
  float v[3] = {3, 0, 4};
  EXPECT_FLOAT_EQ(normalize(v), 5.0f);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_FLOAT_EQ(v[2], 0.8f);
}

TEST(Normalize, ZeroAndNonFiniteGiveZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The last case overflows: each square is 1e60, beyond float range, so the length is infinite
  // and the vector is zeroed like the others.
  float cases[][3] = {{0, 0, 0}, {inf, 0, 0}, {nan, 1, 1}, {1e30f, 1e30f, 1e30f}};
  for (auto& v : cases) {
    normalize(v);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.0f);
  }
}

TEST(PointSize, FallsWithDistanceCappedAtEight) {
  const float eye[3] = {10, 20, 30};
  // The expected sizes fit 4096 / distance capped at 8: 512 gives 8, 1024 gives 4, 4096 gives 1,
  // and distances 0 and 100 hit the cap.
  struct Case { float d; float size; } cases[] = {{512, 8}, {1024, 4}, {0, 8}, {4096, 1}, {100, 8}};
  for (auto c : cases) {
    const float p[3] = {10, 20 + c.d, 30};
    EXPECT_FLOAT_EQ(pointSize(p, eye), c.size) << c.d;
  }
}

TEST(PointWidth, WholePixelsWithHalvesDownAtLeastOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A size just over a half within the rasteriser's 1/256 pixel still rounds
  // down; one half of 1/256 over rounds up.
  const float justOver = std::nextafter(2.5f, 3.0f);
  // Halves round down; sizes at or below one pixel, negative sizes and NaN give 1; and pointWidth
  // is expected to have no upper cap (300 gives 300), while want caps pointWidthAt at
  // kMaxPointWidth.
  struct Case { float size; int width; } cases[] = {
      {1.0f, 1},  {1.49f, 1}, {1.5f, 1},     {1.51f, 2},       {2.5f, 2}, {justOver, 2},
      {2.5f + 0.5f / 256, 3}, {2.5f + 0.4f / 256, 2}, {7.5f, 7}, {7.6f, 8}, {8.0f, 8},
      {0.3f, 1},  {0.0f, 1},  {-2.0f, 1},    {nan, 1},         {300.0f, 300}};
  for (auto c : cases) EXPECT_EQ(pointWidth(c.size), c.width) << c.size;
}

TEST(PointWidthAt, MatchesTheWidthOfThePointSize) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto want = [](float dd) { return std::min(pointWidth(pointSizeAt(dd)), kMaxPointWidth); };
  // Every float squared distance around each change of width, where the
  // size passes w + 1/2 + 1/512: exactly one change in each stretch.
  for (int w = 1; w < kMaxPointWidth; ++w) {
    // at is the distance where 4096 / distance equals w + 1/2 + 1/512, the first size that rounds
    // up to w + 1; for w = 1 that is 4096 / 1.50195, about 2727. The scan walks every float
    // squared distance within 0.1% of at squared.
    const float at = 4096.0f / (float(w) + 0.5f + 0.5f / 256);
    int changes = 0;
    for (float dd = at * at * 0.999f; dd < at * at * 1.001f; dd = std::nextafter(dd, inf)) {
      ASSERT_EQ(pointWidthAt(dd), want(dd)) << dd;
      // Counts neighbouring floats whose widths differ, so a rule that flickered between two
      // widths near the boundary would count more than one.
      changes += want(dd) != want(std::nextafter(dd, inf));
    }
    EXPECT_EQ(changes, 1) << w;
  }
  // A spread of distances, and the values without a width of their own.
  uint32_t seed = 12345;
  for (int i = 0; i < 100000; ++i) {
    // A fixed linear congruential step keeps the 100000 samples the same on every run.
    seed = seed * 1664525u + 1013904223u;
    // The top 12 bits give a mantissa in [1, 2), and the bits above the lowest eight, taken mod
    // 80, give an exponent from -20 to 59, so squared distances run from about 1e-6 to 1e18.
    const float dd = std::ldexp(1.0f + float(seed >> 20) / 4096.0f, int((seed >> 8) % 80) - 20);
    ASSERT_EQ(pointWidthAt(dd), want(dd)) << dd;
  }
  for (float dd : {0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(), inf})
    EXPECT_EQ(pointWidthAt(dd), want(dd)) << dd;
  // A NaN squared distance is expected to give the widest points and an infinite one the
  // narrowest.
  EXPECT_EQ(pointWidthAt(nan), kMaxPointWidth);
  EXPECT_EQ(pointWidthAt(inf), 1);
  // pointSize is the same rule on positions.
  const float eye[3] = {10, 20, 30};
  const float p[3] = {-700, 1234.5f, 88};
  const float d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
  // Compared exactly, so pointSize has to form the squared distance as here: differences from eye,
  // squared and summed in x, y, z order.
  EXPECT_EQ(pointSize(p, eye), pointSizeAt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
}

TEST(ParticleBatch, EachWidthInTheOrderAdded) {
  const float eye[3] = {0, 0, 0};
  // Distances 4096 / width: widths 8, 1, 2, 8, 2, 1 (and 1 beyond 8192).
  const float z[] = {-300, -4096, -2048, -100, -1800, -20000};
  std::vector<Particle> in;
  for (size_t i = 0; i < std::size(z); ++i) {
    Particle p{};
    p.pos[2] = z[i];
    // colour[0] carries the particle's index so ids can read back which particles landed in each
    // width.
    p.colour[0] = float(i);
    in.push_back(p);
  }
  auto ids = [](const std::vector<Particle>& v) {
    std::vector<int> out;
    for (const Particle& p : v) out.push_back(int(p.colour[0]));
    return out;
  };
  ParticleBatch batch;
  EXPECT_TRUE(batch.empty());
  batch.add(in, eye);
  EXPECT_FALSE(batch.empty());
  EXPECT_EQ(batch.size(), in.size());
  EXPECT_EQ(ids(batch.width(1)), (std::vector<int>{1, 5}));
  EXPECT_EQ(ids(batch.width(2)), (std::vector<int>{2, 4}));
  EXPECT_EQ(ids(batch.width(8)), (std::vector<int>{0, 3}));
  for (int w = 3; w < 8; ++w) EXPECT_TRUE(batch.width(w).empty()) << w;

  // A second effect follows the first within each width; an empty one adds nothing.
  std::vector<Particle> more(in.begin(), in.begin() + 2);
  for (Particle& p : more) p.colour[0] += 10;
  batch.add(more, eye);
  batch.add({}, eye);
  EXPECT_EQ(ids(batch.width(1)), (std::vector<int>{1, 5, 11}));
  EXPECT_EQ(ids(batch.width(8)), (std::vector<int>{0, 3, 10}));

  // Seen from elsewhere the same particles take other widths.
  batch.clear();
  EXPECT_TRUE(batch.empty());
  // From z 7892 the nearest particle, at z -300, is 8192 away; 4096 / 8192 is 0.5, under one
  // pixel, so all six land in width 1.
  const float far[3] = {0, 0, 7892};  // 8192 and more from every particle
  batch.add(in, far);
  EXPECT_EQ(ids(batch.width(1)), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// gluPerspective's matrix, column-major.
std::array<float, 16> perspective(double fovy, double aspect, double zNear, double zFar) {
  // f is the cotangent of half the field of view, fovy being in degrees: fovy * pi / 360 is that
  // half in radians. m[11] = -1 makes clip w equal -z, and m[15] stays 0.
  const double f = 1.0 / std::tan(fovy * M_PI / 360.0);
  std::array<float, 16> m{};
  m[0] = float(f / aspect);
  m[5] = float(f);
  m[10] = float((zFar + zNear) / (zNear - zFar));
  m[11] = -1;
  m[14] = float(2 * zFar * zNear / (zNear - zFar));
  return m;
}

TEST(BackFacesHidden, OnlyForSolidsWhollyBeyondTheNearPlaneOfAPerspectiveView) {
  const auto view = perspective(67.5, 4.0 / 3, 16, 65536);
  std::array<float, 16> ortho{};  // glOrtho(-100, 100, -100, 100, -100, 100)
  ortho[0] = ortho[5] = 0.01f;
  ortho[10] = -0.01f;
  ortho[15] = 1;
  const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  auto scaled = [&](float sx, float sy, float sz) {
    auto m = identity;
    m[0] = sx, m[5] = sy, m[10] = sz;
    return m;
  };
  // The scene's camera: turned a quarter to the left, at (500, 0, 0); ahead of
  // it lies -x.
  std::array<float, 16> camera = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -500, 1};
  auto projective = identity;
  // m[3] is row 3, column 0, so eye w depends on x and the modelview is no longer affine.
  projective[3] = 0.001f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto withNan = identity;
  withNan[12] = nan;
  // With near distance 16 and radius 36, centre -53 leaves 17 between sphere and eye and counts as
  // beyond, while -52 leaves exactly 16 and counts as reaching. Scaled by 3, centre -40 becomes
  // -120 with radius 108, reaching to 12; centre -100 becomes -300, reaching only to 192.
  struct Case {
    const char* what;
    std::array<float, 16> modelview, projection;
    float centre[3];
    float radius;
    bool hidden;
  } cases[] = {
      {"far ahead", identity, view, {0, 0, -400}, 36, true},
      {"off to the side, beyond the near plane", identity, view, {3000, -2000, -400}, 36, true},
      {"a hair beyond the near plane", identity, view, {0, 0, -53}, 36, true},
      {"reaching the near plane", identity, view, {0, 0, -52}, 36, false},
      {"the eye inside", identity, view, {0, 0, -20}, 36, false},
      {"behind the eye", identity, view, {0, 0, 400}, 36, false},
      {"beside the eye, cut by the near plane", identity, view, {200, 0, -10}, 36, false},
      {"the scene's camera, ahead", camera, view, {0, 0, 0}, 36, true},
      {"the scene's camera, behind", camera, view, {1000, 0, 0}, 36, false},
      {"stretched by the modelview into the near plane", scaled(3, 3, 3), view, {0, 0, -40}, 36, false},
      {"stretched but still beyond", scaled(3, 3, 3), view, {0, 0, -100}, 36, true},
      {"a mirroring modelview", scaled(-1, 1, 1), view, {0, 0, -400}, 36, false},
      {"a projective modelview", projective, view, {0, 0, -400}, 36, false},
      {"an orthographic view", identity, ortho, {0, 0, -50}, 1, false},
      {"a mirroring projection", identity, perspective(67.5, -4.0 / 3, 16, 65536), {0, 0, -400}, 36, false},
      {"not finite", withNan, view, {0, 0, -400}, 36, false},
      {"a centre not finite", identity, view, {nan, 0, -400}, 36, false},
      {"a radius not finite", identity, view, {0, 0, -400}, nan, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(backFacesHidden(c.modelview.data(), c.projection.data(), c.centre, c.radius), c.hidden) << c.what;
}

TEST(Strength, ChoosesByStrongFlagAndQuad) {
  // One true argument gives strong and both give quad; the expected variable names follow vid_,
  // then strength, then kind, then colors.
  EXPECT_EQ(effectStrength(false, false), Strength::weak);
  EXPECT_EQ(effectStrength(false, true), Strength::strong);
  EXPECT_EQ(effectStrength(true, false), Strength::strong);
  EXPECT_EQ(effectStrength(true, true), Strength::quad);
  EXPECT_STREQ(colourVariable(EffectKind::rail, Strength::weak), "vid_weakrailcolors");
  EXPECT_STREQ(colourVariable(EffectKind::shaft, Strength::quad), "vid_quadshaftcolors");
  EXPECT_STREQ(colourVariable(EffectKind::rocket, Strength::strong), "vid_strongrocketcolors");
  EXPECT_STREQ(colourVariable(EffectKind::explosion, Strength::weak), "vid_weakexplosioncolors");
}

TEST(Colours, SixNumbersMissingOnesZero) {
  EffectColours c = parseColours("0 1 0  0.5 0.25 1");
  EXPECT_EQ(c.c1[1], 1.0f);
  EXPECT_EQ(c.c2[0], 0.5f);
  EXPECT_EQ(c.c2[2], 1.0f);
  // Reading stops at the first token that is not a number: c1 becomes 1 1 0 and the 1 after x is
  // never read, so c2 stays zero.
  c = parseColours("1 1 x 1");
  EXPECT_EQ(c.c1[0], 1.0f);
  EXPECT_EQ(c.c1[2], 0.0f);
  EXPECT_EQ(c.c2[0], 0.0f);
}

TEST(PerpendicularFrame, OrthonormalForAnyDirection) {
  const float dirs[][3] = {{0, 0, -32}, {1, 2, 3}, {0, 1, 0}, {5, 5, 5}, {-3, 0.1f, 7}};
  for (const auto& d : dirs) {
    float p1[3], p2[3];
    perpendicularFrame(d, p1, p2);
    EXPECT_NEAR(len3(p1), 1.0f, 1e-5f);
    EXPECT_NEAR(len3(p2), 1.0f, 1e-5f);
    EXPECT_NEAR(dot3(p1, d), 0.0f, 1e-4f);
    EXPECT_NEAR(dot3(p2, d), 0.0f, 1e-4f);
    EXPECT_NEAR(dot3(p1, p2), 0.0f, 1e-5f);
  }
  // Ties go to the later axis: (5, 5, 5) builds from z.
  const float d[3] = {5, 5, 5};
  float p1[3], p2[3];
  perpendicularFrame(d, p1, p2);
  EXPECT_GT(p1[2], 0.5f);
  // A zero direction gives no frame, not NaN.
  const float z[3] = {0, 0, 0};
  perpendicularFrame(z, p1, p2);
  EXPECT_TRUE(finite3(p1));
  EXPECT_TRUE(finite3(p2));
}

TEST(ShotOffset, RightUpForwardAndNoneWhenVertical) {
  float start[3] = {0, 0, 0};
  const float d[3] = {0, 0, -1};
  // With direction -z the offset reads right, up, forward: 100 right is +x, -100 up is -y, and -50
  // forward moves against -z to +50.
  ASSERT_TRUE(applyShotOffset(start, d, "100 -100 -50"));
  EXPECT_FLOAT_EQ(start[0], 100.0f);
  EXPECT_FLOAT_EQ(start[1], -100.0f);
  EXPECT_FLOAT_EQ(start[2], 50.0f);
  float s2[3] = {1, 2, 3};
  const float up[3] = {0, 1, 0};
  // A straight-up direction leaves no right or up axis, so the call reports false and start is
  // left as it was.
  EXPECT_FALSE(applyShotOffset(s2, up, "100 -100 -50"));
  EXPECT_EQ(s2[0], 1.0f);
  float s3[3] = {0, 0, 0};
  ASSERT_TRUE(applyShotOffset(s3, d, "7"));  // missing numbers are 0
  EXPECT_FLOAT_EQ(s3[0], 7.0f);
  EXPECT_FLOAT_EQ(s3[1], 0.0f);
}

TEST(LifeFraction, SignedDifferencesAndEmptySpans) {
  // (1500 - 1000) / (2000 - 1000) = 0.5; times before create_time give negative fractions rather
  // than being clamped.
  EXPECT_FLOAT_EQ(lifeFraction(1500, 1000, 2000), 0.5f);
  EXPECT_FLOAT_EQ(lifeFraction(1000, 1000, 2000), 0.0f);
  EXPECT_FLOAT_EQ(lifeFraction(500, 1000, 2000), -0.5f);
  // Differences are taken modulo 2^32 as signed: 10 - 0xFFFFFFF6 and 0x0A - 0xFFFFFFF6 are both
  // 20, giving 20 / 20.
  EXPECT_FLOAT_EQ(lifeFraction(10, 0xFFFFFFF6u, 0x0000000Au), 1.0f);  // across the wrap
  EXPECT_FLOAT_EQ(lifeFraction(1500, 1000, 1000), 1.0f);              // expire == create
  EXPECT_FLOAT_EQ(lifeFraction(1500, 2000, 1000), 1.0f);              // negative lifetime
}

// A rail along -z with c1 yellow and c2 red and a radius of 16.
RailParams rail(float length, float t, float sparsity = 1) {
  RailParams p{};
  p.dir[2] = -1;
  p.length = length;
  p.t = t;
  p.radius = 16;
  p.sparsity = sparsity;
  p.colours = parseColours("1 1 0 1 0 0");
  return p;
}

TEST(RailParticles, RangesAtStartAndHalfway) {
  std::vector<Particle> out;
  railParticles(rail(65536, 0), out);
  EXPECT_TRUE(out.empty());  // end 0 <= begin
  railParticles(rail(2048, 0.5f), out);
  EXPECT_TRUE(out.empty());  // begin 64, end 64
  railParticles(rail(0, 0.5f), out);
  EXPECT_TRUE(out.empty());
  // At t 0.5 the range gives (2048 - 64) / 0.5 = 3968 steps.
  railParticles(rail(65536, 0.5f), out);
  // u from 64 up to 2048 in steps of 0.5: a core and a spiral point each.
  ASSERT_EQ(out.size(), 2u * 3968);
  // Positions lie at u × 32 along the direction, so u 64 is z -2048 and the last core point, u
  // 2047.5, is z -65520.
  EXPECT_FLOAT_EQ(out[0].pos[2], -64.0f * 32);
  EXPECT_FLOAT_EQ(out[out.size() - 2].pos[2], -2047.5f * 32);
  // The core point carries c2 (red), the spiral point c1 (yellow).
  EXPECT_EQ(out[0].colour[1], 0.0f);
  EXPECT_GT(out[1].colour[1], 0.0f);
  // Sparsity 4 doubles the step to 2.0.
  railParticles(rail(65536, 0.5f, 4), out);
  // Exactly 2 × 992 although out still held the previous 7936 particles, so each call replaces
  // out's contents; (2048 - 64) / 2 = 992 steps.
  EXPECT_EQ(out.size(), 2u * 992);
}

TEST(RailParticles, NonFiniteSkippedAndRunawayCapped) {
  std::vector<Particle> out;
  RailParams p = rail(65536, 0.5f);
  // A single NaN coordinate in start is enough for no particles at all.
  p.start[0] = std::numeric_limits<float>::quiet_NaN();
  railParticles(p, out);
  EXPECT_TRUE(out.empty());
  p = rail(std::numeric_limits<float>::infinity(), 0.5f);
  railParticles(p, out);
  EXPECT_TRUE(out.empty());
  // Length 1e30 at t 1e6 would ask for an unbounded count; the result must stay within
  // kMaxParticlesPerEffect.
  railParticles(rail(1e30f, 1e6f), out);  // a trail whose clock ran far away
  EXPECT_LE(out.size(), kMaxParticlesPerEffect);
}

ShaftParams shaft(float length, float sparsity = 1) {
  ShaftParams p{};
  p.dir[0] = 1;
  p.length = length;
  p.radius = 16;
  p.sparsity = sparsity;
  p.colours = parseColours("1 0 0 0 0 0");
  return p;
}

TEST(ShaftParticles, RangeAndLine) {
  std::vector<Particle> out;
  shaftParticles(shaft(768), out);
  ASSERT_EQ(out.size(), 188u);  // ceil((24 - 0.5) / 0.125)
  // The first point lies on a helix of radius 0.5 around start + 16 dir.
  EXPECT_NEAR(out[0].pos[0], 16.0f, 1e-4f);
  EXPECT_NEAR(std::hypot(out[0].pos[1], out[0].pos[2]), 0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(out[0].colour[0], 0.9f);
  shaftParticles(shaft(768, 4), out);
  // (24 - 0.5) / 0.5 = 47 steps.
  EXPECT_EQ(out.size(), 47u);  // step 0.5
  shaftParticles(shaft(10), out);
  EXPECT_TRUE(out.empty());  // shorter than the player radius
  shaftParticles(shaft(1e30f), out);
  // Unlike the runaway rail, which need only stay within it, the runaway shaft fills the cap
  // exactly.
  EXPECT_EQ(out.size(), kMaxParticlesPerEffect);
  // The line starts at the radius until t = 0.8, then moves out.
  EXPECT_FLOAT_EQ(shaftLineStart(0.0f, 16), 16.0f);
  EXPECT_FLOAT_EQ(shaftLineStart(0.5f, 16), 16.0f);
  EXPECT_FLOAT_EQ(shaftLineStart(1.0f, 16), 1024.0f);
}

TEST(RailParams, OwnTrailStartsAtTheOffsetAndAimsAtTheHit) {
  gamelogic::RailTrailEntity e{};
  e.vel[2] = -1;
  e.end[2] = -1000;
  e.length = 1000;
  e.create_time = 1000;
  e.expire_time = 2000;
  // The trail runs from 1000 to 2000, so at 1500 t is 0.5; another player's trail keeps the
  // entity's own start and length.
  RailParams other = railParams(e, false, "100 -100 -50", 1500, 16, 1, {});
  EXPECT_EQ(other.start[0], 0.0f);
  EXPECT_EQ(other.length, 1000.0f);
  EXPECT_FLOAT_EQ(other.t, 0.5f);
  // The own trail moves its start by the offset to 100 -100 50 and re-aims at end 0 0 -1000: the
  // difference -100 100 -1050 gives the length and direction checked below.
  RailParams own = railParams(e, true, "100 -100 -50", 1500, 16, 1, {});
  EXPECT_FLOAT_EQ(own.start[0], 100.0f);
  EXPECT_FLOAT_EQ(own.start[1], -100.0f);
  EXPECT_FLOAT_EQ(own.start[2], 50.0f);
  EXPECT_NEAR(own.length, std::sqrt(100.0f * 100 + 100 * 100 + 1050 * 1050), 1e-2f);
  EXPECT_NEAR(own.dir[0] * own.length, -100.0f, 1e-3f);
}

TEST(ShaftDraw, SmoothingTimeAndLine) {
  gamelogic::ShaftBeamEntity e{};
  e.end[0] = 768;
  e.prev_start[2] = 100;
  e.prev_end[0] = 768;
  e.prev_end[2] = 100;
  e.prev_time = 4950;
  e.create_time = 5000;
  // The expected start z of 50 is half way from prev_start z 100 to start z 0, and lineFrom x 16
  // is the radius, where the line starts before t 0.8.
  ShaftDraw d = shaftDraw(e, false, true, "", 5025, 16, 1, {});
  EXPECT_FLOAT_EQ(d.params.start[2], 50.0f);  // half way between the two positions
  EXPECT_FLOAT_EQ(d.params.length, 768.0f);
  EXPECT_TRUE(d.line);
  EXPECT_FLOAT_EQ(d.lineFrom[0], 16.0f);
  d = shaftDraw(e, false, false, "", 5025, 16, 1, {});
  EXPECT_EQ(d.params.start[2], 0.0f);  // current position only
  // A beam whose two times coincide draws at t = 1: the line starts at 1024,
  // beyond the 768-unit beam, so there is none.
  e.prev_time = 5000;
  d = shaftDraw(e, false, true, "", 5025, 16, 1, {});
  EXPECT_EQ(d.params.start[2], 0.0f);
  EXPECT_FALSE(d.line);
  // Equal times must still give a finite direction rather than NaN from a zero span.
  EXPECT_TRUE(finite3(d.params.dir));
}

TEST(Exhaust, RingsByAge) {
  // 0.25 × 50 = 12.5 rounds up to 13 rings, and sparsity 2 halves 50 to 25.
  EXPECT_EQ(exhaustRings(0.25f, 1), 13);
  EXPECT_EQ(exhaustRings(1.0f, 1), 50);
  EXPECT_EQ(exhaustRings(0.0f, 1), 0);
  EXPECT_EQ(exhaustRings(-0.5f, 1), 0);
  EXPECT_EQ(exhaustRings(1.0f, 2), 25);
  // The age is a double: 100 ms and 200 ms of flight are 5 and 10 rings, not
  // one more from the float nearest to 0.1 or 0.2.
  EXPECT_EQ(exhaustRings(100 / 1000.0, 1), 5);
  EXPECT_EQ(exhaustRings(200 / 1000.0, 1), 10);
  ExhaustParams p{};
  p.vel[2] = -900;
  p.age = 0.25f;
  p.sparsity = 1;
  p.colours = parseColours("1 0.75 0 1 0.5 0");
  std::vector<Particle> out;
  exhaustParticles(p, out);
  // Seven particles per ring.
  ASSERT_EQ(out.size(), 13u * 7);
  // The oldest ring is black and lies 0.75 x age seconds of flight behind.
  EXPECT_EQ(out[0].colour[0], 0.0f);
  // With vel -900 along z, behind is +z: 900 × 0.75 × 0.25 = 168.75, within 8.01.
  EXPECT_NEAR(out[0].pos[2], 900 * 0.75f * 0.25f, 8.01f);
  EXPECT_GT(out.back().colour[0], 0.9f);
}

TEST(Explosion, ShellOf416PointsAtTheRadius) {
  const float centre[3] = {100, 50, -20};
  const float colour[3] = {0.75f, 0.5f, 0};
  std::vector<Particle> out;
  explosionParticles(centre, 60, colour, out);
  // Each point lies exactly the radius from the centre.
  ASSERT_EQ(out.size(), 416u);
  for (const Particle& p : out) {
    const float d[3] = {p.pos[0] - centre[0], p.pos[1] - centre[1], p.pos[2] - centre[2]};
    EXPECT_NEAR(len3(d), 60.0f, 1e-3f);
  }
  explosionParticles(centre, 0, colour, out);
  EXPECT_EQ(out.size(), 416u);  // whatever its size
  explosionParticles(centre, std::numeric_limits<float>::infinity(), colour, out);
  // An infinite radius gives no points.
  EXPECT_TRUE(out.empty());
}

TEST(PlayerRules, InterpolationAndDeadSphere) {
  const float prev[3] = {0, 0, 0}, pos[3] = {100, 10, -50};
  float out[3];
  // A quarter of the way from prev to pos gives 25 and -12.5; with the flag set the result is pos
  // itself.
  interpolatePosition(prev, pos, 0.25f, false, out);
  EXPECT_FLOAT_EQ(out[0], 25.0f);
  EXPECT_FLOAT_EQ(out[2], -12.5f);
  interpolatePosition(prev, pos, 0.25f, true, out);
  EXPECT_FLOAT_EQ(out[0], 100.0f);
  // The expected radii fall linearly over the 1000 ms before respawn_time: 16 × (5000 - 4500) /
  // 1000 = 8.
  EXPECT_FLOAT_EQ(deadSphereRadius(16, 4000, 5000), 16.0f);  // at death
  EXPECT_FLOAT_EQ(deadSphereRadius(16, 4500, 5000), 8.0f);
  EXPECT_FLOAT_EQ(deadSphereRadius(16, 5000, 5000), 0.0f);
}

}  // namespace
}  // namespace zk
