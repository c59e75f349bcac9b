// The client application without a window: start-up, its variables, its
// commands and the handlers of the events it posts to itself or gets from a
// game source.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gfx/Exit.h"
#include "tests/app/ClientFixture.h"
#include "tests/support/Fifo.h"
#include "tests/support/FileSizeLimit.h"
#include "world/WorldFile.h"

namespace zk {
namespace {

using gamelogic::EntityType;

using apptest::hasLine;
using apptest::lines;

class ClientAppTest : public ::testing::Test {
 protected:
  // SetUp builds a new app for every test. Tests that need a different start (an autoexec.cfg, an
  // environment variable) change the directory or environment and call build() again.
  void SetUp() override { build(); }
  void build() {
    app.reset();
    // The reset comes first, so the previous app is destroyed before the next one is constructed
    // and two apps never exist at once. The pulled sound output runs the engine without a playback
    // device, so no audio hardware is needed.
    app = std::make_unique<ClientApp>(false, window, SoundWrapper::Output::pulled);
  }
  Console& con() { return app->console(); }
  std::string var(const std::string& n) { return con().variables.get(n); }
  // pressed=true runs the line as a key press; commands that act only on press see it.
  void run(const std::string& line) { con().execute(line, true); }
  // The lines printed by one command line.
  std::vector<std::string> output(const std::string& line, bool pressed = true) {
    // Only the count is taken before the command; the new lines are read afterwards.
    const size_t before = con().line_count();
    con().execute(line, pressed);
    auto all = lines(con());
    // lines() yields the oldest line first and get_line(0) is the newest, so the added lines are
    // the last (after − before) entries. For example, 10 lines before and 12 after gives the two
    // newest lines, in the order they were printed.
    std::vector<std::string> added(all.end() - static_cast<long>(con().line_count() - before), all.end());
    // The console echoes nothing for execute(); every added line is output.
    return added;
  }
  // Loads the arena as the game source would.
  void loadArena() {
    app->handle_event(client_event::LoadWorld{"arena.map"});
    // A failing ASSERT in this void helper only leaves the helper; the caller's test goes on, so
    // the callers check the world again where it matters.
    ASSERT_TRUE(app->editableWorld().has_value());
  }

