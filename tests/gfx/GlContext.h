// A GLUT window of 200 x 100 pixels whose GL context is current, made once
// per test process, with helpers to read pixels and GL feedback back.
#pragma once

#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <cstdlib>
#include <vector>

namespace gfxtest {

constexpr int glWidth = 200, glHeight = 100;

inline bool makeGlContext() {
    static int window = 0;
    if (window) return true;
    if (!std::getenv("DISPLAY")) return false;
    static char name[] = "gfx-gl-test";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    glutInitDisplayMode(GLUT_SINGLE | GLUT_RGBA | GLUT_DEPTH);
    glutInitWindowSize(glWidth, glHeight);
    glutInit(&argc, argv);
    window = glutCreateWindow(name);
    glutDisplayFunc([] {});
    glViewport(0, 0, glWidth, glHeight);
    return window != 0;
}

#define ZK_REQUIRE_GL() \
    if (!gfxtest::makeGlContext()) GTEST_SKIP() << "no display"

// Identity matrices, black background, no blending or depth test.
inline void resetGl() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

struct Pixels {
    std::vector<unsigned char> rgb = std::vector<unsigned char>(size_t(glWidth) * glHeight * 3);
    const unsigned char* at(int x, int y) const { return &rgb[size_t(y * glWidth + x) * 3]; }
    bool lit(int x, int y) const {
        const unsigned char* p = at(x, y);
        return p[0] + p[1] + p[2] > 0;
    }
    // Columns and rows that hold a lit pixel; -1 when none.
    int minX() const { for (int x = 0; x < glWidth; ++x) for (int y = 0; y < glHeight; ++y) if (lit(x, y)) return x; return -1; }
    int maxX() const { for (int x = glWidth - 1; x >= 0; --x) for (int y = 0; y < glHeight; ++y) if (lit(x, y)) return x; return -1; }
    int count() const {
        int n = 0;
        for (int y = 0; y < glHeight; ++y) for (int x = 0; x < glWidth; ++x) n += lit(x, y);
        return n;
    }
};

inline Pixels readPixels() {
    glFinish();
    Pixels p;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, glWidth, glHeight, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
    return p;
}

// Primitives that GL feedback reports while `draw` runs.
struct Feedback {
    int polygons = 0, lines = 0, points = 0;
    std::vector<float> vertices;  // x, y window coordinates of every vertex
};

template <class F>
Feedback feedback(F&& draw) {
    std::vector<GLfloat> buf(1 << 20);
    glFeedbackBuffer(GLsizei(buf.size()), GL_2D, buf.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint n = glRenderMode(GL_RENDER);
    Feedback fb;
    for (GLint i = 0; i < n;) {
        const int token = int(buf[size_t(i++)]);
        int count = 0;
        if (token == GL_POLYGON_TOKEN) {
            ++fb.polygons;
            count = int(buf[size_t(i++)]);
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            ++fb.lines;
            count = 2;
        } else if (token == GL_POINT_TOKEN) {
            ++fb.points;
            count = 1;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            ++i;
            continue;
        } else {
            count = 0;  // bitmap and pixel tokens do not occur here
        }
        for (int k = 0; k < count; ++k) {
            fb.vertices.push_back(buf[size_t(i)]);
            fb.vertices.push_back(buf[size_t(i + 1)]);
            i += 2;
        }
    }
    return fb;
}

} // namespace gfxtest
