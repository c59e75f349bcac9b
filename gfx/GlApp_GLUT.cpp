/*
 * Runs the GLUT window behind GlApp. run() records the handler in the process-wide State, opens
 * the window and registers the static callbacks. Those callbacks translate GLUT key numbers and
 * mouse buttons into key codes and forward keys, pointer motion and frames to the handler through
 * guarded(). The first exception from the handler stops all further handler calls and ends
 * glutMainLoop, after which run() throws it. Pointer deltas are measured from the previous
 * position, or from the viewport centre while the pointer is grabbed, and onDisplay counts frames
 * to derive the rate fps() reports.
 */
#include "gfx/GlApp_GLUT.h"

#include "core/Stopwatch.h"
#include "gfx/Exit.h"
#include "gfx/Keys.h"

#include <array>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include <GL/freeglut.h>

namespace {

// GLUT callbacks have no context argument: the window layer's state is
// process-wide.
struct State {
    // Size used for the first window and for leaving full screen; every reshape overwrites it.
    int width = 640, height = 480;
    GlApp_GLUT* instance = nullptr;
    GlApp::Handler* handler = nullptr;
    bool started = false;
    bool grab = false;
    bool fullscreen = false;
    std::optional<std::array<int, 4>> viewport;
    // Position the next delta is measured from; while grabbed, this is the viewport centre the
    // pointer was warped to.
    int prevX = -1, prevY = -1;
    bool firstPointerSeen = false;
    int fps = 0;
    // Frames and whole microseconds gathered since the rate was last computed.
    int frameCount = 0;
    int accumulatedUs = 0;
    std::unique_ptr<Stopwatch> frameWatch;
    // Copies of the Keys.h translation tables, taken in the constructor so callbacks can index
    // plain arrays.
    std::array<uint8_t, 256> specialKeys{};
    std::array<uint8_t, 256> mouseButtons{};
    // An exception from the handler, held while the GLUT loop winds down;
    // run() throws it once glutMainLoop has returned.
    std::exception_ptr pending;
};

State& state() {
    static State s;
    return s;
}

void readViewport() {
    std::array<int, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    state().viewport = v;
}

// Runs one handler call. Exceptions are not thrown through GLUT's C frames:
// the first one is kept, the loop is told to stop, and no further handler
// call is made. An Exit is kept as a fresh Exit with the same code.
template <class F>
bool guarded(F&& call) {
    State& s = state();
    // Once an exception is pending, every later callback does nothing, and false tells the caller
    // to skip its follow-up work.
    if (s.pending || !s.handler) return false;
    try {
        call(*s.handler);
        return true;
    } catch (const Exit& e) {
        s.pending = std::make_exception_ptr(Exit(e.code()));
    } catch (...) {
        s.pending = std::current_exception();
    }
    glutLeaveMainLoop();
    return false;
}

void pointerMoved(int x, int y, int& dx, int& dy) {
    State& s = state();
    // The first pointer event has no previous position, so it reports zero movement instead of a
    // jump from (-1, -1).
    if (!s.firstPointerSeen) {
        s.firstPointerSeen = true;
        dx = dy = 0;
    } else {
        dx = x - s.prevX;
        dy = y - s.prevY;
    }
}

} // namespace

GlApp_GLUT::GlApp_GLUT(int width, int height) {
    State& s = state();
    s.width = width;
    s.height = height;
    s.specialKeys = glutSpecialKeyTable();
    s.mouseButtons = glutMouseButtonTable();
}

void GlApp_GLUT::run(const Args& args, Handler& handler) {
    State& s = state();
    if (s.instance) {
        std::cerr << "Only one GlApp instantiation allowed." << std::endl;
        throw Exit(1);
    }
    s.instance = this;
    s.handler = &handler;
    s.fullscreen = args.fullscreen;
    // started must be set before setFullscreen below, which does nothing until run has begun.
    s.started = true;

    // GLUT needs a program name; never hand it a null title or argv.
    static char defaultName[] = "zk";
    static char* defaultArgv[] = {defaultName, nullptr};
    int argc = args.argc;
    char** argv = args.argv;
    if (argc < 1 || !argv || !argv[0]) {
        argc = 1;
        argv = defaultArgv;
    }
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(s.width, s.height);
    glutInit(&argc, argv);
    // Closing the window then returns from glutMainLoop instead of ending the process, so a
    // pending exception can still be thrown from run.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
    glutCreateWindow(argv[0] ? argv[0] : defaultName);

    if (s.fullscreen) glutFullScreen();
    // With fullscreen false, this places the window at (8, 8) and resizes it to the stored size.
    setFullscreen(args.fullscreen);

    glViewport(0, 0, s.width, s.height);
    s.viewport.reset();
    readViewport();

    if (args.grab) glutSetCursor(GLUT_CURSOR_NONE);
    s.grab = args.grab;

    // Held keys deliver repeats as further key-down events.
    glutIgnoreKeyRepeat(0);

    glutDisplayFunc(onDisplay);
    glutIdleFunc(onIdle);
    glutKeyboardFunc(onKeyboard);
    glutKeyboardUpFunc(onKeyboardUp);
    glutPassiveMotionFunc(onMotion);
    glutMotionFunc(onMotion);
    glutMouseFunc(onMouse);
    glutReshapeFunc(onReshape);
    glutSpecialFunc(onSpecial);
    glutSpecialUpFunc(onSpecialUp);

    glMatrixMode(GL_MODELVIEW);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);

    glutMainLoop();
    if (s.pending) {
        std::exception_ptr e = s.pending;
        s.pending = nullptr;
        std::rethrow_exception(e);
    }
}