  // Members are built in declaration order, so the working directory exists and is current before
  // the app reads its files. They are destroyed in reverse order, so the app is gone before the
  // directory is removed.
  apptest::WorkDir dir;
  apptest::NoWindow window;
  std::unique_ptr<ClientApp> app;
};

TEST_F(ClientAppTest, StartUpState) {
  // WorkDir never links autoexec.cfg, so a plain start reports that the file is missing.
  EXPECT_TRUE(hasLine(con(), "error: couldn't open 'autoexec.cfg'."));
  // Start-up leaves three setting events queued; the end of this test shows they are dropped by a
  // frame without a server.
  EXPECT_EQ(app->queuedEvents(), 3u);
  EXPECT_EQ(app->input().lock()->reserved, 12);
  EXPECT_EQ(app->input().lock()->ack, 0u);
  // The default net_inputrate of 500 gives 1000 / 500 = 2 ms per input.
  EXPECT_EQ(app->msPerInput(), 2);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(app->source()));
  EXPECT_FALSE(app->editableWorld().has_value());
  EXPECT_FALSE(app->recording());
  EXPECT_EQ(app->pickDirection(), (std::array<float, 3>{1, 0, 0}));
  // The three setting events reach no server and leave nothing behind.
  apptest::headlessFrame(*app);
  EXPECT_EQ(app->queuedEvents(), 0u);
}

TEST_F(ClientAppTest, VariablesAndCommandsListed) {
  const std::vector<std::pair<std::string, std::string>> defaults = {
      {"net_inputrate", "500"},   {"net_nopred", "0"},       {"net_maxpredict", "500"},
      {"net_errordecay", "0.9"},  {"fakelag", "0"},          {"net_delta_max", "5"},
      {"net_delta_min", "1"},     {"net_delta_decr", "2"},   {"net_delta_incr", "1"},
      {"net_force_wait", "8"},    {"net_timeout", "10000"},  {"cl_color_body", "1.0 0.3 0.3"},
      {"cl_color_eye", "0.8 0.8 0.8"}, {"cl_follow", "0"},  {"cl_followmode", "0"},
      {"name", "Player"},         {"demoscale", "1"},        {"fov", "90"},
      {"vid_mapcolors", "0.2 0.2 0.2 0.4 0.4 0.4"}, {"net_master", "localhost"}};
  // lv prints every variable name on one line.
  const auto lv = output("lv");
  ASSERT_EQ(lv.size(), 1u);
  for (const auto& [name, value] : defaults) {
    EXPECT_EQ(var(name), value) << name;
    // Spaces are added on both sides of the line and the name, so each name matches only as a
    // whole word and never as part of a longer name.
    EXPECT_NE((" " + lv[0] + " ").find(" " + name + " "), std::string::npos) << name;
  }
  // Only the name is checked here: the value of cl_connected_script comes from the environment, as
  // the next test shows.
  EXPECT_NE(lv[0].find(" cl_connected_script"), std::string::npos);
  const auto lc = output("lc");
  ASSERT_EQ(lc.size(), 1u);
  // The line is padded with a trailing space so the last command on it still matches " name ".
  for (const char* c : {"admin", "cmd", "disconnect", "exec", "keys", "lk", "lp", "mapreport", "play", "quit",
                        "stop", "rc", "say", "spec", "writemap", "vote", "demo", "record", "edit", "newmap",
                        "connect", "reconnect", "refresh", "bind", "writecfg", "scores", "playsound"})
    EXPECT_NE((lc[0] + " ").find(" " + std::string(c) + " "), std::string::npos) << c;
}

TEST_F(ClientAppTest, ConnectedScriptDefaultsFromEnvironment) {
  // The variable is read at construction, so it must be set before build().
  setenv("ZK_CLIENT_CONNECTED_SCRIPT", "echo hello; quit", 1);
  build();
  // It is unset right after the build so that later apps, in this test or others, start without
  // it.
  unsetenv("ZK_CLIENT_CONNECTED_SCRIPT");
  EXPECT_EQ(var("cl_connected_script"), "echo hello; quit");
  build();
  // Without the environment variable the default is empty.
  EXPECT_EQ(var("cl_connected_script"), "");
}

TEST_F(ClientAppTest, AutoexecRunsAtStartUp) {
  // The script is written into the fresh work directory before the rebuild, so the new app runs it
  // at start-up.
  std::ofstream("autoexec.cfg") << "set name Tester\nset net_inputrate 60\n";
  build();
  EXPECT_FALSE(hasLine(con(), "error: couldn't open 'autoexec.cfg'."));
  EXPECT_EQ(var("name"), "Tester");
  // A rate of 60 gives 1000 / 60 = 16 ms by integer division.
  EXPECT_EQ(app->msPerInput(), 16);
  EXPECT_EQ(app->queuedEvents(), 4u);  // the fourth: the name set by the script
}

TEST_F(ClientAppTest, AutoexecQuitEndsStartUp) {
  std::ofstream("autoexec.cfg") << "quit\n";
  // The fixture's app is destroyed first so that only the app under test runs.
  app.reset();
  try {
    // A quit in autoexec.cfg ends the constructor by throwing Exit, so this line must never
    // complete.
    ClientApp a(false, window, SoundWrapper::Output::pulled);
    FAIL() << "no Exit";
  } catch (const Exit& e) {
    EXPECT_EQ(e.code(), 0);
  }
  // The file is written during that quit, before the exception leaves the constructor.
  EXPECT_TRUE(std::filesystem::exists("zkconfig.cfg"));  // ui_autocfg is on by default
}

// The game's own autoexec.cfg beside the empty zkconfig.cfg that the run
// directory's layout provides: a player's first start.
void shippedConfig() {
  // WorkDir skips both config files, so they are copied or created here rather than linked;
  // overwrite_existing lets the copy replace a file already present.
  std::filesystem::copy_file(std::string(ZK_RUN_DIR) + "/autoexec.cfg", "autoexec.cfg",
                             std::filesystem::copy_options::overwrite_existing);
  // An ofstream that is opened and closed at once leaves an empty file.
  std::ofstream("zkconfig.cfg");
}

TEST_F(ClientAppTest, FirstStartGreetsWithoutErrors) {
  shippedConfig();
  build();
  const auto all = lines(con());
  for (const std::string& l : all) {
    // Every start-up line is scanned, so any error text anywhere in the shipped config fails the
    // test.
    EXPECT_EQ(l.find("error"), std::string::npos) << l;
    EXPECT_EQ(l.find("couldn't"), std::string::npos) << l;
  }
  // The greeting is what the first screen shows: the newest lines.
  ASSERT_GE(all.size(), 3u);
  // The three newest lines are joined so each phrase can be found in whichever line holds it.
  const std::string greeting = all[all.size() - 3] + "\n" + all[all.size() - 2] + "\n" + all.back();
  for (const char* told : {"Escape opens the menu", "key left of 1 opens the console", "lc lists the commands",
                           "lv the variables", "readme.txt explains votes"})
    EXPECT_NE(greeting.find(told), std::string::npos) << told << " in\n" << greeting;
  // The top rows share the screen with the clock, which starts 64 glyphs in
  // at 640 pixels.
  for (size_t i = all.size() - 3; i < all.size(); ++i) EXPECT_LE(all[i].size(), 64u) << all[i];
}

TEST_F(ClientAppTest, QuitSavesEverythingButTheNextStartForgetsMoments) {
  shippedConfig();
  build();
  // Quit from the console with the menu open, after trying the editor.
  run("set ui_condown 1; set ui_menudown 1; set debugedit 1; set name Kept; set fov 110");
  // quit throws Exit, and zkconfig.cfg is written before the exception reaches the test.
  EXPECT_THROW(run("quit"), Exit);
  // The saved file holds the moment variables too, quoted as `set name "value"`.
  const std::string saved = apptest::readFile("zkconfig.cfg");
  for (const char* line : {"set ui_condown \"1\"\n", "set ui_menudown \"1\"\n", "set debugedit \"1\"\n",
                           "set name \"Kept\"\n"})
    EXPECT_NE(saved.find(line), std::string::npos) << line;

  // The rebuilt app reads the saved file. The moment variables come back as 0 even so, while the
  // preferences keep their saved values.
  build();
  EXPECT_EQ(var("ui_condown"), "0");
  EXPECT_EQ(var("ui_menudown"), "0");
  EXPECT_EQ(var("debugedit"), "0");
  // Preferences stay.
  EXPECT_EQ(var("name"), "Kept");
  EXPECT_EQ(var("fov"), "110");
}

// Each case gives the value the variable holds after the set. Non-numbers become the lower bound
// for clamped numbers (net_inputrate "abc" → 1, net_timeout "x" → 3000), and net_nopred keeps any
// text as it is.
TEST_F(ClientAppTest, VariableClamps) {
  struct Case {
    const char* name;
    const char* set;
    const char* stored;
  } cases[] = {
      {"net_inputrate", "1000", "500"}, {"net_inputrate", "0", "1"},      {"net_inputrate", "abc", "1"},
      {"net_errordecay", "1", "0.9999"}, {"net_errordecay", "-1", "0"},  {"demoscale", "-2", "0"},
      {"demoscale", "3.5", "3.5"},      {"net_delta_max", "-20", "-10"}, {"net_delta_min", "20", "10"},
      {"net_delta_decr", "11", "10"},   {"net_delta_incr", "-1", "0"},   {"net_force_wait", "x", "1"},
      {"net_force_wait", "40", "33"},   {"net_maxpredict", "-5", "0"},   {"fakelag", "1000", "999"},
      {"fakelag", "junk", "0"},         {"net_nopred", "junk", "junk"},  {"fov", "110", "110"},
      {"net_timeout", "4000", "4000"},  {"net_timeout", "2999", "3000"}, {"net_timeout", "x", "3000"},
  };
  for (const auto& c : cases) {
    // The cases run in order in one app, so each set acts on the value the previous case left.
    run(std::string("set ") + c.name + " " + c.set);
    EXPECT_EQ(var(c.name), c.stored) << c.name << " " << c.set;
  }
}

// The milliseconds are 1000 divided by the stored rate and truncated. 400 gives 2 (2.5 truncated),
// 333 gives 3, 0 is stored as 1 and gives 1000, and 9999 is clamped to 500 and gives 2.
TEST_F(ClientAppTest, InputRateSetsMillisecondsPerInput) {
  const std::pair<const char*, int> cases[] = {{"500", 2}, {"400", 2}, {"333", 3}, {"60", 16}, {"1", 1000},
                                               {"0", 1000}, {"9999", 2}};
  for (const auto& [rate, ms] : cases) {
    run(std::string("set net_inputrate ") + rate);
    EXPECT_EQ(app->msPerInput(), ms) << rate;
  }
}

TEST_F(ClientAppTest, SettingChangesQueueOneEventEach) {
  // The first frame empties the three start-up events, so the count below holds only this line's
  // events.
  apptest::headlessFrame(*app);
  // Three variables are set but two events are expected, so one of these sets queues nothing.
  run("set name Bob; set cl_color_eye \"1 1 1\"; set fov 100");
  EXPECT_EQ(app->queuedEvents(), 2u);
  apptest::headlessFrame(*app);  // dropped without a connection
  EXPECT_EQ(app->queuedEvents(), 0u);
}

// Each case gives too few words for its command, and the command answers with its usage lines. For
// example, keys needs five keys and gets four; vote needs a key and a value and gets only a key.
TEST_F(ClientAppTest, HelpWhenTooFewWords) {
  struct Case {
    const char* line;
    std::vector<std::string> help;
  } cases[] = {
      {"admin", {"Usage: admin [password]", "Gain admin privileges on the server.", "See also: rc."}},
      {"cmd", {"Usage: cmd [command]", "Send command to server."}},
      {"keys w s a d",
       {"Usage: keys [f] [b] [l] [r] [jump]", "Binds movement keys in one line.", "e.g. \"keys w s a d space\""}},
      {"rc",
       {"Usage: rc [command]", "Executes a command on the server console ('remote console').",
        "Note: use 'admin' to gain privileges first."}},
      {"say", {"Usage: say [text]+", "Broadcast a line of text to other players."}},
      {"vote one",
       {"Usage: vote [key] [val]*", "Sends a vote to the server.  See readme.txt for details.",
        "Allowed votes: mode map timelimit fraglimit kick",
        "start_health start_armor start_rockets start_slugs start_cells"}},
      {"demo", {"Usage: demo [demofile]", "Play a demo."}},
      {"record", {"Usage: record [demofile]", "Record a demo."}},
      {"edit", {"Usage: edit [commands]+", "A variety of undocumented editor commands."}},
      {"newmap", {"Usage: newmap [mapfile]", "Writes a mostly empty map to mapfile.  Used for editing."}},
      {"writemap", {"Usage: writemap [mapfile]", "Writes the loaded map, with its edits, to mapfile."}},
  };
  // output() returns exactly the lines printed, so an extra or missing help line fails the case.
  for (const auto& c : cases) EXPECT_EQ(output(c.line), c.help) << c.line;
  // edit gives its help on a key release too; the others do nothing then.
  EXPECT_EQ(output("edit", false).size(), 2u);
  EXPECT_TRUE(output("say", false).empty());
}

TEST_F(ClientAppTest, HelpOfCommandsWithoutArguments) {
  struct Case {
    const char* name;
    std::vector<std::string> help;
  } cases[] = {
      {"disconnect", {"Usage: disconnect", "Leave the server."}},
      {"lk", {"Usage: lk", "Display a list of valid keys."}},
      {"lp", {"Usage: lp", "Display a list of clients connected to the server."}},
      {"mapreport", {"Usage: mapreport", "Describe the current map's items and their properties."}},
      {"play", {"Usage: play", "Indicate to the server that you wish to play rather than spectate."}},
      {"quit", {"Usage: quit", "Closes the client program."}},
      {"stop", {"Usage: stop", "Stop recording a demo."}},
      {"spec",
       {"Usage: spec", "Request to become a spectator.", "If already a spectator, removes oneself from the",
        "spectator queue."}},
  };
  // help prints the same usage text for commands that take no arguments.
  for (const auto& c : cases) EXPECT_EQ(output(std::string("help ") + c.name), c.help) << c.name;
}

// Each refusal is compared by prefix only, because demo and record go on to print the underlying
// error text.
TEST_F(ClientAppTest, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {"admin secret", "Can't 'admin', not connected."},
      {"cmd x", "Can't 'cmd', not connected."},
      {"rc status", "Can't 'rc', not connected."},
      {"say hi there", "Can't 'say', not connected."},
      {"play", "Can't 'play', not connected."},
      {"spec", "Can't 'spec', not connected."},
      {"vote map arena", "Can't 'vote', not connected."},
      {"lp", "Can't 'lp', not connected."},
      {"mapreport", "Can't 'mapreport', map not loaded."},
      {"writemap out.map", "Can't 'writemap', world not loaded."},
      {"edit select", "Can't 'edit': editor not enabled."},
      {"demo nosuchdemo", "Can't 'demo', error: "},
      {"record no/such/dir/x.dem", "Can't 'record', error: "},
  };
  for (const auto& [line, text] : cases) {
    const auto out = output(line);
    ASSERT_FALSE(out.empty()) << line;
    // rfind(text, 0) == 0 holds only when the last line begins with text.
    EXPECT_EQ(out.back().rfind(text, 0), 0u) << line << " -> " << out.back();
  }
  // Once the editor is on, edit's refusal moves on to the next missing piece: the loaded world.
  run("set debugedit 1");
  EXPECT_EQ(output("edit select"), std::vector<std::string>{"Can't 'edit': world not loaded."});
  // No failed demo or record may leave a recording open or a source set.
  EXPECT_FALSE(app->recording());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(app->source()));
  // Commands acting on press do nothing on a release.
  EXPECT_TRUE(output("say hi", false).empty());
  // With no connection and no recording, disconnect and stop finish silently rather than refusing.
  EXPECT_TRUE(output("disconnect").empty());
  EXPECT_TRUE(output("stop").empty());
}

