// Drawing one HUD line with drawText, and loading the eleven game fonts.
// The fonts are the generated ones in the build's run directory.
#include <benchmark/benchmark.h>

#include <GL/freeglut.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gfx/Font.h"
#include "gfx/TextStyle.h"

namespace fs = std::filesystem;

namespace {

// Resolves the running executable through /proc/self/exe, climbs two directories (past the
// executable's own directory) and appends run; fs::canonical throws if the link cannot be
// resolved.
fs::path runDir() { return fs::canonical("/proc/self/exe").parent_path().parent_path() / "run"; }

bool glContext() {
    // Holds -1 before the first call, 0 after a failure and the GLUT window id after success, so
    // the context is made at most once per process and later calls only return the cached result.
    static int window = -1;
    if (window >= 0) return window > 0;
    window = 0;
    // Without DISPLAY the failure is cached and glutInit is never called.
    if (!std::getenv("DISPLAY")) return false;
    // Static so the name and argv outlive this call.
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    glutInitDisplayMode(GLUT_SINGLE | GLUT_RGBA);
    glutInitWindowSize(640, 480);
    glutInit(&argc, argv);
    window = glutCreateWindow(name);
    return window > 0;
}

void BM_LoadElevenFonts(benchmark::State& state) {
    const fs::path dir = runDir();
    for (auto _ : state) {
        // Every pass starts with initFontLibrary, and the call after the loop follows the last
        // pass too.
        initFontLibrary();
        for (int i = 0; i < textStyleFontCount; ++i) {
            const int id = loadFont((dir / textStyleFontFile(i)).c_str());
            // A negative id stops the whole benchmark with an error instead of timing a partial
            // load.
            if (id < 0) {
                state.SkipWithError("fonts missing: build zk_run first");
                return;
            }
            benchmark::DoNotOptimize(id);
        }
    }
    initFontLibrary();
}
BENCHMARK(BM_LoadElevenFonts)->Unit(benchmark::kMillisecond);

void BM_DrawHudLine(benchmark::State& state) {
    if (!glContext()) {
        state.SkipWithError("no display");
        return;
    }
    // The run directory is current only while the style is parsed, and the previous directory is
    // restored on both the success and the exception path before the timed loop.
    const fs::path previous = fs::current_path();
    fs::current_path(runDir());
    TextStyle style;
    try {
        // state.range(0), 1 or 10 from the Arg list, fills the eighth field of the style string.
        style = parseTextStyle("0 -8 0.03125 0.03125 1 1 1 " + std::to_string(state.range(0)) + " 2 1");
    } catch (const std::exception& e) {
        fs::current_path(previous);
        state.SkipWithError(e.what());
        return;
    }
    fs::current_path(previous);
    const std::string line = "Health 100  Armor 50  Rockets 10 Frags 3";  // 40 characters
    for (auto _ : state) {
        drawText(style, line);
        // glFinish makes each iteration wait for GL to complete the drawing, so the time is not
        // just the cost of queuing commands.
        glFinish();
    }
    // Items are characters: 40 per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_DrawHudLine)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

} // namespace
