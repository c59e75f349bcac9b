// The tutorial demos the menu plays: each passes the strict decoder to its
// end, names a shipped map, has captions, and shows the recorded player in
// every state; that player's eye keeps clear of walls, bodies and items,
// watches the guide and shows his counters; each ends saying how to go on;
// and the client's own playback runs each to its end.
#include "connection/DemoProtocol.h"
#include "connection/Playback.h"
#include "core/Console.h"
#include "tools/demogen/ViewCheck.h"
#include "world/WorldFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace zk;
namespace dp = zk::demo_protocol;

const char* const kDemos[] = {"tut_general", "tut_strat1", "tut_strat2", "tut_strat3",
                              "tut_trix1",   "tut_trix2",  "tut_trix3"};

std::string demoPath(const std::string& name) { return std::string(ZK_RUN_DIR) + "/demo/" + name; }

struct Summary {
  std::string world;
  uint32_t player = 0;
  size_t states = 0;
  size_t messages = 0;
  uint32_t firstTime = 0, lastTime = 0;
  std::set<std::string> captions;
  std::vector<std::pair<uint32_t, std::string>> said;  // every message with its time, in order
};

using StateVisitor = std::function<void(const GameState&, uint32_t player)>;

// Reads a demo as the playback does, with its limits, checks every state and
// hands it to `visit` when given.
Summary readStrictly(const std::string& path, const StateVisitor& visit = nullptr) {
  Summary s;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  const dp::Unit version = dp::readUnit(in, dp::kMaxVersionData);
  EXPECT_EQ(version.tag1, dp::DEMOH_VERSION);
  EXPECT_EQ(version.tag2, dp::DEMO_VERSION);
  EXPECT_TRUE(version.data.empty());
  const dp::Unit world = dp::readUnit(in, dp::kMaxWorldData);
  EXPECT_EQ(world.tag1, dp::DEMOH_WORLD);
  EXPECT_LE(world.tag2, 7u);
  s.world.assign(world.data.begin(), world.data.end());
  s.player = world.tag2;
  GameState gs = dp::decodeGameState(dp::readUnit(in, dp::kMaxStateData));
  s.firstTime = s.lastTime = gs.game_time;
  auto check = [&](const GameState& state) {
    ++s.states;
    EXPECT_EQ(state.ents[s.player].type, gamelogic::EntityType::player) << path << " state " << s.states;
    EXPECT_GE(int32_t(state.game_time - s.lastTime), 0) << path << " state " << s.states;
    s.lastTime = state.game_time;
    if (visit) visit(state, s.player);
  };
  check(gs);
  for (;;) {
    dp::Unit u;
    try {
      u = dp::readUnit(in, dp::kMaxUnitData);
    } catch (const dp::EndOfFile&) {
      break;
    }
    if (u.tag1 == dp::DEMOH_GSDELTA) {
      gs = dp::decodeGameStateDelta(gs, u);
      check(gs);
    } else if (u.tag1 == dp::DEMOH_MSG) {
      ++s.messages;
      s.captions.insert(std::string(u.data.begin(), u.data.end()));
      s.said.emplace_back(u.tag2, std::string(u.data.begin(), u.data.end()));
      EXPECT_EQ(u.tag2, s.lastTime);
    } else {
      ADD_FAILURE() << path << ": unexpected unit " << u.tag1;
      break;
    }
  }
  return s;
}

}  // namespace

TEST(TutorialDemos, EachPassesTheStrictDecoderAndShowsItsPlayerThroughout) {
  const std::set<std::string> maps = {"arena.map", "zkmap1", "zkmap2", "zkmap3"};
  for (const char* name : kDemos) {
    SCOPED_TRACE(name);
    Summary s;
    ASSERT_NO_THROW(s = readStrictly(demoPath(name)));
    EXPECT_TRUE(maps.count(s.world)) << s.world;
    EXPECT_TRUE(std::filesystem::exists(std::string(ZK_RUN_DIR) + "/map/" + s.world));
    EXPECT_GE(s.lastTime - s.firstTime, 15000u) << "too short";
    EXPECT_EQ(s.states, (s.lastTime - s.firstTime) / 20 + 1);  // one state per 20 ms tick
    EXPECT_GE(s.captions.size(), 3u);
  }
}

TEST(TutorialDemos, OverviewsAndTricksPlayOnTheMapTheirMenuNames) {
  const std::pair<const char*, const char*> expected[] = {
      {"tut_strat1", "zkmap1"}, {"tut_strat2", "zkmap2"}, {"tut_strat3", "zkmap3"},
      {"tut_trix1", "zkmap1"},  {"tut_trix2", "zkmap2"},  {"tut_trix3", "zkmap3"}};
  for (const auto& [demo, map] : expected) {
    const Summary s = readStrictly(demoPath(demo));
    EXPECT_EQ(s.world, map) << demo;
    bool namesMap = false;
    for (const std::string& c : s.captions) namesMap = namesMap || c.find(map) != std::string::npos;
    EXPECT_TRUE(namesMap) << demo << " has no caption naming " << map;
  }
}