TEST_F(ClientAppTest, EditRunsOnPressAndRelease) {
  // Unlike say, edit runs on a release too, so the refusal is printed for it as well.
  EXPECT_EQ(output("edit select", false), std::vector<std::string>{"Can't 'edit': editor not enabled."});
}

TEST_F(ClientAppTest, EditingNeverEndsTheGame) {
  // A world is loaded, the editor is on and mouse buttons are bound, so the malformed edit
  // commands reach the editor itself.
  loadArena();
  run("set debugedit 1; bind mouse1 fire1; bind mouse2 fire2");
  // The UI is switched to mode 2 before the edit commands run.
  app->ui().set_mode(2);
  const char* edits[] = {"edit bogus", "edit grid x", "edit mode 99", "edit texscale", "edit settex",
                         "edit delete", "edit light 1 2", "edit mode -1"};
  for (const char* line : edits) {
    // Each malformed edit is run on press and again on release, since edit acts on both.
    EXPECT_NO_THROW(con().execute(line, true)) << line;
    EXPECT_NO_THROW(con().execute(line, false)) << line;
  }
  for (int code : {128, 130}) {
    // Key codes 128 and 130 are sent as press and release; only the absence of exceptions is
    // checked.
    EXPECT_NO_THROW(app->key(code, code, 0, true));
    EXPECT_NO_THROW(app->key(code, code, 0, false));
  }
  EXPECT_TRUE(app->editableWorld().has_value());
}

