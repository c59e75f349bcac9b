// Every shipped map passes the map checker; the checker itself catches the
// faults it exists for.
#include "tools/common/MapCheck.h"

#include "tests/support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zk;
using namespace zk::testworld;

// Each name is looked up under map/ in the run directory.
const char* const kMaps[] = {"arena.map", "zkmap1", "zkmap2", "zkmap3", "classic"};

// Every line, the last one included, is followed by a newline.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// A closed room with every item and trigger kind and four good spawns.
World goodRoom() {
  World w = boxRoom({-512, 0, -512}, {512, 256, 512});
  // The spawns are numbered in loop order: 0 at (-300,-300), 1 at (-300,300), 2 at (300,-300) and
  // 3 at (300,300) in x,z. The expected messages below rely on this order.
  for (float x : {-300.f, 300.f})
    for (float z : {-300.f, 300.f}) addSpawn(w, x, 24, z);
  // The items sit 120 apart from x=-400. item_quad comes last, so pop_back removes exactly the
  // quad.
  float x = -400;
  for (const char* k : {"item_health", "item_armor", "item_ammo_rockets", "item_ammo_slugs", "item_ammo_cells",
                        "item_quad"}) {
    addItem(w, k, x, 16, 0);
    x += 120;
  }
  // The trigger indices are kill 0, push 1 and teleport 2, with the teleport's destination at (0,
  // 24, 200); the cases below address them by these indices.
  addTrigger(w, "trigger_kill", {{-10, 2, 10}, {10, 2, 10}, {10, 2, -10}, {-10, 2, -10}});
  addTrigger(w, "trigger_push", {{90, 2, 10}, {110, 2, 10}, {110, 2, -10}, {90, 2, -10}}, {0, 0, 0}, {0, 400, 0});
  addTrigger(w, "trigger_teleport", {{190, 2, 10}, {210, 2, 10}, {210, 2, -10}, {190, 2, -10}}, {0, 24, 200});
  return w;
}

}  // namespace

TEST(Maps, EveryShippedMapPassesTheChecker) {
  for (const char* m : kMaps) {
    const std::string path = std::string(ZK_RUN_DIR) + "/map/" + m;
    const tools::MapCheckResult r = tools::checkMap(path, ZK_RUN_DIR, 180, 6);
    EXPECT_TRUE(r.ok()) << m << ":\n" << joined(r.problems);
    // The checker is expected to run 50 ticks per unit of the third argument, 180*50 = 9000 here.
    EXPECT_EQ(r.ticks, 180 * 50) << m;
  }
}

TEST(Maps, TheVotedMapsLoadByNameFromTheWorkingDirectory) {
  // The server and the client look a voted name up as map/NAME.
  std::error_code ec;
  const auto old = std::filesystem::current_path();
  // This overload throws if the run directory is missing. The restore below takes an error_code so
  // that it cannot throw.
  std::filesystem::current_path(ZK_RUN_DIR);
  for (const char* m : {"zkmap1", "zkmap2", "zkmap3", "classic"}) {
    const WorldLoadResult r = loadWorld(m);
    EXPECT_TRUE(r.world.has_value()) << r.error;
    if (r.world) {
      EXPECT_EQ(r.world->name, m);
    }
  }
  std::filesystem::current_path(old, ec);
}

TEST(Maps, CheckerAcceptsAGoodRoom) {
  tools::MapCheckResult r;
  // With an empty directory the room must pass, yet the same room reports a missing texture when
  // given ZK_BINARY_DIR further down.
  tools::checkLayout(goodRoom(), "", r);
  EXPECT_TRUE(r.ok()) << joined(r.problems);
}

TEST(Maps, CheckerCatchesLayoutFaults) {
  struct Case {
    const char* what;
    std::function<void(World&)> spoil;
    const char* expected;
  };
  const Case cases[] = {
      {"spawn outside", [](World& w) { w.spawns[0].x = 900; }, "spawn 0 at (900, 24, -300) is not inside the arena"},
      {"spawn in the air", [](World& w) { w.spawns[1].y = 200; }, "spawn 1 at (-300, 200, 300) does not stand on a floor"},
      {"spawn in a wall", [](World& w) { w.spawns[2].x = 505; }, "spawn 2 at (505, 24, -300) is inside a wall"},
      {"no quad", [](World& w) { w.items.pop_back(); }, "no item_quad"},
      {"unknown item", [](World& w) { w.items[0].name = "item_bfg"; }, "item 0 of unknown kind 'item_bfg'"},
      {"no push", [](World& w) { w.triggers.erase(w.triggers.begin() + 1); }, "no trigger_push"},
      {"teleport into the void",
       [](World& w) { w.triggers[2].py = -50; },
       "teleport destination 2 at (0, -50, 200) is not on a floor inside"},
      {"open room",
       [](World& w) {
         // The collision grid is derived from surfs, so it must be rebuilt after the edit or the
         // checker would still see the ceiling.
         w.surfs.erase(w.surfs.begin() + 1);  // the ceiling
         w.rebuildGrid();
       },
       "spawn 0 at (-300, 24, -300) is not inside the arena"},
  };
  for (const Case& c : cases) {
    World w = goodRoom();
    c.spoil(w);
    tools::MapCheckResult r;
    tools::checkLayout(w, "", r);
    // This is a substring match, so a spoiled room may report other problems as long as the
    // expected one is among them.
    EXPECT_NE(joined(r.problems).find(c.expected), std::string::npos) << c.what << ":\n" << joined(r.problems);
  }
}

TEST(Maps, CheckerReportsMissingTexturesAndFilesAndAQuietGame) {
  tools::MapCheckResult r;
  World w = goodRoom();
  tools::checkLayout(w, ZK_BINARY_DIR, r);  // no debug.bmp there
  EXPECT_NE(joined(r.problems).find("texture 'debug.bmp' not found"), std::string::npos);

  const tools::MapCheckResult missing = tools::checkMap("no-such-map", "", 0, 1);
  // A file that cannot be found yields exactly one problem and no further checks.
  ASSERT_EQ(missing.problems.size(), 1u);
  EXPECT_EQ(missing.problems[0], "Error: couldn't find world file 'no-such-map'.");

  // One bot alone never frags anyone.
  tools::MapCheckResult lonely;
  // A lone bot has nobody to frag, so the game stays scoreless and must be flagged.
  tools::checkBotGame(goodRoom(), 2, 1, lonely);
  EXPECT_NE(joined(lonely.problems).find("nobody scored a frag"), std::string::npos);
}
