// GlApp over GLUT. GLUT callbacks carry no context, so all state is
// process-wide and only one GlApp_GLUT may run per process.
#pragma once

#include "gfx/GlApp.h"

class GlApp_GLUT : public GlApp {
public:
    // Stores the window size; opens nothing.
    GlApp_GLUT(int width, int height);
    ~GlApp_GLUT() override = default;

    // A second run in the process writes "Only one GlApp instantiation
    // allowed." and throws Exit(1). An Exit thrown by the handler leaves the
    // GLUT loop and is thrown again from here with its code; any other
    // exception leaves unchanged.
    void run(const Args& args, Handler& handler) override;
    void setMouseGrab(bool grab) override;
    void setFullscreen(bool fullscreen) override;
    int fps() override;

    // GLUT callbacks.
    static void onKeyboard(unsigned char c, int x, int y);
    static void onKeyboardUp(unsigned char c, int x, int y);
    static void onSpecial(int key, int x, int y);
    static void onSpecialUp(int key, int x, int y);
    static void onMouse(int button, int state, int x, int y);
    static void onMotion(int x, int y);
    static void onIdle();
    static void onDisplay();
    static void onReshape(int w, int h);
};