// The expected text is the exact file newmap writes: one square polygon and four spawns, with no
// newlines.
TEST_F(ClientAppTest, NewmapByteForByte) {
  const std::string expected =
      "<map><world><poly><point><x>-1024</x><y>0</y><z>-1024</z></point><point><x>-1024</x><y>0</y><z>1024</z>"
      "</point><point><x>1024</x><y>0</y><z>1024</z></point><point><x>1024</x><y>0</y><z>-1024</z></point>"
      "</poly></world><spawn><x>-512</x><y>400</y><z>-512</z><yaw>0.741588</yaw></spawn><spawn><x>512</x>"
      "<y>400</y><z>-512</z><yaw>1.23598</yaw></spawn><spawn><x>512</x><y>400</y><z>512</z><yaw>1.73037</yaw>"
      "</spawn><spawn><x>-512</x><y>400</y><z>512</z><yaw>0.247196</yaw></spawn></map>";
  EXPECT_EQ(output("newmap empty.map"), std::vector<std::string>{"Wrote new map to 'empty.map'."});
  EXPECT_EQ(apptest::readFile("empty.map"), expected);
  // newmap only writes the file; the world stays unloaded.
  EXPECT_FALSE(app->editableWorld().has_value());
  // It reads back as a world, and loads as one.
  app->handle_event(client_event::LoadWorld{"empty.map"});
  ASSERT_TRUE(app->editableWorld().has_value());
  // One surface and four spawns, matching the single poly and four spawn entries of the template.
  EXPECT_EQ(app->editableWorld()->world.surfs.size(), 1u);
  EXPECT_EQ(app->editableWorld()->world.spawns.size(), 4u);
  // writemap over the template.
  EXPECT_EQ(output("writemap empty.map"), std::vector<std::string>{"Wrote map to 'empty.map'."});
  // writemap of the loaded template writes different bytes, yet the result must still load as a
  // world.
  EXPECT_NE(apptest::readFile("empty.map"), expected);
  EXPECT_TRUE(loadWorld("empty.map").world.has_value());
}

