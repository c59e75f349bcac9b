// The client application without a window against zkserver run as a
// process; the frame's steps that need no GL context are called by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "connection/DemoProtocol.h"
#include "tests/app/ClientFixture.h"
#include "tests/server/ServerProcess.h"
#include "tests/support/WorldBuilder.h"
#include "world/WorldFile.h"

namespace zk {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A closed room whose floor is cut into side x side tiles, with four spawns:
// a world that takes a while to load.
void writeTiledMap(const std::string& path, int side) {
  World w = testworld::boxRoom({-4096, 0, -4096}, {4096, 1024, 4096});
  const float tile = 8192.0f / static_cast<float>(side);
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      const float x = -4096 + static_cast<float>(i) * tile, z = -4096 + static_cast<float>(j) * tile;
      w.surfs.push_back(
          testworld::makeSurface({{x, 1, z}, {x, 1, z + tile}, {x + tile, 1, z + tile}, {x + tile, 1, z}}));
    }
  w.colors.resize(w.surfs.size());
  for (float x : {-1000.0f, 1000.0f})
    for (float z : {-1000.0f, 1000.0f}) testworld::addSpawn(w, x, 40, z);
  std::ofstream(path) << w;
}

class ClientServerTest : public ::testing::Test {
 protected:
  void SetUp() override { app = std::make_unique<ClientApp>(false, window, SoundWrapper::Output::pulled); }
  void run(const std::string& line) { app->console().execute(line, true); }
  bool pump(const std::function<bool()>& pred, int timeoutMs) {
    return apptest::pumpUntil([&] { apptest::headlessFrame(*app); }, pred, timeoutMs);
  }
  // A state of the loaded world has been acknowledged.
  bool playing(const std::string& map) {
    return app->connection() && app->editableWorld() && app->editableWorld()->world.name == map &&
           app->input().lock()->ack != 0;
  }

  apptest::WorkDir dir;
  apptest::NoWindow window;
  std::unique_ptr<ClientApp> app;
};

// The server repeats a map change until the client asks for a full state,
// which it does only once the world has loaded: however many repeats arrive
// during a slow load, the client loads the world once. Each load writes one
// map change into a running demo recording.
TEST_F(ClientServerTest, OneLoadPerMapChangeOfASlowWorld) {
  const std::string big = dir.path() + "/tiled.map";
  // 62,500 tiles: about two seconds to load under the sanitizers, during
  // which the server's first two repeats arrive.
  writeTiledMap(big, 250);
  servertest::ServerProcess zkserver({"--port", "0"});
  ASSERT_NE(zkserver.port(), 0);
  run("record slow.dem; connect 127.0.0.1:" + std::to_string(zkserver.port()));
  ASSERT_TRUE(pump([&] { return playing("arena.map"); }, 20000));

  const auto start = SteadyClock::now();
  zkserver.send("map " + big);
  SteadyClock::duration longest{};  // the frame that loaded the world
  ASSERT_TRUE(apptest::pumpUntil(
      [&] {
        const auto before = SteadyClock::now();
        apptest::headlessFrame(*app);
        longest = std::max(longest, SteadyClock::now() - before);
      },
      [&] { return playing(big); }, 120000));
  using std::chrono::milliseconds;
  const auto ms = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start).count();
  // Every repeat left the server before its first state of the new world, so
  // a load it caused would have been handled before that state.
  run("stop");

  std::ifstream in("slow.dem", std::ios::binary);
  namespace dp = demo_protocol;
  int loads = 0;
  try {
    for (;;) loads += dp::readUnit(in, dp::kMaxUnitData).tag1 == dp::DEMOH_MAPCHANGE;
  } catch (const dp::EndOfFile&) {
  }
  std::printf("map change to %zu polygons: %d load(s), longest frame %lld ms, %lld ms until playing\n",
              app->editableWorld()->world.surfs.size(), loads,
              static_cast<long long>(std::chrono::duration_cast<milliseconds>(longest).count()),
              static_cast<long long>(ms));
  EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace zk
