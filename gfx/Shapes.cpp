#include "gfx/Shapes.h"

#include <array>
#include <cmath>
#include <cstddef>

#include <GL/gl.h>
#include <GL/glu.h>

namespace {

GLUquadric* quadric() {
    static GLUquadric* q = nullptr;
    if (!q) {
        q = gluNewQuadric();
        if (!q) throw ShapeError("out of memory.");
    }
    return q;
}

void sphere(GLenum style, double radius, int slices, int stacks) {
    GLUquadric* q = quadric();
    gluQuadricDrawStyle(q, style);
    gluQuadricNormals(q, GLU_SMOOTH);
    gluSphere(q, radius, slices, stacks);
}

// Meshes of the spheres drawn lately; a new one replaces the oldest.
const SphereMesh* cachedSphere(double radius, int slices, int stacks) {
    struct Entry {
        double radius;
        int slices, stacks;
        SphereMesh mesh;
    };
    static std::array<Entry, 8> cache;
    static std::size_t used = 0, next = 0;
    for (std::size_t i = 0; i < used; ++i) {
        const Entry& e = cache[i];
        if (e.radius == radius && e.slices == slices && e.stacks == stacks) return &e.mesh;
    }
    Entry& e = cache[next];
    if (!sphereMesh(radius, slices, stacks, e.mesh)) return nullptr;
    e.radius = radius;
    e.slices = slices;
    e.stacks = stacks;
    next = (next + 1) % cache.size();
    if (used < cache.size()) ++used;
    return &e.mesh;
}

struct GlSink : TorusSink {
    void beginStrip() override { glBegin(GL_QUAD_STRIP); }
    void normal(float x, float y, float z) override { glNormal3f(x, y, z); }
    void vertex(float x, float y, float z) override { glVertex3f(x, y, z); }
    void endStrip() override { glEnd(); }
};

} // namespace

void solidSphere(double radius, int slices, int stacks) {
    // The quadric stays the way in for what the mesh does not cover, and its
    // failure shows on the first sphere either way.
    quadric();
    const SphereMesh* mesh = cachedSphere(radius, slices, stacks);
    if (!mesh) {
        sphere(GLU_FILL, radius, slices, stacks);
        return;
    }
    const auto& v = mesh->vertices;
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // Immediate mode reads no array: a caller's colours or texture
    // coordinates must not reach the sphere.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(SphereMesh::Vertex), v[0].position);
    glNormalPointer(GL_FLOAT, sizeof(SphereMesh::Vertex), v[0].normal);
    for (const SphereMesh::Run& r : mesh->runs) glDrawArrays(r.fan ? GL_TRIANGLE_FAN : GL_QUAD_STRIP, r.first, r.count);
    glPopClientAttrib();
    // Immediate mode leaves the last normal current.
    glNormal3fv(v.back().normal);
}

void wireSphere(double radius, int slices, int stacks) { sphere(GLU_LINE, radius, slices, stacks); }

void solidTorus(double innerRadius, double outerRadius, int sides, int rings) {
    torusMesh(float(innerRadius), float(outerRadius), sides, rings);
}