TEST_F(ClientAppTest, WriteFailuresAreReported) {
  // A path in a missing directory fails at open, not at write.
  EXPECT_EQ(output("newmap no/such/dir.map"), std::vector<std::string>{"error: couldn't open 'no/such/dir.map'."});
  loadArena();
  // A file that cannot grow, as on a full disk.
  test::FileSizeLimit limit(10);
  for (const char* line : {"newmap full", "writemap full", "writecfg full"})
    EXPECT_EQ(output(line), std::vector<std::string>{"error: couldn't write 'full'."}) << line;
}

// Every file opened by a name that a user, a script or a server gives is a
// regular file: a FIFO would block the game in its open, a device never end.
TEST_F(ClientAppTest, FilesByNameAreRegularFilesOnly) {
  // A FIFO with no writer would block an open for reading.
  test::Fifo fifo("fifo");
  std::filesystem::create_directory("dir");
  loadArena();
  struct Case {
    std::string line;
    std::string said;
  };
  std::vector<Case> cases;
  // The demo and exec cases open files for reading: a FIFO, a directory and an endless device.
  for (const std::string name : {"fifo", "dir", "/dev/zero"}) {
    cases.push_back({"demo " + name, "Can't 'demo', error: couldn't load demo file"});
    cases.push_back({"exec " + name, "error: couldn't open '" + name + "'."});
  }
  // The record and file-writing cases open files for writing; /dev/full takes no data.
  for (const std::string name : {"fifo", "dir", "/dev/full"}) {
    cases.push_back({"record " + name, "Can't 'record', error: couldn't open demo file"});
    for (const char* cmd : {"writecfg ", "writemap ", "newmap "})
      cases.push_back({cmd + name, "error: couldn't open '" + name + "'."});
  }
  // Each refusal is the only line printed, so no partial output or second error slips through.
  for (const Case& c : cases) EXPECT_EQ(output(c.line), std::vector<std::string>{c.said}) << c.line;
  EXPECT_FALSE(app->recording());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(app->source()));

  // A world named by the server.
  app->handle_event(client_event::LoadWorld{"fifo"});
  EXPECT_FALSE(app->editableWorld().has_value());
  EXPECT_TRUE(hasLine(con(), "Error: couldn't find world file 'fifo'."));
  // The world load by a server-given name must not have waited on the FIFO either.
  EXPECT_FALSE(fifo.blocked());
}