void GlApp_GLUT::setMouseGrab(bool grab) { state().grab = grab; }

void GlApp_GLUT::setFullscreen(bool fullscreen) {
    State& s = state();
    if (!s.started) return;
    if (fullscreen) {
        glutFullScreen();
    } else {
        glutPositionWindow(8, 8);
        glutReshapeWindow(s.width, s.height);
    }
}

int GlApp_GLUT::fps() { return state().fps; }

// Character keys carry no modifier state; 0 in the third argument keeps '^'
// a console key wherever the pointer is.
void GlApp_GLUT::onKeyboard(unsigned char c, int, int) {
    guarded([&](Handler& h) { h.key(c, c, 0, true); });
}

void GlApp_GLUT::onKeyboardUp(unsigned char c, int, int) {
    guarded([&](Handler& h) { h.key(c, c, 0, false); });
}

void GlApp_GLUT::onSpecial(int key, int, int) {
    // GLUT numbers outside 0..255 map to key code 0, as unlisted ones do.
    const int t = key >= 0 && key < 256 ? state().specialKeys[size_t(key)] : 0;
    guarded([&](Handler& h) { h.key(t, t, 0, true); });
}

void GlApp_GLUT::onSpecialUp(int key, int, int) {
    const int t = key >= 0 && key < 256 ? state().specialKeys[size_t(key)] : 0;
    guarded([&](Handler& h) { h.key(t, t, 0, false); });
}

void GlApp_GLUT::onMouse(int button, int buttonState, int x, int y) {
    State& s = state();
    const int m = button >= 0 && button < 256 ? s.mouseButtons[size_t(button)] : 0;
    // Sends the button press or release first, then a motion event at the click position; the
    // position is stored only if neither call failed.
    if (!guarded([&](Handler& h) { h.key(m, m, 0, buttonState == GLUT_DOWN); })) return;
    int dx, dy;
    pointerMoved(x, y, dx, dy);
    if (!guarded([&](Handler& h) { h.motion(x, y, dx, dy); })) return;
    s.prevX = x;
    s.prevY = y;
}

void GlApp_GLUT::onMotion(int x, int y) {
    State& s = state();
    int dx, dy;
    pointerMoved(x, y, dx, dy);
    if (!guarded([&](Handler& h) { h.motion(x, y, dx, dy); })) return;
    if (!s.grab) {
        glutSetCursor(GLUT_CURSOR_INHERIT);
        s.prevX = x;
        s.prevY = y;
        return;
    }
    glutSetCursor(GLUT_CURSOR_NONE);
    const std::array<int, 4> v = s.viewport.value_or(std::array<int, 4>{0, 0, s.width, s.height});
    const int cx = (v[0] + v[2]) / 2;
    const int cy = (v[1] + v[3]) / 2;
    // Warps only when the pointer is 2 or more pixels (summed across x and y) from the centre.
    // With viewport {0,0,640,480} the centre is (320,240), and a report at (321,240) leaves the
    // pointer in place. prev is set to the centre so the next delta starts there.
    if (std::abs(x - cx) + std::abs(y - cy) >= 2) {
        s.prevX = cx;
        s.prevY = cy;
        glutWarpPointer(cx, cy);
    }
}

void GlApp_GLUT::onIdle() {
    // Asks for a redraw after every idle pass, so frames run continuously until an exception is
    // pending.
    if (!state().pending) glutPostRedisplay();
}

void GlApp_GLUT::onDisplay() {
    State& s = state();
    if (s.pending) return;
    if (!s.frameWatch) s.frameWatch = std::make_unique<Stopwatch>(0);
    s.frameWatch->lap();
    s.frameWatch->reset();
    // Milliseconds read from frameWatch after it is lapped and reset, handed to the handler as the
    // frame's elapsed time.
    const int elapsedMs = int(s.frameWatch->lapMs());
    if (!guarded([&](Handler& h) { h.frame(elapsedMs); })) return;
    ++s.frameCount;
    // Whole microseconds: at millisecond resolution, frames shorter than
    // 1 ms would add no time and the rate would never be measured.
    const int64_t lapUs = s.frameWatch->lapUs();
    if (lapUs >= 1) s.accumulatedUs += int(lapUs);
    // Acts once more than a second has gathered. For example, 120 frames over 1,000,400 us gives
    // 120 * 1000000 / 1000400 = 119 after integer division. The counters then restart.
    if (s.accumulatedUs > 999999) {
        s.fps = int(int64_t(s.frameCount) * 1000000 / s.accumulatedUs);
        s.accumulatedUs = 1;
        s.frameCount = 0;
    }
    glutSwapBuffers();
}

void GlApp_GLUT::onReshape(int w, int h) {
    State& s = state();
    s.width = w;
    s.height = h;
    // onMotion takes its grab centre from this viewport, so the centre follows the new window
    // size.
    glViewport(0, 0, w, h);
    readViewport();
}
