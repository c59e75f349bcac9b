#include "gfx/Shapes.h"

#include <gtest/gtest.h>

#include <GL/glu.h>

#include <cmath>
#include <vector>

namespace {

struct Recorded : TorusSink {
    struct Vtx { float n[3], v[3]; };
    std::vector<std::vector<Vtx>> strips;
    float pending[3] = {};
    void beginStrip() override { strips.emplace_back(); }
    void normal(float x, float y, float z) override { pending[0] = x, pending[1] = y, pending[2] = z; }
    void vertex(float x, float y, float z) override {
        strips.back().push_back({{pending[0], pending[1], pending[2]}, {x, y, z}});
    }
    void endStrip() override {}
};

} // namespace

TEST(Torus, StripsAndPointsLieOnTheTorus) {
    const float r = 0.25f, R = 1.5f;
    const int sides = 6, rings = 8;
    Recorded rec;
    torusMesh(r, R, sides, rings, rec);
    ASSERT_EQ(rec.strips.size(), size_t(rings));
    for (const auto& strip : rec.strips) {
        ASSERT_EQ(strip.size(), size_t(2 * (sides + 1)));
        for (const auto& p : strip) {
            // Distance from the centre line is r, and the normal points from it.
            const double ring = std::hypot(p.v[0], p.v[1]);
            EXPECT_NEAR(std::hypot(ring - R, p.v[2]), r, 1e-5);
            EXPECT_NEAR(std::sqrt(p.n[0] * p.n[0] + p.n[1] * p.n[1] + p.n[2] * p.n[2]), 1.0, 1e-5);
            EXPECT_NEAR(p.v[2], r * p.n[2], 1e-5);
        }
    }
    // First ring: the leading vertex is at theta1 = ringDelta, the trailing one
    // at theta 0; both start at phi = sideDelta and close one step past a turn.
    const float ringDelta = float(2 * M_PI / rings), sideDelta = float(2 * M_PI / sides);
    const auto& s0 = rec.strips[0];
    const float phi = sideDelta;
    const float dist = R + r * float(std::cos(double(phi)));
    EXPECT_NEAR(s0[0].v[0], std::cos(ringDelta) * dist, 1e-6);
    EXPECT_NEAR(s0[0].v[1], -std::sin(ringDelta) * dist, 1e-6);
    EXPECT_NEAR(s0[1].v[0], dist, 1e-6);
    EXPECT_EQ(s0[1].v[1], 0.0f);
    EXPECT_NEAR(s0[1].v[2], r * std::sin(phi), 1e-6);
    EXPECT_NEAR(s0[2 * sides].v[0], s0[0].v[0], 1e-5);   // phi = 7 steps = 1 step past a turn
    EXPECT_NEAR(s0[2 * sides].v[2], s0[0].v[2], 1e-5);
    // Consecutive strips share their edge.
    EXPECT_EQ(rec.strips[1][1].v[0], rec.strips[0][0].v[0]);
    EXPECT_EQ(rec.strips[1][1].v[1], rec.strips[0][0].v[1]);
}

TEST(Torus, DegenerateCounts) {
    Recorded none;
    torusMesh(1, 2, 8, 0, none);
    EXPECT_TRUE(none.strips.empty());
    Recorded empty;
    torusMesh(1, 2, -3, 4, empty);
    ASSERT_EQ(empty.strips.size(), 4u);
    for (const auto& s : empty.strips) EXPECT_TRUE(s.empty());
}

// This program has no GL context; its GLU quadric allocation always fails, as
// an exhausted GLU would.
extern "C" GLUquadric* gluNewQuadric(void) { return nullptr; }

TEST(Sphere, AQuadricThatCannotBeMadeIsAnError) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            solidSphere(1.0, 8, 8);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "out of memory.");
            EXPECT_NE(dynamic_cast<const ShapeError*>(&e), nullptr);
        }
    }
    EXPECT_THROW(wireSphere(1.0, 8, 8), ShapeError);
}
