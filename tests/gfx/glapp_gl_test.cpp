// The window layer runs once per process, so each scenario runs in a child:
// this test program started again with only GlAppChild.Run selected and the
// scenario named in the environment. The parent checks its exit status and
// its output.
#include "gfx/Exit.h"
#include "gfx/GlApp_GLUT.h"
#include "gfx/Keys.h"

#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Carries the scenario name to the child. Its presence is also what makes GlAppChild.Run run
// instead of skipping.
const char* const scenarioVar = "ZK_GLAPP_SCENARIO";

// Prints every key and motion event as one stdout line so the parent can compare text. frame()
// drives the scenario that was chosen.
struct Recorder : GlApp::Handler {
    explicit Recorder(GlApp& app, std::string scenario) : app(app), scenario(std::move(scenario)) {}

    void key(int code, int ch, int flags, bool down) override {
        std::printf("key %d %d %d %d\n", code, ch, flags, down ? 1 : 0);
    }
    void motion(int x, int y, int dx, int dy) override { std::printf("motion %d %d %d %d\n", x, y, dx, dy); }

    void frame(int elapsedMs) override {
        ++frames;
        // A negative elapsed time makes the child end with status 90.
        if (elapsedMs < 0) throw Exit(90);
        if (scenario == "exit") {
            // The geometry is printed on the first frame, after the window layer has set it up;
            // the third frame ends the run with status 7.
            if (frames == 1) {
                GLint vp[4];
                glGetIntegerv(GL_VIEWPORT, vp);
                std::printf("size %d %d\n", glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
                std::printf("position %d %d\n", glutGet(GLUT_WINDOW_X), glutGet(GLUT_WINDOW_Y));
                std::printf("viewport %d %d %d %d\n", vp[0], vp[1], vp[2], vp[3]);
            }
            if (frames == 3) throw Exit(7);
        } else if (scenario == "second") {
            static char name[] = "again";
            static char* argv[] = {name, nullptr};
            // The parent expects this nested run to end the child with status 1 and a message on
            // stderr.
            GlApp_GLUT other(10, 10);
            other.run(GlApp::Args{1, argv, false, false}, *this);
        } else if (scenario == "noargs") {
            throw Exit(3);
        } else if (scenario == "runtime") {
            throw std::runtime_error("boom");
        } else if (scenario == "fps") {
            // Polls until a rate is reported. It must still be 0 on the first frame, and giving up
            // after 20 seconds ends the child with status 92.
            if (app.fps() > 0) {
                std::printf("fps %d after %d frames\n", app.fps(), frames);
                throw Exit(0);
            }
            if (frames == 1 && app.fps() != 0) throw Exit(91);
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) throw Exit(92);
        } else if (scenario == "events") {
            events();
            throw Exit(0);
        }
    }

    // Drives the GLUT callbacks directly, as GLUT would.
    void events() {
        std::printf("-- first event is a button\n");
        // The parent expects a first event to report zero deltas, and each later event to report
        // its offset from the previous event's position.
        GlApp_GLUT::onMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 50, 60);
        std::printf("-- motion relative to the button\n");
        GlApp_GLUT::onMotion(53, 58);
        std::printf("-- button release relative to the motion\n");
        GlApp_GLUT::onMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 55, 58);
        std::printf("-- character keys pass 0 as flags\n");
        GlApp_GLUT::onKeyboard('^', 100, 100);
        GlApp_GLUT::onKeyboardUp(0xE9, 1, 1);
        std::printf("-- special keys\n");
        GlApp_GLUT::onSpecial(GLUT_KEY_F1, 3, 4);
        GlApp_GLUT::onSpecialUp(GLUT_KEY_UP, 3, 4);
        GlApp_GLUT::onSpecialUp(250, 3, 4);
        std::printf("-- grab: centre of a 200x100 viewport is (100, 50)\n");
        app.setMouseGrab(true);
        // From (55, 58), the expected deltas are 65 and -8.
        GlApp_GLUT::onMotion(120, 50);  // far: warp, position becomes the centre
        GlApp_GLUT::onMotion(101, 50);  // one pixel off: no warp, position stays the centre
        GlApp_GLUT::onMotion(101, 51);  // relative to the centre again
        app.setMouseGrab(false);
        // Compared with the centre (100, 50), the expected deltas are -90 and -40.
        GlApp_GLUT::onMotion(10, 10);
        GlApp_GLUT::onMotion(12, 13);
        std::printf("-- reshape\n");
        GlApp_GLUT::onReshape(150, 90);
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        std::printf("viewport %d %d %d %d\n", vp[0], vp[1], vp[2], vp[3]);
        app.setMouseGrab(true);
        // The expected deltas are -2 and -3, measured from the last position (12, 13).
        GlApp_GLUT::onMotion(10, 10);  // centre now (75, 45)
    }

    GlApp& app;
    std::string scenario;
    int frames = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// What the program's entry point does with the window layer.
int childMain(const std::string& scenario) {
    static char title[] = "glapp-test";
    static char* argv[] = {title, nullptr};
    // The events scenario needs 200x100, which puts the grab centre at (100, 50); the other
    // scenarios check a 320x240 window.
    const int w = scenario == "events" ? 200 : 320, h = scenario == "events" ? 100 : 240;
    GlApp_GLUT app(w, h);
    Recorder handler(app, scenario);
    // Zero-initialised, so "noargs" passes argc 0 and a null argv.
    GlApp::Args args{};
    if (scenario != "noargs") {
        args.argc = 1;
        args.argv = argv;
    }
    try {
        app.run(args, handler);
    } catch (const Exit& e) {
        return e.code();
    } catch (const std::runtime_error& e) {
        std::cerr << "fatal runtime error: " << e.what() << std::endl;
        // -1 becomes exit status 255 once _exit keeps its low 8 bits, which is what the parent
        // expects.
        return -1;
    }
    return 0;
}