TEST_F(ClientAppTest, MapReport) {
  // The last six characters of the template are its closing </map>; one item is spliced in before
  // the tag is written back.
  std::ofstream("items.map")
      << newMapText().substr(0, newMapText().size() - 6)
      << "<item><name>item_health</name><x>0</x><y>10</y><z>0</z><rt>30000</rt><val>25</val></item></map>";
  app->handle_event(client_event::LoadWorld{"items.map"});
  ASSERT_TRUE(app->editableWorld());
  // The respawn time of 30000 in the file is printed as 30.
  EXPECT_EQ(output("mapreport"), (std::vector<std::string>{"items.map items: ",
                                                           " item_health         :  value=    25,  respawn time=   30"}));
  // empty.map does not exist yet, so this load fails and the items world is unloaded.
  app->handle_event(client_event::LoadWorld{"empty.map"});  // missing: no world
  EXPECT_EQ(output("mapreport"), std::vector<std::string>{"Can't 'mapreport', map not loaded."});
  // The output is discarded; the call only creates the file for the next load.
  output("newmap empty.map");
  app->handle_event(client_event::LoadWorld{"empty.map"});
  EXPECT_EQ(output("mapreport"), std::vector<std::string>{"empty.map items: "});
}

// Each failed load must leave no world, even when a world was loaded just before.
TEST_F(ClientAppTest, LoadWorldFailuresUnloadTheOldWorld) {
  loadArena();
  std::filesystem::create_directory("adir");
  const std::pair<std::string, std::string> cases[] = {
      {"nosuch.map", "Error: couldn't find world file 'nosuch.map'."},
      {"adir", "Error: couldn't find world file 'adir'."},
      {std::string("arena.map\0x", 11), "Error: couldn't find world file 'arena.map\\0x'."},
  };
  for (const auto& [name, text] : cases) {
    // The arena is reloaded before each case, so every failure starts from a loaded world.
    loadArena();
    app->handle_event(client_event::LoadWorld{name});
    EXPECT_FALSE(app->editableWorld().has_value());
    EXPECT_EQ(lines(con()).back(), text);
  }
  // The point lacks y and z and the file is cut short, so the load fails while parsing rather than
  // at open.
  std::ofstream("bad.map") << "<map><world><poly><point><x>1</x></poly></world></map>";
  app->handle_event(client_event::LoadWorld{"bad.map"});
  EXPECT_FALSE(app->editableWorld().has_value());
  EXPECT_EQ(lines(con()).back().rfind("Error loading world file 'bad.map': ", 0), 0u);
}

// The colour text is two triples. With a zero second triple every colour equals the first.
TEST(RecolorWorld, Tables) {
  World w;
  w.colors.assign(5, {9, 9, 9});
  recolorWorld(w, "1 0 0 0 0 0");
  for (const auto& c : w.colors) EXPECT_EQ(c, (std::array<float, 3>{1, 0, 0}));
  // Empty text reads as all zeros.
  recolorWorld(w, "");
  for (const auto& c : w.colors) EXPECT_EQ(c, (std::array<float, 3>{0, 0, 0}));
  // Reading stops at "junk", so the numbers after it are ignored and the missing blue reads as 0.
  recolorWorld(w, "0.5 0.25 junk 1 1 1");  // a bad number ends the reading
  for (const auto& c : w.colors) EXPECT_EQ(c, (std::array<float, 3>{0.5f, 0.25f, 0}));
  recolorWorld(w, "0.2 0.2 0.2 0.4 0.4 0.4");
  bool differ = false;
  for (const auto& c : w.colors)
    for (float x : c) {
      // With base 0.2 and second triple 0.4, each component must lie in [0.2, 0.6), and not all
      // may be equal.
      EXPECT_GE(x, 0.2f);
      EXPECT_LT(x, 0.6f);
      differ = differ || x != w.colors[0][0];
    }
  EXPECT_TRUE(differ);
}