void wireTorus(double innerRadius, double outerRadius, int sides, int rings) {
    glPushAttrib(GL_POLYGON_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    torusMesh(float(innerRadius), float(outerRadius), sides, rings);
    glPopAttrib();
}

void torusMesh(float r, float R, int sides, int rings) {
    GlSink sink;
    torusMesh(r, R, sides, rings, sink);
}

void torusMesh(float r, float R, int sides, int rings, TorusSink& sink) {
    if (rings <= 0) return;
    const float ringDelta = float(2.0 * M_PI / rings);
    const float sideDelta = float(2.0 * M_PI / sides);
    float theta = 0, cosTheta = 1, sinTheta = 0;
    for (int i = 0; i < rings; ++i) {
        const float theta1 = theta + ringDelta;
        const float cosTheta1 = float(std::cos(double(theta1)));
        const float sinTheta1 = float(std::sin(double(theta1)));
        sink.beginStrip();
        float phi = 0;
        for (int j = 0; j <= sides; ++j) {
            phi = phi + sideDelta;
            const float cosPhi = float(std::cos(double(phi)));
            const float sinPhi = float(std::sin(double(phi)));
            const float dist = R + r * cosPhi;
            sink.normal(cosTheta1 * cosPhi, -sinTheta1 * cosPhi, sinPhi);
            sink.vertex(cosTheta1 * dist, -sinTheta1 * dist, r * sinPhi);
            sink.normal(cosTheta * cosPhi, -sinTheta * cosPhi, sinPhi);
            sink.vertex(cosTheta * dist, -sinTheta * dist, r * sinPhi);
        }
        sink.endStrip();
        theta = theta1;
        cosTheta = cosTheta1;
        sinTheta = sinTheta1;
    }
}

bool sphereMesh(double radius, int slices, int stacks, SphereMesh& mesh) {
    constexpr int kMaxCount = 239;  // gluSphere clamps larger counts
    if (slices < 2 || stacks < 1 || slices > kMaxCount || stacks > slices || !(radius >= 0.0) ||
        !std::isfinite(radius))
        return false;
    // gluSphere's tables and their single-float rounding: angles stored as
    // floats, sines and cosines taken in double and stored as floats, the
    // rings' radii and heights scaled in double.
    std::vector<float> sinA(size_t(slices) + 1), cosA(size_t(slices) + 1);
    std::vector<float> sinB(size_t(stacks) + 1), cosB(size_t(stacks) + 1);
    std::vector<float> ringR(size_t(stacks) + 1), ringZ(size_t(stacks) + 1);
    for (int i = 0; i < slices; ++i) {
        const float angle = float(2 * M_PI * i / slices);
        sinA[size_t(i)] = float(std::sin(double(angle)));
        cosA[size_t(i)] = float(std::cos(double(angle)));
    }
    sinA[size_t(slices)] = sinA[0];
    cosA[size_t(slices)] = cosA[0];
    for (int j = 0; j <= stacks; ++j) {
        const float angle = float(M_PI * j / stacks);
        sinB[size_t(j)] = float(std::sin(double(angle)));
        cosB[size_t(j)] = float(std::cos(double(angle)));
        ringR[size_t(j)] = float(radius * std::sin(double(angle)));
        ringZ[size_t(j)] = float(radius * std::cos(double(angle)));
    }
    ringR[0] = 0;  // the poles come to a point
    ringR[size_t(stacks)] = 0;

    mesh.vertices.clear();
    mesh.runs.clear();
    auto vertex = [&](float nx, float ny, float nz, float x, float y, float z) {
        mesh.vertices.push_back({{nx, ny, nz}, {x, y, z}});
    };
    auto ring = [&](int i, int j, int n) {  // the vertex of slice i on ring j, normal of ring n
        const auto a = size_t(i), b = size_t(j), c = size_t(n);
        vertex(sinA[a] * sinB[c], cosA[a] * sinB[c], cosB[c], ringR[b] * sinA[a], ringR[b] * cosA[a], ringZ[b]);
    };
    auto run = [&](bool fan, size_t first) {
        mesh.runs.push_back({fan, int(first), int(mesh.vertices.size() - first)});
    };
    // The +z pole, its fan winding backwards through the slices.
    size_t first = mesh.vertices.size();
    vertex(sinA[0] * sinB[0], cosA[0] * sinB[0], cosB[0], 0.0f, 0.0f, float(radius));
    for (int i = slices; i >= 0; --i) ring(i, 1, 1);
    run(true, first);
    // The -z pole; its normal takes the slice table at the stack count, as gluSphere does.
    first = mesh.vertices.size();
    const auto s = size_t(stacks);
    vertex(sinA[s] * sinB[s], cosA[s] * sinB[s], cosB[s], 0.0f, 0.0f, float(-radius));
    for (int i = 0; i <= slices; ++i) ring(i, stacks - 1, stacks - 1);
    run(true, first);
    for (int j = 1; j < stacks - 1; ++j) {
        first = mesh.vertices.size();
        for (int i = 0; i <= slices; ++i) {
            ring(i, j + 1, j + 1);
            ring(i, j, j);
        }
        run(false, first);
    }
    return true;
}
