// One frame of the client in play on the shipped arena with eight players,
// connected to the fake game server of the tests (which ticks and sends a
// state every tick): events, prediction, render context, scene, overlay, under
// Xvfb's software GL. The same frame's work before any drawing (events, the
// world copy, prediction and the render context) is measured alone: its share
// of a frame is what the client spends outside GL.

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/ClientApp.h"
#include "bench/glut_window.h"
#include "tests/support/FakeGameServerStates.h"
#include "tests/support/FakePeer.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/NoWindow.h"
#include "world/WorldFile.h"

namespace {

using namespace zk;

// A working directory with the run directory's assets but without its
// autoexec.cfg: <build>/run next to <build>/bench.
bool enterWorkDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  const auto run = exe.parent_path().parent_path() / "run";
  if (!fs::exists(run / "map" / "arena.map") || !fs::exists(run / "fonts")) return false;
  static char tmpl[] = "/tmp/zk_bench_app_XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  std::atexit([] {
    std::error_code e;
    std::filesystem::remove_all(tmpl, e);
  });
  for (const auto& e : fs::directory_iterator(run, ec)) {
    if (e.path().filename() == "autoexec.cfg") continue;
    fs::create_symlink(e.path(), fs::path(tmpl) / e.path().filename(), ec);
  }
  return chdir(tmpl) == 0;
}

bool openWindow() {
  if (!std::getenv("DISPLAY")) return false;
  openGlutWindow("bench_app_frame");
  return true;
}

struct InPlay {
  World world;
  test::FakeGameServer server;
  std::unique_ptr<test::FakeStateFeed> feed;
  test::NoWindow window;
  std::unique_ptr<ClientApp> app;
  bool ready = false;

  InPlay() {
    auto loaded = loadWorld("arena.map");
    if (!loaded.world) return;
    world = *loaded.world;
    server.script([](test::FakeGameServer::Script& s) {
      s.init.set("localid", 0);
      s.init.set("g_map", "arena.map");
    });
    feed = std::make_unique<test::FakeStateFeed>(server, 0);
    feed->edit([&](GameState& gs) {
      gs = *testgame::new_state();
      for (int i = 0; i < 8; ++i) {
        const auto& sp = world.spawns[static_cast<size_t>(i) % world.spawns.size()];
        testgame::put_player(gs, i, sp.x, sp.y, sp.z, "player");
      }
    });
    app = std::make_unique<ClientApp>(false, window, SoundWrapper::Output::pulled);
    app->console().execute("connect " + server.address(), true);
    feed->startTicking(world, 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!app->connectedScriptRun() && std::chrono::steady_clock::now() < end) {
      app->frame(16);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ready = app->connectedScriptRun() && app->editableWorld().has_value();
  }
  ~InPlay() {
    if (feed) feed->stopTicking();
    app.reset();
    feed.reset();
  }
};

InPlay* inPlay() {
  static InPlay* p = nullptr;
  static bool once = [] {
    if (!enterWorkDir() || !openWindow()) return false;
    p = new InPlay();
    // The connection's and the fake server's threads end before exit.
    std::atexit([] { delete p; });
    return true;
  }();
  return once && p->ready ? p : nullptr;
}

void BM_ClientFrame(benchmark::State& state) {
  InPlay* p = inPlay();
  if (!p) {
    state.SkipWithError("no display, assets or connection");
    return;
  }
  for (auto _ : state) {
    p->app->frame(16);
    glFinish();
  }
}
BENCHMARK(BM_ClientFrame)->Unit(benchmark::kMicrosecond);

void BM_ClientFrameBeforeDrawing(benchmark::State& state) {
  InPlay* p = inPlay();
  if (!p) {
    state.SkipWithError("no display, assets or connection");
    return;
  }
  ClientApp& app = *p->app;
  for (auto _ : state) {
    app.process_events();
    app.process_source_events();
    Connection* c = app.connection();
    if (!c) {
      state.SkipWithError("connection lost");
      return;
    }
    std::optional<World> world;
    if (app.editableWorld()) world.emplace(app.editableWorld()->world);
    auto context = c->getRenderContext(app.console(), world);
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_ClientFrameBeforeDrawing)->Unit(benchmark::kMicrosecond);

}  // namespace
