// The application shell: one window, its event pump, and one handler that
// receives keys, pointer motion and frames.
#pragma once

class GlApp {
public:
    // Zero-initialised by its creator.
    struct Args {
        int argc;
        char** argv;     // handed to GLUT; argv[0] titles the window
        bool fullscreen; // start in full screen
        bool grab;       // start with the pointer grabbed
    };

    class Handler {
    public:
        // code and ch are key codes (see Keys.h); down false for a release.
        virtual void key(int code, int ch, int flags, bool down) = 0;
        // Pointer position in window pixels (origin top left) and its movement.
        virtual void motion(int x, int y, int dx, int dy) = 0;
        virtual void frame(int elapsedMs) = 0;
        // Never called by the window layer.
        virtual void reserved() {}
        virtual ~Handler() = default;
    };

    // Opens the window and runs the event loop; the handler is kept for the
    // rest of the process. Returns only if the loop ends (window closed).
    virtual void run(const Args& args, Handler& handler) = 0;
    virtual ~GlApp() = default;
    virtual void setMouseGrab(bool grab) = 0;
    virtual void setFullscreen(bool fullscreen) = 0;
    // Frames per second over the last window of at least one second; 0 before.
    virtual int fps() = 0;
};
