// The client application in a real (hidden) GL window, frames called by hand,
// against the fake game server and against zkserver run as a process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/Menu.h"
#include "gfx/Exit.h"
#include "gfx/Keys.h"
#include "net/Protocol.h"
#include "tests/app/ClientFixture.h"
#include "tests/render/GlFixture.h"
#include "tests/server/ServerProcess.h"
#include "tests/support/FakeGameServerStates.h"
#include "tests/support/FakePeer.h"
#include "tests/support/Fifo.h"
#include "tests/support/GameFixtures.h"

namespace zk {
namespace {

using apptest::hasLine;
using apptest::lines;
constexpr uint32_t kLocal = 1;

struct ClientGl : ::testing::Test {
  ClientGl() {
    rendertest::openWindow();
    server.script([](test::FakeGameServer::Script& s) {
      s.init.set("localid", static_cast<int>(kLocal));
      s.init.set("g_map", "arena.map");
    });
    feed = std::make_unique<test::FakeStateFeed>(server, kLocal);
    feed->edit([](GameState& gs) {
      gs = *testgame::new_state();
      testgame::put_player(gs, kLocal, 0, 40, 0, "me");
      testgame::put_player(gs, 4, 100, 40, 0, "other");
      // A name filling its whole field, without a terminating NUL.
      std::memset(gs.players[6].name, 'N', sizeof gs.players[6].name);
    });
    app = std::make_unique<ClientApp>(false, window, SoundWrapper::Output::pulled);
  }
  ~ClientGl() override {
    app.reset();
    feed.reset();
  }

  Console& con() { return app->console(); }
  void run(const std::string& line) { con().execute(line, true); }
  bool pump(const std::function<bool()>& pred, int timeoutMs = 8000) {
    return apptest::pumpUntil([&] { app->frame(16); }, pred, timeoutMs);
  }
  void join() {
    feed->forgetClient();
    run("connect " + server.address());
    ASSERT_TRUE(pump([&] { return app->connection() && app->editableWorld(); }));
    ASSERT_TRUE(feed->waitForClient());
  }
  // Sends states until the client has acknowledged one (after a
  // reconnection the first ones may name a base the new connection lacks).
  void deliverState() {
    for (int i = 0; i < 20; ++i) {
      const auto sent = feed->sendState();
      if (pump([&] { return app->input().lock()->ack == sent.seq; }, 1000)) return;
    }
    FAIL() << "no state acknowledged";
  }
  // The server commands received so far: type and parameters.
  std::vector<std::pair<int, Parameters>> commands() {
    std::vector<std::pair<int, Parameters>> out;
    for (const auto& m : feed->otherMessages()) {
      if (m.empty() || m[0] == protocol::C2S_DISCONNECT) continue;
      Parameters p;
      p.read(m.data() + 1, m.size() - 1);
      out.emplace_back(m[0], std::move(p));
    }
    return out;
  }