struct ChildResult {
    int status = -1;  // exit status, or -1 when killed or timed out
    std::string out, err;
};

// A file that cannot be opened yields an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The child sends stdout and stderr to files, sets the scenario variable and re-executes this test
// binary with only GlAppChild.Run selected; _exit(120) is reached only if execv fails. The parent
// polls every 20 ms and kills the child after 60 seconds.
ChildResult runChild(const std::string& scenario) {
    // The names include both scenario and process id, so runs happening at the same time do not
    // share files.
    const std::string base = testing::TempDir() + "glapp_" + scenario + "_" + std::to_string(::getpid());
    const std::string outPath = base + ".out", errPath = base + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        setenv(scenarioVar, scenario.c_str(), 1);
        char self[] = "/proc/self/exe";
        char filter[] = "--gtest_filter=GlAppChild.Run";
        char* argv[] = {self, filter, nullptr};
        execv(self, argv);
        _exit(120);
    }
    ChildResult r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "scenario " << scenario << " timed out";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child killed by a signal leaves status at -1.
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return r;
}

bool haveDisplay() { return std::getenv("DISPLAY") != nullptr; }

} // namespace

// The child side; skipped unless started by runChild.
TEST(GlAppChild, Run) {
    const char* scenario = std::getenv(scenarioVar);
    if (!scenario) GTEST_SKIP() << "runs only as a child of the GlApp tests";
    const int code = childMain(scenario);
    // _exit does not flush stdio buffers, so without these flushes the output the parent reads
    // could be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    // Leave at once: the status is the scenario's, and the GL driver's
    // allocations are no concern of the leak checker.
    _exit(code);
}

TEST(GlApp, ExitFromFrameEndsWithItsCodeAfterGeometryIsSet) {
    if (!haveDisplay()) GTEST_SKIP() << "no display";
    const ChildResult r = runChild("exit");
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_NE(r.out.find("size 320 240\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("viewport 0 0 320 240\n"), std::string::npos) << r.out;
    // The parent expects the window at (8, 8) and a viewport covering the full 320x240 client
    // area.
    EXPECT_NE(r.out.find("position 8 8\n"), std::string::npos) << r.out;
}

TEST(GlApp, SecondRunIsRefusedWithStatusOne) {
    if (!haveDisplay()) GTEST_SKIP() << "no display";
    const ChildResult r = runChild("second");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Only one GlApp instantiation allowed.\n");
}

TEST(GlApp, RunsWithoutArguments) {
    if (!haveDisplay()) GTEST_SKIP() << "no display";
    // No argv: GLUT still gets a program name and the window a title.
    const ChildResult r = runChild("noargs");
    EXPECT_EQ(r.status, 3) << r.err;
}

TEST(GlApp, OtherExceptionsPassThroughUnchanged) {
    if (!haveDisplay()) GTEST_SKIP() << "no display";
    const ChildResult r = runChild("runtime");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "fatal runtime error: boom\n");
}

TEST(GlApp, FrameRateIsMeasuredAfterOneSecond) {
    if (!haveDisplay()) GTEST_SKIP() << "no display";
    const ChildResult r = runChild("fps");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    int fps = 0, frames = 0;
    const size_t at = r.out.find("fps ");
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "fps %d after %d frames", &fps, &frames), 2) << r.out;
    EXPECT_GT(fps, 0);
    // More than one frame must pass before a rate is reported.
    EXPECT_GT(frames, 1);
}

TEST(GlApp, EventsReachTheHandler) {
    if (!haveDisplay()) GTEST_SKIP() << "no display";
    const ChildResult r = runChild("events");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string expected = std::string() +
        "-- first event is a button\n"
        "key " + std::to_string(glutMouseButtonCode(GLUT_LEFT_BUTTON)) + " " +
        std::to_string(glutMouseButtonCode(GLUT_LEFT_BUTTON)) + " 0 1\n"
        "motion 50 60 0 0\n"
        "-- motion relative to the button\n"
        "motion 53 58 3 -2\n"
        "-- button release relative to the motion\n"
        "key " + std::to_string(glutMouseButtonCode(GLUT_RIGHT_BUTTON)) + " " +
        std::to_string(glutMouseButtonCode(GLUT_RIGHT_BUTTON)) + " 0 0\n"
        "motion 55 58 2 0\n"
        "-- character keys pass 0 as flags\n"
        "key 94 94 0 1\n"
        "key 233 233 0 0\n"
        "-- special keys\n"
        "key " + std::to_string(glutSpecialKeyCode(GLUT_KEY_F1)) + " " +
        std::to_string(glutSpecialKeyCode(GLUT_KEY_F1)) + " 0 1\n"
        "key " + std::to_string(glutSpecialKeyCode(GLUT_KEY_UP)) + " " +
        std::to_string(glutSpecialKeyCode(GLUT_KEY_UP)) + " 0 0\n"
        "key 0 0 0 0\n"
        "-- grab: centre of a 200x100 viewport is (100, 50)\n"
        "motion 120 50 65 -8\n"
        "motion 101 50 1 0\n"
        "motion 101 51 1 1\n"
        "motion 10 10 -90 -40\n"
        "motion 12 13 2 3\n"
        "-- reshape\n"
        "viewport 0 0 150 90\n"
        "motion 10 10 -2 -3\n";
    // Comparison starts at the first marker line, so any output before it is ignored.
    const size_t begin = r.out.find("-- ");
    ASSERT_NE(begin, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(begin), expected);
    // '^' (94) with no flags is expected to count as a console key.
    EXPECT_TRUE(isConsoleKey(94, 94, 0));
}
