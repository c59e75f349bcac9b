#include <gtest/gtest.h>

#include <GL/glu.h>

#include <cstring>
#include <vector>

#include "GlContext.h"
#include "gfx/Shapes.h"

namespace {

using namespace gfxtest;

// Colours and depths of the whole window, and what GL feedback reports, for
// one drawing.
struct Picture {
    std::vector<unsigned char> rgb = std::vector<unsigned char>(size_t(glWidth) * glHeight * 3);
    std::vector<float> depth = std::vector<float>(size_t(glWidth) * glHeight);
    std::vector<float> feedback;
    float normal[4] = {};
};

template <class Draw>
Picture picture(Draw draw) {
    Picture p;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, glWidth, glHeight, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
    glReadPixels(0, 0, glWidth, glHeight, GL_DEPTH_COMPONENT, GL_FLOAT, p.depth.data());
    glGetFloatv(GL_CURRENT_NORMAL, p.normal);
    std::vector<GLfloat> buf(1 << 20);
    glFeedbackBuffer(GLsizei(buf.size()), GL_3D_COLOR, buf.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint n = glRenderMode(GL_RENDER);
    EXPECT_GT(n, 0);
    p.feedback.assign(buf.begin(), buf.begin() + std::max(n, 0));
    return p;
}

// The solid sphere from its cached arrays is the quadric's sphere: the same
// pixels, depths and lit colours (so the same normals), the same primitives
// in feedback mode, and the same normal left current; arrays the caller left
// enabled do not reach it.
TEST(Shapes, SolidSphereDrawsWhatTheQuadricDraws) {
    ZK_REQUIRE_GL();
    resetGl();
    GLUquadric* q = gluNewQuadric();
    ASSERT_NE(q, nullptr);
    gluQuadricDrawStyle(q, GLU_FILL);
    gluQuadricNormals(q, GLU_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    gluPerspective(60, double(glWidth) / glHeight, 4, 1000);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float light[4] = {0.3f, 0.8f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    struct Case {
        double radius;
        int slices, stacks;
        float at[3];
        bool lit;
    } cases[] = {
        {24, 16, 16, {0, 0, -80}, true},     // the rocket's ball, filling much of the view
        {12, 16, 16, {30, -10, -60}, false},  // its small balls, unlit as the rocket draws them
        {92, 8, 8, {-150, 20, -400}, true},   // an item, cut by the left edge
        {5, 16, 16, {0, 1, -6}, true},        // cut open by the near plane
        {10, 16, 16, {0, 0, 0}, false},       // around the eye: its inside shows
        {3, 9, 4, {4, 2, -30}, true},         // fewer stacks than slices
        {50, 12, 16, {0, 0, -200}, true},     // more stacks than slices: the quadric's own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius << " " << c.slices << " " << c.stacks);
        if (c.lit)
            glEnable(GL_LIGHTING);
        else
            glDisable(GL_LIGHTING);
        glLoadIdentity();
        glTranslatef(c.at[0], c.at[1], c.at[2]);
        glRotatef(30, 1, 0.5f, 0);
        glColor3f(0.9f, 0.5f, 0.2f);
        const Picture want = picture([&] { gluSphere(q, c.radius, c.slices, c.stacks); });
        // A colour array the caller left enabled, which immediate mode ignores.
        std::vector<float> red(3 * 4096, 0.0f);
        for (size_t i = 0; i < red.size(); i += 3) red[i] = 1;
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_FLOAT, 0, red.data());
        glNormal3f(0, 1, 0);
        const Picture got = picture([&] { solidSphere(c.radius, c.slices, c.stacks); });
        EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
        glDisableClientState(GL_COLOR_ARRAY);

        size_t lit = 0;
        for (size_t i = 0; i < want.rgb.size(); i += 3) lit += (want.rgb[i] | want.rgb[i + 1] | want.rgb[i + 2]) != 0;
        EXPECT_GT(lit, 50u);
        EXPECT_TRUE(got.rgb == want.rgb);
        EXPECT_EQ(std::memcmp(got.depth.data(), want.depth.data(), want.depth.size() * sizeof(float)), 0);
        ASSERT_EQ(got.feedback.size(), want.feedback.size());
        EXPECT_EQ(std::memcmp(got.feedback.data(), want.feedback.data(), want.feedback.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(got.normal, want.normal, sizeof want.normal), 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_DEPTH_TEST);
    gluDeleteQuadric(q);
}

} // namespace
