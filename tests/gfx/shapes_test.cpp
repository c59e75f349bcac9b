#include "gfx/Shapes.h"

#include <gtest/gtest.h>

#include <GL/glu.h>
#include <dlfcn.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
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

namespace {

// What gluSphere sends to GL, caught by the GL entry points below (this
// program has no GL context, so nothing else needs them).
struct GlRecord {
    bool on = false;
    float normal[3] = {0, 0, 1};
    struct Run {
        GLenum mode;
        std::vector<SphereMesh::Vertex> vertices;
    };
    std::vector<Run> runs;
    int errors = 0;
} glRecord;

} // namespace

extern "C" {
void glBegin(GLenum mode) {
    if (glRecord.on) glRecord.runs.push_back({mode, {}});
}
void glEnd(void) {}
void glNormal3f(GLfloat x, GLfloat y, GLfloat z) {
    glRecord.normal[0] = x, glRecord.normal[1] = y, glRecord.normal[2] = z;
}
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    if (!glRecord.on) return;
    if (glRecord.runs.empty()) {
        ++glRecord.errors;  // a vertex outside begin/end
        return;
    }
    const float* n = glRecord.normal;
    glRecord.runs.back().vertices.push_back({{n[0], n[1], n[2]}, {x, y, z}});
}
}

namespace {

// The real quadric, past this program's failing gluNewQuadric.
GLUquadric* realQuadric() {
    using New = GLUquadric* (*)();
    static GLUquadric* q = [] {
        auto make = reinterpret_cast<New>(dlsym(RTLD_NEXT, "gluNewQuadric"));
        return make ? make() : nullptr;
    }();
    return q;
}

bool sameBits(const float a[3], const float b[3]) {
    for (int k = 0; k < 3; ++k)
        if (std::bit_cast<uint32_t>(a[k]) != std::bit_cast<uint32_t>(b[k])) return false;
    return true;
}

} // namespace

TEST(Sphere, MeshIsWhatGluSphereDraws) {
    GLUquadric* q = realQuadric();
    ASSERT_NE(q, nullptr);
    gluQuadricDrawStyle(q, GLU_FILL);
    gluQuadricNormals(q, GLU_SMOOTH);
    struct Case { double radius; int slices, stacks; };
    // The rocket's and item's spheres, the editor's, the largest counts, a
    // stack count below the slices (the -z pole's normal reads the slice
    // table at the stack count), no quad strips, one stack, a zero radius.
    const Case cases[] = {{24, 16, 16}, {12, 16, 16}, {92, 8, 8}, {3.7, 16, 16}, {1000, 239, 239},
                          {2.5, 9, 4},  {1, 3, 2},    {0.75, 5, 1}, {0, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius << " " << c.slices << " " << c.stacks);
        glRecord = {};
        glRecord.on = true;
        gluSphere(q, c.radius, c.slices, c.stacks);
        glRecord.on = false;
        ASSERT_EQ(glRecord.errors, 0);
        SphereMesh mesh;
        ASSERT_TRUE(sphereMesh(c.radius, c.slices, c.stacks, mesh));
        ASSERT_EQ(mesh.runs.size(), glRecord.runs.size());
        size_t next = 0;
        for (size_t r = 0; r < mesh.runs.size(); ++r) {
            const auto& want = glRecord.runs[r];
            const auto& run = mesh.runs[r];
            EXPECT_EQ(run.fan ? GLenum(GL_TRIANGLE_FAN) : GLenum(GL_QUAD_STRIP), want.mode) << r;
            ASSERT_EQ(size_t(run.first), next) << r;
            ASSERT_EQ(size_t(run.count), want.vertices.size()) << r;
            for (size_t i = 0; i < want.vertices.size(); ++i) {
                const auto& got = mesh.vertices[next + i];
                EXPECT_TRUE(sameBits(got.position, want.vertices[i].position)) << "run " << r << " vertex " << i;
                EXPECT_TRUE(sameBits(got.normal, want.vertices[i].normal)) << "run " << r << " vertex " << i;
            }
            next += want.vertices.size();
        }
        EXPECT_EQ(next, mesh.vertices.size());
        // The normal left current is the last one given.
        EXPECT_TRUE(sameBits(mesh.vertices.back().normal, glRecord.normal));
    }
}

TEST(Sphere, NoMeshWhereGluSphereFailsClampsOrReadsUnsetNormals) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double radius; int slices, stacks; };
    const Case cases[] = {{1, 1, 1},  {1, 8, 0},   {-1, 8, 8},   {1, 240, 8},
                          {1, 8, 9},  {inf, 8, 8}, {std::nan(""), 8, 8}};
    for (const Case& c : cases) {
        SphereMesh mesh;
        mesh.runs.push_back({true, 0, 0});
        EXPECT_FALSE(sphereMesh(c.radius, c.slices, c.stacks, mesh)) << c.radius << " " << c.slices << " " << c.stacks;
        EXPECT_EQ(mesh.runs.size(), 1u);
    }
}
