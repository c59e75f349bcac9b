#include "gfx/GlApp_GLUT.h"

#include <gtest/gtest.h>

// Before run nothing touches GLUT: these would end the process if they did,
// since GLUT is not initialised here.
TEST(GlAppBeforeRun, FullscreenAndGrabChangeNothingVisible) {
    GlApp_GLUT app(640, 480);
    app.setFullscreen(true);
    app.setFullscreen(false);
    app.setMouseGrab(true);
    app.setMouseGrab(false);
    EXPECT_EQ(app.fps(), 0);
}