TEST_F(ClientAppTest, MapColorsRecolourTheLoadedWorld) {
  // Set before loading, the colours apply to the world as it loads.
  run("set vid_mapcolors \"0 1 0 0 0 0\"");
  loadArena();
  for (const auto& c : app->editableWorld()->world.colors) EXPECT_EQ(c, (std::array<float, 3>{0, 1, 0}));
  // Set after loading, the same variable recolours the world already loaded.
  run("set vid_mapcolors \"0 0 1 0 0 0\"");
  for (const auto& c : app->editableWorld()->world.colors) EXPECT_EQ(c, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(var("vid_mapcolors"), "0 0 1 0 0 0");
}

TEST_F(ClientAppTest, RecordAndStop) {
  // stop with no recording prints nothing at all.
  EXPECT_EQ(output("stop"), std::vector<std::string>{});
  run("record a.dem");
  EXPECT_TRUE(app->recording());
  EXPECT_TRUE(std::filesystem::exists("a.dem"));
  // A second record first completes the running recording, then starts the new one.
  run("record b.dem");  // closes the first
  EXPECT_TRUE(hasLine(con(), "Demo recording complete."));
  EXPECT_TRUE(app->recording());
  EXPECT_EQ(output("stop"), std::vector<std::string>{"Demo recording complete."});
  EXPECT_FALSE(app->recording());
  run("record a.dem");
  // A failing record still ends the running recording, so afterwards nothing is recorded.
  run("record no/dir/c.dem");  // the running recording ended, the new one failed
  EXPECT_FALSE(app->recording());
}

TEST_F(ClientAppTest, QuitWithEachAutocfgValue) {
  // Empty text, 0, no and OFF (any case) keep quit from writing. Text such as 1, " YeS " with its
  // spaces, on and 7 writes the file.
  const std::pair<const char*, bool> cases[] = {{"0", false}, {"", false}, {"no", false}, {"OFF", false},
                                                {"1", true},  {" YeS ", true}, {"on", true}, {"7", true}};
  for (const auto& [value, writes] : cases) {
    // The file is removed first, so its existence afterwards shows that this quit wrote it.
    std::filesystem::remove("zkconfig.cfg");
    con().variables.set("ui_autocfg", std::string(value));
    // A recording is started so each quit can be seen to end it.
    run("record q.dem");
    try {
      run("quit");
      ADD_FAILURE() << "no Exit";
    } catch (const Exit& e) {
      EXPECT_EQ(e.code(), 0);
    }
    EXPECT_FALSE(app->recording());
    EXPECT_EQ(std::filesystem::exists("zkconfig.cfg"), writes) << "'" << value << "'";
    if (writes) {
      // A written config starts with unbindall, so loading it replaces the current bindings rather
      // than adding to them.
      EXPECT_EQ(apptest::readFile("zkconfig.cfg").rfind("unbindall\n", 0), 0u);
    }
  }
  // A release does nothing.
  EXPECT_NO_THROW(con().execute("quit", false));
}

TEST_F(ClientAppTest, KeysBindsFiveKeys) {
  // Only five keys are bound; the sixth word is ignored.
  run("keys w s a d space extra");
  EXPECT_EQ(app->ui().bindOf(keyCode("w")), "move_forward");
  EXPECT_EQ(app->ui().bindOf(keyCode("s")), "move_back");
  EXPECT_EQ(app->ui().bindOf(keyCode("a")), "move_left");
  EXPECT_EQ(app->ui().bindOf(keyCode("d")), "move_right");
  EXPECT_EQ(app->ui().bindOf(keyCode("space")), "move_jump");
}

TEST_F(ClientAppTest, ListKeys) {
  const auto out = output("lk");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], "Valid keys:");
  // addKeyNames fills a std::set, so the expected line is every name in sorted order, each
  // followed by a space.
  std::set<std::string> names;
  addKeyNames(names);
  std::string expected;
  for (const auto& n : names) expected += n + " ";
  EXPECT_EQ(out[1], expected);
}

// States as a game source delivers them.
GameState stateWith(std::initializer_list<std::pair<int, EntityType>> slots) {
  // Value-initialised state: every slot not listed keeps the zero type.
  GameState gs{};
  for (auto [i, t] : slots) gs.ents[i].type = t;
  return gs;
}

TEST_F(ClientAppTest, ViewedPlayerForSound) {
  // debug_spec_sound makes the client print the player it passes to the sound system, so the
  // choice can be read from the console.
  run("set debug_spec_sound 1");
  struct Case {
    GameState gs;
    uint32_t local;
    bool spectating;
    const char* follow;
    // In the cases, a local player who is not spectating hears its own slot. Otherwise the first
    // player at or after cl_follow is chosen, wrapping past the end: 5 gives 6, while 7 and 10
    // give 2. With no player at all the sound system is not called.
    int viewed;  // -1: the sound system is not called
  } cases[] = {
      {stateWith({{3, EntityType::player}}), 3, false, "0", 3},
      {stateWith({{2, EntityType::player}, {6, EntityType::player}, {0, EntityType::spectator}}), 0, false, "5",
       6},
      {stateWith({{2, EntityType::player}, {6, EntityType::player}}), 1, true, "7", 2},
      {stateWith({{2, EntityType::player}}), 1, true, "10", 2},
      {stateWith({{0, EntityType::spectator}}), 0, false, "0", -1},
      {stateWith({}), 0, false, "0", -1},
  };
  for (const auto& c : cases) {
    con().variables.set("cl_follow", std::string(c.follow));
    const size_t before = con().line_count();
    app->handle_event(client_event::NewGameState{c.gs, c.local, c.spectating, 0});
    const auto all = lines(con());
    if (c.viewed < 0) {
      // No new line means the sound system was not called.
      EXPECT_EQ(con().line_count(), before);
    } else {
      EXPECT_EQ(all.back(), "sound: following " + std::to_string(c.viewed));
    }
  }
}