TEST(TutorialDemos, TheClientsPlaybackRunsEachToItsEnd) {
  Console console(256);
  console.variables.init("demoscale", std::string("2000"));
  console.variables.init("cl_follow", std::string("0"));
  for (const char* name : kDemos) {
    SCOPED_TRACE(name);
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(ZK_RUN_DIR);  // "demo/NAME", as the menu plays it
    std::optional<Playback> playback;
    ASSERT_NO_THROW(playback.emplace(console, name));
    std::filesystem::current_path(old);
    size_t states = 0, prints = 0;
    bool finished = false, loaded = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
      playback->getRenderContext(console, std::nullopt);
      while (auto e = playback->pollEvent()) {
        if (std::holds_alternative<client_event::NewGameState>(*e)) ++states;
        if (std::holds_alternative<client_event::Print>(*e)) ++prints;
        if (std::holds_alternative<client_event::LoadWorld>(*e)) loaded = true;
        if (std::holds_alternative<client_event::DemoFinished>(*e)) finished = true;
      }
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(loaded);
    EXPECT_GT(states, 500u);
    EXPECT_GE(prints, 3u);
  }
}

// The other living player who carries the viewer's name: the guide the
// viewer watches; -1 when there is none.
int guideOf(const GameState& gs, uint32_t viewer) {
  const std::string_view name = gs.players[viewer].name_view();
  for (int i = 0; i < gamelogic::kMaxPlayers; ++i)
    if (uint32_t(i) != viewer && gs.ents[i].type == gamelogic::EntityType::player && gs.players[i].name_view() == name)
      return i;
  return -1;
}

TEST(TutorialDemos, TheViewKeepsClearOfWallsBodiesAndItemsAndWatchesTheGuide) {
  // Nearer than twice the near plane a wall is cut open and covers the HUD;
  // inside an item's shell the view is that item's colour (the quad's black).
  constexpr float kMargin = 32;
  for (const char* name : kDemos) {
    SCOPED_TRACE(name);
    const Summary header = readStrictly(demoPath(name));
    const WorldLoadResult loaded = loadWorld(std::string(ZK_RUN_DIR) + "/map/" + header.world);
    ASSERT_TRUE(loaded.world) << loaded.error;
    size_t states = 0, faults = 0, guideSeen = 0, mirrorFaults = 0;
    std::string firstFault;
    readStrictly(demoPath(name), [&](const GameState& gs, uint32_t viewer) {
      ++states;
      const gamelogic::PlayerEntity& eye = gs.ents[viewer].player;
      const std::string fault = tools::viewFault(*loaded.world, gs, int(viewer), eye.pos, kMargin);
      if (!fault.empty() && faults++ == 0)
        firstFault = "at " + std::to_string(gs.game_time) + " ms the eye is too near " + fault;
      const int guide = guideOf(gs, viewer);
      if (guide < 0) return;
      const gamelogic::PlayerEntity& g = gs.ents[guide].player;
      // The HUD reads the viewer's counters: they must be the guide's.
      if (eye.health != g.health || eye.armour != g.armour || eye.slugs != g.slugs || eye.rockets != g.rockets ||
          eye.cells != g.cells || eye.frags != g.frags)
        ++mirrorFaults;
      if (tools::shows(*loaded.world, eye, g)) ++guideSeen;
    });
    EXPECT_EQ(faults, 0u) << firstFault;
    EXPECT_EQ(mirrorFaults, 0u);
    // Overviews of the map may leave him out for a while, but not for long.
    EXPECT_GE(guideSeen * 10, states * 6) << guideSeen << " of " << states << " states show the guide";
  }
}

TEST(TutorialDemos, EachEndsSayingHowToGoOnAndEveryLineFitsTheConsole) {
  // The console prints 8-pixel glyphs from x = 20 (a 4-pixel margin and a
  // two-space indent), and its top rows share the screen with the clock,
  // which at 640 pixels starts at x = 547: a caption of more than 64
  // characters would run into it.
  constexpr size_t kLine = 64;
  for (const char* name : kDemos) {
    SCOPED_TRACE(name);
    const Summary s = readStrictly(demoPath(name));
    ASSERT_FALSE(s.said.empty());
    for (const auto& [time, text] : s.said) EXPECT_LE(text.size(), kLine) << text;
    const auto& [time, last] = s.said.back();
    EXPECT_NE(last.find("escape"), std::string::npos) << last;
    EXPECT_NE(last.find("menu"), std::string::npos) << last;
    EXPECT_GE(s.lastTime - time, 4000u) << "the last caption needs time on screen";
  }
}