  apptest::WorkDir dir;
  test::FakeGameServer server;
  std::unique_ptr<test::FakeStateFeed> feed;
  apptest::NoWindow window;
  std::unique_ptr<ClientApp> app;
};

TEST_F(ClientGl, FramesWithoutSourceDrawTheOverlay) {
  run("set ui_condown 1");
  for (int i = 0; i < 3; ++i) app->frame(16);
  EXPECT_EQ(app->queuedEvents(), 0u);
  EXPECT_GT(rendertest::litPixels(0, 0, rendertest::kWidth, rendertest::kHeight), 0);
  rendertest::expectNoGlError();
}

TEST_F(ClientGl, JoinPlayAndTalkToTheServer) {
  join();
  EXPECT_EQ(app->editableWorld()->world.name, "arena.map");
  for (int i = 0; i < 5; ++i) deliverState();
  // Inputs go out with the leading field 12 and acknowledge what arrived.
  ASSERT_TRUE(test::FakePeer::waitFor([&] { return feed->inputCount() > 3; }));
  EXPECT_EQ(feed->inputs().back().reserved, 12);
  EXPECT_TRUE(app->connectedScriptRun());
  EXPECT_EQ(app->ui().mode(), 0u);
  // The scene was drawn from the predicted view: the pick ray starts at the eye.
  ASSERT_TRUE(pump([&] { return app->pickOrigin()[1] != 0.0f; }));
  EXPECT_NEAR(app->pickOrigin()[0], 0.0f, 50.0f);

  run("set s_chatbeeps 1");
  feed->sendText("chat", "Bob: hi there");
  ASSERT_TRUE(pump([&] { return hasLine(con(), "Bob: hi there"); }));
  for (uint32_t i = 0; i < con().line_count(); ++i)
    if (con().get_line(i) == "Bob: hi there") {
      EXPECT_EQ(con().get_line_class(i), 1u);
    }
  feed->sendText("major", "Fight!");
  ASSERT_TRUE(pump([&] { return app->bigMessage().text == "Fight!"; }));

  run("say hello   world; vote map arena extra; play; spec x; admin pw; rc status; cmd a b; set name Zed");
  ASSERT_TRUE(pump([&] { return commands().size() >= 8; }));
  const auto got = commands();
  const std::vector<std::pair<int, std::vector<std::pair<std::string, std::string>>>> expected = {
      {protocol::C2S_SAY, {{"msg", "hello world"}}},
      {protocol::C2S_VOTE, {{"key", "map"}, {"value", "arena"}}},
      {protocol::C2S_PLAY, {{"arg", ""}}},
      {protocol::C2S_SPEC, {{"arg", "x"}}},
      {protocol::C2S_ADMIN, {{"arg", "pw"}}},
      {protocol::C2S_RC, {{"cmd", "status"}}},
      {protocol::C2S_CMD, {{"cmd", "a b"}}},
      {protocol::C2S_SETTING, {{"name", "Zed"}}},
  };
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(got[i].first, expected[i].first) << i;
    size_t n = 0;
    for (auto it = got[i].second.begin(); it != got[i].second.end(); ++it) ++n;
    EXPECT_EQ(n, expected[i].second.size()) << i;
    for (const auto& [k, v] : expected[i].second) EXPECT_EQ(got[i].second.get(k), v) << i << " " << k;
  }

  run("lp");
  ASSERT_TRUE(pump([&] { return hasLine(con(), "Clients:"); }));
  const auto all = lines(con());
  const auto at = std::find(all.begin(), all.end(), "Clients:");
  ASSERT_GE(all.end() - at, 9);
  EXPECT_EQ(at[1], " 0     X " + std::string(20, ' '));
  EXPECT_EQ(at[2], " 1     P " + std::string(18, ' ') + "me");
  EXPECT_EQ(at[5], " 4     P " + std::string(15, ' ') + "other");
  EXPECT_EQ(at[7], " 6     X    " + std::string(17, 'N'));
  EXPECT_EQ(at[8], " 7     X " + std::string(20, ' '));

  // A map change reloads the world; the acknowledgement starts again at 0.
  run("newmap small.map");
  feed->sendMapChange("small.map");
  ASSERT_TRUE(pump([&] { return app->editableWorld() && app->editableWorld()->world.name == "small.map"; }));
  EXPECT_EQ(app->editableWorld()->world.surfs.size(), 1u);

  feed->sendDrop("Kicked");
  ASSERT_TRUE(pump([&] { return std::holds_alternative<std::monostate>(app->source()); }));
  EXPECT_TRUE(hasLine(con(), "  Kicked"));
  EXPECT_TRUE(app->editableWorld().has_value());  // the world stays loaded
}

TEST_F(ClientGl, PlayerIndexEightIsRefused) {
  server.script([](test::FakeGameServer::Script& s) { s.connect = test::FakeGameServer::Connect::LocalId8; });
  run("connect " + server.address());
  ASSERT_TRUE(pump([&] { return hasLine(con(), "Connection error: invalid ranged integer"); }));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(app->source()));
  for (int i = 0; i < 3; ++i) app->frame(16);
}

