// A GLUT window for the render GL tests (run under Xvfb), pixel readback and
// checks that a draw leaves the matrix and attribute stacks as it found them.
#pragma once

#include <GL/gl.h>
#include <GL/freeglut.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "gfx/GlApp.h"

namespace rendertest {

// Each test runs in a process of its own (ctest runs them in parallel), so
// files a test writes carry the process id.

// The tests draw into a 320 x 240 viewport at the window's lower left; the
// review picture uses the whole window.
inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;
inline constexpr int kWindowWidth = 640;
inline constexpr int kWindowHeight = 480;

// Opens the one window of the test program (once) and resets the GL state a
// test starts from: black, cleared, identity matrices, the full viewport.
inline void openWindow() {
    static bool open = false;
    if (!open) {
        int argc = 1;
        char name[] = "render_gl_test";
        char* argv[] = {name, nullptr};
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_RGBA | GLUT_DEPTH | GLUT_DOUBLE);
        glutInitWindowSize(kWindowWidth, kWindowHeight);
        glutCreateWindow(name);
        glutDisplayFunc([] {});
        glutMainLoopEvent();
        open = true;
    }
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glPointSize(1);
    glLineWidth(1);
    glReadBuffer(GL_BACK);
}

// The depth buffer at the near plane everywhere, as a wall right at the eye
// leaves it, and the depth test on: nothing depth-tested can pass.
inline void depthAtNearPlane() {
    glClearDepth(0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
}

// The game's working directory, where fonts/ and textures are opened.
inline bool enterRunDir() {
    return chdir(ZK_RUN_DIR) == 0;
}
inline bool fontsPresent() {
    return std::filesystem::exists(std::filesystem::path(ZK_RUN_DIR) / "fonts" / "arial1.glf");
}

using Rgb = std::array<int, 3>;
inline Rgb pixel(int x, int y) {
    glFinish();
    unsigned char p[3];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}
inline std::vector<unsigned char> frame() {
    glFinish();
    std::vector<unsigned char> p(size_t(kWidth) * kHeight * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, p.data());
    return p;
}
// Pixels that are not black within [x0, x1) x [y0, y1).
inline int litPixels(int x0, int y0, int x1, int y1) {
    auto f = frame();
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = &f[(size_t(y) * kWidth + x) * 3];
            if (p[0] + p[1] + p[2] > 0) ++n;
        }
    return n;
}

// Depths of the matrix stacks and the attribute stack, the matrix mode and
// the texturing flag.
struct GlStacks {
    GLint projection = 0, modelview = 0, attrib = 0, mode = 0;
    GLboolean texture = 0;
    static GlStacks now() {
        GlStacks s;
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projection);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelview);
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &s.attrib);
        glGetIntegerv(GL_MATRIX_MODE, &s.mode);
        s.texture = glIsEnabled(GL_TEXTURE_2D);
        return s;
    }
    bool operator==(const GlStacks& o) const {
        return projection == o.projection && modelview == o.modelview && attrib == o.attrib &&
               mode == o.mode && texture == o.texture;
    }
};
inline void expectNoGlError() { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }

// Counts the point, line and polygon tokens a drawing produces in feedback mode.
struct FeedbackCounts {
    int points = 0, lines = 0, polygons = 0;
};
template <class Draw>
FeedbackCounts feedback(Draw draw) {
    static std::vector<GLfloat> buffer(1 << 22);
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint n = glRenderMode(GL_RENDER);
    FeedbackCounts c;
    EXPECT_GE(n, 0) << "feedback buffer overflow";
    for (GLint i = 0; i < n;) {
        const int token = int(buffer[size_t(i)]);
        if (token == GL_POINT_TOKEN) {
            ++c.points;
            i += 1 + 3;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            ++c.lines;
            i += 1 + 2 * 3;
        } else if (token == GL_POLYGON_TOKEN) {
            ++c.polygons;
            const int k = int(buffer[size_t(i) + 1]);
            i += 2 + k * 3;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 2;
        } else {
            i += 1 + 3;  // bitmap, draw and copy pixel tokens
        }
    }
    return c;
}

class FakeApp : public GlApp {
public:
    void run(const Args&, Handler&) override {}
    void setMouseGrab(bool) override {}
    void setFullscreen(bool) override {}
    int fps() override { return fpsValue; }
    int fpsValue = 60;
};

}  // namespace rendertest
