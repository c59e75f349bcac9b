#include "gfx/Shapes.h"

#include <cmath>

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

struct GlSink : TorusSink {
    void beginStrip() override { glBegin(GL_QUAD_STRIP); }
    void normal(float x, float y, float z) override { glNormal3f(x, y, z); }
    void vertex(float x, float y, float z) override { glVertex3f(x, y, z); }
    void endStrip() override { glEnd(); }
};

} // namespace

void solidSphere(double radius, int slices, int stacks) { sphere(GLU_FILL, radius, slices, stacks); }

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