TEST_F(ClientGl, DemoRecordedWhilePlayingThenPlayedBack) {
  run("record game.dem");
  join();
  for (int i = 0; i < 10; ++i) {
    feed->edit([](GameState& gs) {
      gs.game_time += 10;
      gs.ents[kLocal].player.pos[0] += 5;
    });
    deliverState();
    if (i == 5) {
      feed->sendText("chat", "recorded line");
      ASSERT_TRUE(pump([&] { return hasLine(con(), "recorded line"); }));
    }
  }
  run("disconnect");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(app->source()));
  EXPECT_TRUE(app->recording());  // a disconnect does not end the recording
  run("stop");
  EXPECT_FALSE(app->recording());
  run("clear");

  app->handle_event(client_event::LoadWorld{"nosuch.map"});
  ASSERT_FALSE(app->editableWorld());
  run("demo game.dem");
  ASSERT_NE(app->playback(), nullptr);
  run("record again.dem");  // recorded from the playback
  ASSERT_TRUE(pump([&] { return app->editableWorld() && app->editableWorld()->world.name == "arena.map"; }));
  ASSERT_TRUE(pump([&] { return std::holds_alternative<std::monostate>(app->source()); }, 15000));
  EXPECT_FALSE(app->recording());
  const auto l = lines(con());
  EXPECT_EQ(std::count(l.begin(), l.end(), "recorded line"), 2);
  // The playback ends before the recording.
  const auto done = std::find(l.begin(), l.end(), "Demo playback complete.");
  ASSERT_NE(done, l.end());
  EXPECT_NE(std::find(done, l.end(), "Demo recording complete."), l.end());
  // The copy recorded from the playback plays too.
  run("clear; demo again.dem");
  ASSERT_NE(app->playback(), nullptr);
  ASSERT_TRUE(pump([&] { return std::holds_alternative<std::monostate>(app->source()); }, 15000));
  EXPECT_EQ(lines(con()).back(), "Demo playback complete.");
}

TEST_F(ClientGl, RecordingAcrossSourceChanges) {
  // Make a demo to play.
  run("record first.dem");
  join();
  for (int i = 0; i < 3; ++i) deliverState();
  run("stop");

  // Connected and recording: a demo replaces the connection and ends the recording.
  run("record second.dem");
  deliverState();
  run("demo first.dem");
  ASSERT_NE(app->playback(), nullptr);
  EXPECT_FALSE(app->recording());
  const auto l = lines(con());
  const auto complete = std::find(l.rbegin(), l.rend(), "Demo recording complete.");
  const auto bye = std::find(l.rbegin(), l.rend(), "Disconnected from server.");
  ASSERT_TRUE(complete != l.rend() && bye != l.rend());
  EXPECT_LT(complete - l.rbegin(), bye - l.rbegin());  // the disconnect comes first

  // Playing and recording: an accepted connection stops the recording.
  run("record third.dem");
  ASSERT_TRUE(app->recording());
  join();
  EXPECT_FALSE(app->recording());

  // Connected and recording: a reconnection keeps it.
  run("record fourth.dem");
  deliverState();
  join();
  EXPECT_TRUE(app->recording());
  deliverState();
  run("stop");
  EXPECT_FALSE(app->recording());
}

