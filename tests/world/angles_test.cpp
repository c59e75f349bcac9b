/*
 * Checks the shared 16-bit angle tables, the quadratic smallest-root solver and the vector and
 * yaw/pitch/length conversions, each in its float and double forms. Table index i stands for i ×
 * 360 / 65535 degrees, so index 65535 is a full turn, and quarter turns fall between two entries.
 * Each table entry must equal the double computation rounded to float, bit for bit. The root
 * solver reports only a root strictly between 0 and tmax. It leaves its output untouched when it
 * finds none.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "world/MathUtil.h"
#include "world/Trig.h"

namespace {

constexpr float kPi = 3.14159265358979f;

TEST(ShortTrig, TableEntries) {
  const auto& f = zk::shortTrigF;
  EXPECT_EQ(f.sin[0], 0.0f);
  EXPECT_EQ(f.cos[0], 1.0f);
  EXPECT_EQ(f.deg[0], 0.0f);
  EXPECT_EQ(f.rad[0], 0.0f);
  EXPECT_EQ(f.cos[65535], 1.0f);
  EXPECT_EQ(f.deg[65535], 360.0f);
  // The step is 360/65535, so index 16384 lies just past 90 degrees and 16383 just short of it,
  // which is why cos[16384] is a tiny negative number rather than 0.
  EXPECT_EQ(f.deg[16384], static_cast<float>(16384 * 360.0 / 65535.0));
  EXPECT_NEAR(f.deg[16384], 90.00137f, 1e-4);
  EXPECT_NEAR(f.deg[16383], 89.99588f, 1e-4);
  EXPECT_LT(f.cos[16384], 0.0f);
  EXPECT_NEAR(f.cos[16384], -2.4e-5f, 1e-6);
  EXPECT_NEAR(f.deg[32768], 180.00275f, 1e-4);
  EXPECT_EQ(f.sin[12345], static_cast<float>(std::sin(6.283185307179586 * 12345 / 65535.0)));
  EXPECT_EQ(f.rad[65535], static_cast<float>(6.283185307179586));
  // Signed angles index by their bit pattern.
  EXPECT_EQ(f.sin[static_cast<uint16_t>(int16_t{-1})], f.sin[65535]);
  // The double table is compared unrounded against the double computation.
  EXPECT_EQ(zk::shortTrigD.cos[100], std::cos(6.283185307179586 * 100 / 65535.0));
}

TEST(SmallestRoot, Cases) {
  struct Case {
    float a, b, c, tmax;
    bool found;
    float t;
  } cases[] = {
      {1, -3, 2, 10, true, 1},   // roots 1 and 2
      {1, -3, 2, 1.5f, true, 1},
      {1, -3, 2, 1, false, 0},   // 1 is not below 1, 2 is above
      {1, -3, 2, 2.5f, true, 1},
      {1, 1, -2, 10, true, 1},   // roots -2 and 1
      {1, -2, 1, 5, true, 1},    // double root
      {1, -2, 1, 1, false, 0},
      {1, 0, 1, 10, false, 0},   // no real root
      {1, 0, 0, 10, false, 0},   // root exactly at 0 is excluded
      {-1, 3, -2, 10, true, 1},  // negative leading coefficient
  };
  for (const auto& c : cases) {
    // The sentinel -99 shows that a failed search leaves the output untouched.
    float t = -99;
    EXPECT_EQ(zk::smallestRoot(t, c.a, c.b, c.c, c.tmax), c.found) << c.a << " " << c.b << " " << c.c << " " << c.tmax;
    EXPECT_EQ(t, c.found ? c.t : -99.0f);
    double td = -99;
    EXPECT_EQ(zk::smallestRoot(td, double(c.a), double(c.b), double(c.c), double(c.tmax)), c.found);
    EXPECT_EQ(td, c.found ? double(c.t) : -99.0);
  }
  // Start inside a sphere: the smaller root is negative, the exit is reported.
  float t = 0;
  // t² − 4 has roots −2 and 2; the negative one is skipped.
  ASSERT_TRUE(zk::smallestRoot(t, 1.0f, 0.0f, -4.0f, 10.0f));
  EXPECT_EQ(t, 2);
}

// Yaw is measured from +z toward +x and pitch toward +y; (3, 0, 4) gives length 5 and yaw atan2(3,
// 4).
TEST(YawPitch, ToYawPitchLength) {
  struct Case {
    float x, y, z, yaw, pitch, len;
  } cases[] = {
      {0, 0, 1, 0, 0, 1},
      {1, 0, 0, kPi / 2, 0, 1},
      {0, 0, -1, kPi, 0, 1},
      {0, 2, 0, 0, kPi / 2, 2},
      {3, 0, 4, std::atan2(3.0f, 4.0f), 0, 5},
  };
  for (const auto& c : cases) {
    float yaw, pitch, len;
    zk::toYawPitchLength(yaw, pitch, len, c.x, c.y, c.z);
    EXPECT_FLOAT_EQ(yaw, c.yaw);
    EXPECT_FLOAT_EQ(pitch, c.pitch);
    EXPECT_FLOAT_EQ(len, c.len);
    double yd, pd, ld;
    zk::toYawPitchLength(yd, pd, ld, c.x, c.y, c.z);
    EXPECT_NEAR(yd, c.yaw, 1e-6);
    EXPECT_NEAR(pd, c.pitch, 1e-6);
    EXPECT_NEAR(ld, c.len, 1e-6);
  }
}

TEST(YawPitch, FromYawPitchLengthRoundTrips) {
  float x, y, z;
  // Yaw π/2 with no pitch points along +x, so length 2 gives (2, 0, ~0).
  zk::fromYawPitchLength(x, y, z, kPi / 2, 0, 2);
  EXPECT_FLOAT_EQ(x, 2);
  EXPECT_EQ(y, 0);
  EXPECT_NEAR(z, 0, 1e-6);
  zk::fromYawPitchLength(x, y, z, 0.3f, 0.4f, 5);
  float yaw, pitch, len;
  zk::toYawPitchLength(yaw, pitch, len, x, y, z);
  EXPECT_NEAR(yaw, 0.3f, 1e-6);
  EXPECT_NEAR(pitch, 0.4f, 1e-6);
  EXPECT_NEAR(len, 5, 1e-5);
  double xd, yd, zd;
  // Pitch −π/2 points straight down, so length 3 gives y = −3.
  zk::fromYawPitchLength(xd, yd, zd, 0.0, -M_PI / 2, 3.0);
  EXPECT_NEAR(xd, 0, 1e-12);
  EXPECT_DOUBLE_EQ(yd, -3);
  EXPECT_NEAR(zd, 0, 1e-12);
}

}  // namespace