TEST_F(ClientAppTest, NewStateSetsModeFlagsAndAcknowledges) {
  GameState gs = stateWith({{2, EntityType::player}});
  gs.game_seq = 77;
  gs.match_phase = 1;
  gs.ents[2].player.dead = 1;
  app->input().lock()->flags = 3;
  app->handle_event(client_event::NewGameState{gs, 2, false, 0});
  // Without a loaded world the state is not acknowledged and the UI mode is not changed. The input
  // flags are still cleared, and the connected script still counts as run.
  EXPECT_EQ(app->input().lock()->ack, 0u);  // no world: not acknowledged
  EXPECT_EQ(app->input().lock()->flags, 0u);
  EXPECT_EQ(app->ui().mode(), 0u);
  EXPECT_TRUE(app->connectedScriptRun());
  loadArena();
  run("set debugedit 1");
  app->handle_event(client_event::NewGameState{gs, 2, false, 0});
  EXPECT_EQ(app->input().lock()->ack, 77u);
  // With the editor on and a living player the mode becomes 2; a spectating state turns it to 1.
  EXPECT_EQ(app->ui().mode(), 2u);
  app->handle_event(client_event::NewGameState{gs, 2, true, 0});
  EXPECT_EQ(app->ui().mode(), 1u);
  app->handle_event(client_event::NewGameState{stateWith({}), 2, false, 0});
  // A state without the local player leaves the mode as it was.
  EXPECT_EQ(app->ui().mode(), 1u);  // no mode: unchanged
  app->handle_event(client_event::ResetStateAck{});
  // ResetStateAck clears the acknowledgement; ForceReady sets flags to 2.
  EXPECT_EQ(app->input().lock()->ack, 0u);
  app->handle_event(client_event::ForceReady{});
  EXPECT_EQ(app->input().lock()->flags, 2u);
}

TEST_F(ClientAppTest, ConnectedScriptLatch) {
  run("set cl_connected_script \"echo connected!\"");
  GameState play = stateWith({{1, EntityType::player}});
  // A spectating state does not fire the connected script.
  app->handle_event(client_event::NewGameState{play, 1, true, 0});  // spectating: not yet
  EXPECT_FALSE(hasLine(con(), "connected!"));
  app->handle_event(client_event::NewGameState{play, 1, false, 0});
  app->handle_event(client_event::NewGameState{play, 1, false, 0});
  const auto l = lines(con());
  // The first playing state runs the script and the second does not, so the text is printed
  // exactly once.
  EXPECT_EQ(std::count(l.begin(), l.end(), "connected!"), 1);
}

TEST_F(ClientAppTest, ChatPrintsWithItsLineClassAndBeep) {
  // The sound system is active exactly when sounds/sounds.ini is present among the linked assets,
  // so the beep is checked only then.
  const bool active = app->sound().isActive();
  EXPECT_EQ(active, std::filesystem::exists("sounds/sounds.ini"));
  run("set s_chatbeeps 1");
  app->handle_event(client_event::Print{"Bob: hi\nsecond", true, false});
  // A two-line chat print becomes two console lines. Both have class 1, and the newest, "second",
  // is at index 0.
  EXPECT_EQ(con().get_line(0), "second");
  EXPECT_EQ(con().get_line_class(0), 1u);
  EXPECT_EQ(con().get_line_class(1), 1u);
  if (active) {
    ASSERT_FALSE(app->sound().pendingRequests().empty());
    // With s_chatbeeps on, the chat queues kChatBeep as the newest request.
    EXPECT_EQ(app->sound().pendingRequests().back().code, ClientApp::kChatBeep);
  }
  run("set s_chatbeeps 0");
  // The queue size is saved, so the quiet chat below can be shown to queue nothing.
  const size_t queued = app->sound().pendingRequests().size();
  app->handle_event(client_event::Print{"Ann: quiet", true, false});
  // With s_chatbeeps off, a chat line has class 0 and no beep is queued.
  EXPECT_EQ(con().get_line_class(0), 0u);
  EXPECT_EQ(app->sound().pendingRequests().size(), queued);
  // A print with the last flag set prints as usual and also becomes the big message.
  app->handle_event(client_event::Print{"Match begins", false, true});
  EXPECT_EQ(con().get_line(0), "Match begins");
  EXPECT_EQ(con().get_line_class(0), 0u);
  EXPECT_EQ(app->bigMessage().text, "Match begins");
}

TEST_F(ClientAppTest, EventOrderWithoutSource) {
  run("record d.dem");
  // Even with no game source, Disconnected ends the running recording and prints its completion
  // line.
  app->handle_event(client_event::Disconnected{});
  EXPECT_FALSE(app->recording());
  EXPECT_EQ(lines(con()).back(), "Demo recording complete.");
  run("record d.dem");
  // DemoFinished ends a recording the same way.
  app->handle_event(client_event::DemoFinished{});
  EXPECT_FALSE(app->recording());
}

TEST_F(ClientAppTest, ListClientsWithoutStatePrintsNothing) {
  // Without a connection or a received state, these three events print nothing.
  const size_t before = con().line_count();
  app->handle_event(client_event::ListClients{});
  app->handle_event(client_event::ServerCommand{14, Parameters()});
  app->handle_event(client_event::SettingChanged{"name", "x"});
  EXPECT_EQ(con().line_count(), before);
}

}  // namespace
}  // namespace zk