// A demo that does not load ends nothing: the error is all that happens.
TEST_F(ClientGl, DemoThatDoesNotLoadLeavesTheGameAsItWas) {
  test::Fifo fifo("fifo.dem");
  auto said = [&](const std::string& line) {
    const size_t before = con().line_count();
    run(line);
    const auto all = lines(con());
    return std::vector<std::string>(all.end() - static_cast<long>(con().line_count() - before), all.end());
  };
  const std::vector<std::string> refused{"Can't 'demo', error: couldn't load demo file"};

  // Connected and recording.
  run("record live.dem");
  join();
  deliverState();
  for (const std::string name : {"nosuchdemo", "fifo.dem"}) {
    EXPECT_EQ(said("demo " + name), refused) << name;
    EXPECT_NE(app->connection(), nullptr) << name;
    EXPECT_TRUE(app->recording()) << name;
  }
  deliverState();  // the game goes on

  // The demo being recorded plays, with what it holds so far.
  run("demo live.dem");
  ASSERT_NE(app->playback(), nullptr);
  EXPECT_FALSE(app->recording());

  // Playing: the playback goes on to its end.
  EXPECT_EQ(said("demo nosuchdemo"), refused);
  ASSERT_NE(app->playback(), nullptr);
  ASSERT_TRUE(pump([&] { return std::holds_alternative<std::monostate>(app->source()); }, 15000));
  EXPECT_EQ(lines(con()).back(), "Demo playback complete.");
  EXPECT_FALSE(fifo.blocked());
}

TEST_F(ClientGl, DisconnectedWhileRecordingOrder) {
  join();
  deliverState();
  run("record d.dem");
  feed->sendDrop("bye");
  ASSERT_TRUE(pump([&] { return std::holds_alternative<std::monostate>(app->source()); }));
  const auto l = lines(con());
  const auto complete = std::find(l.begin(), l.end(), "Demo recording complete.");
  const auto bye = std::find(l.begin(), l.end(), "Disconnected from server.");
  ASSERT_TRUE(complete != l.end() && bye != l.end());
  EXPECT_LT(complete, bye);
}

TEST_F(ClientGl, QuitWhileConnectedAndRecordingOrder) {
  join();
  deliverState();
  run("set ui_autocfg 0; record q.dem");
  EXPECT_THROW(run("quit"), Exit);
  EXPECT_FALSE(app->recording());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(app->source()));
  const auto l = lines(con());
  const auto complete = std::find(l.begin(), l.end(), "Demo recording complete.");
  const auto bye = std::find(l.begin(), l.end(), "Disconnected from server.");
  ASSERT_TRUE(complete != l.end() && bye != l.end());
  EXPECT_LT(complete, bye);
  EXPECT_FALSE(std::filesystem::exists("zkconfig.cfg"));
}

TEST_F(ClientGl, PlaysOnZkserver) {
  servertest::ServerProcess zkserver({"--port", "0"});
  ASSERT_NE(zkserver.port(), 0);
  run("set cl_connected_script \"echo in the game\"");
  run("name Tester; connect 127.0.0.1:" + std::to_string(zkserver.port()));
  ASSERT_TRUE(pump([&] { return app->connectedScriptRun(); }, 15000));
  EXPECT_TRUE(hasLine(con(), "in the game"));
  ASSERT_TRUE(app->editableWorld().has_value());
  ASSERT_TRUE(pump([&] { return app->input().lock()->ack != 0; }));
  // The player moves while the forward key is held.
  run("keys w s a d space");
  ASSERT_TRUE(pump([&] { return app->pickOrigin()[1] != 0.0f; }));
  const auto start = app->pickOrigin();
  app->key('w', 'w', 0, true);
  const bool moved = pump(
      [&] {
        const auto now = app->pickOrigin();
        return std::abs(now[0] - start[0]) + std::abs(now[2] - start[2]) > 8.0f;
      },
      5000);
  app->key('w', 'w', 0, false);
  EXPECT_TRUE(moved);
  run("say hello from the client");
  EXPECT_TRUE(pump([&] {
    for (const auto& l : zkserver.lines())
      if (l.find("hello from the client") != std::string::npos) return true;
    return false;
  }));
  zkserver.send("say hello from the server");
  ASSERT_TRUE(pump([&] {
    for (const auto& l : lines(con()))
      if (l.find("hello from the server") != std::string::npos) return true;
    return false;
  }));
  run("disconnect");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(app->source()));
}

// A server killed outright sends nothing more: after net_timeout (set from
// the menu's prompt) the game ends with one line, the menu and console still
// answer, and the menu's reconnect joins the server once it is back.
TEST_F(ClientGl, KilledZkserverTimesOutAndReconnectWorks) {
  constexpr int kEnter = 10, kDown = 133, kEscape = 27, kBackspace = 8;
  // A key pressed and released, then a frame.
  auto key = [&](int code, int ch) {
    app->key(code, ch, 0, true);
    app->key(code, ch, 0, false);
    app->frame(16);
  };
  auto type = [&](const std::string& text) {
    for (char c : text) key(std::toupper(static_cast<unsigned char>(c)), c);
  };
  auto highlighted = [&] {
    const Menu::Iterator& pos = app->ui().menuPosition();
    return pos.label(pos.index);
  };
  // Moves down the menu shown to the entry of that label and chooses it.
  auto choose = [&](const std::string& label) {
    for (int i = 0; i < 32 && highlighted() != label; ++i) key(kDown, 0);
    ASSERT_EQ(highlighted(), label);
    key(kEnter, 0);
  };
  auto playing = [&] { return app->connection() && app->input().lock()->ack != 0; };
  auto count = [&](const std::string& line) {
    const auto l = lines(con());
    return std::count(l.begin(), l.end(), line);
  };

  auto zkserver = std::make_unique<servertest::ServerProcess>(std::vector<std::string>{"--port", "0"});
  const uint16_t port = zkserver->port();
  ASSERT_NE(port, 0);
  run("connect 127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(pump(playing, 15000));

  key(kEscape, kEscape);
  ASSERT_EQ(con().variables.get("ui_menudown"), "1");
  for (const char* label : {"setup", "more settings", "net settings", "change timeout interval..."}) {
    choose(label);
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(hasLine(con(), "Change setting 'net_timeout' to? (current value: 10000)"));
  EXPECT_EQ(con().get_input(), "set net_timeout ");
  type("3000");
  key(kEnter, 0);
  EXPECT_EQ(con().variables.get("net_timeout"), "3000");
  key(kEscape, kEscape);

  // Alive and sending: longer than the time-out without ending.
  EXPECT_FALSE(pump([&] { return !app->connection(); }, 3500));
  zkserver->killHard();
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(pump([&] { return !app->connection(); }, 10000));
  const auto waited = std::chrono::steady_clock::now() - killed;
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  EXPECT_LT(waited, std::chrono::milliseconds(8000));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(app->source()));
  const std::string line = "Server stopped answering: nothing received for 3000 ms.";
  EXPECT_EQ(count(line), 1);
  const auto l = lines(con());
  const auto said = std::find(l.begin(), l.end(), line);
  const auto bye = std::find(l.begin(), l.end(), "Disconnected from server.");
  EXPECT_TRUE(said != l.end() && bye != l.end() && said < bye);
  for (int i = 0; i < 10; ++i) app->frame(16);
  EXPECT_EQ(count(line), 1);

  // The console takes commands.
  key(keyCode("tilde"), '~');
  ASSERT_EQ(con().variables.get("ui_condown"), "1");
  type("echo still here");
  key(kEnter, 0);
  EXPECT_TRUE(hasLine(con(), "still here"));
  key(keyCode("tilde"), '~');

  // The server is back on its port: the menu's reconnect joins it.
  zkserver = std::make_unique<servertest::ServerProcess>(std::vector<std::string>{"--port", std::to_string(port)});
  ASSERT_EQ(zkserver->port(), port);
  key(kEscape, kEscape);
  while (app->ui().menuPosition().menu->parent) key(kBackspace, 0);  // back to the top
  choose("multiplayer");
  choose("reconnect to last server");
  EXPECT_TRUE(pump(playing, 15000));
}

}  // namespace
}  // namespace zk
