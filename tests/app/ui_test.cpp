/*
 * Tests for the zk::UI input layer: FakeApp records what the UI asks of the window, and UiFixture
 * builds a console with the standard commands, the menu tree from buildMenu and a UI bound to a
 * guarded GameInput. Tests then drive it through key_event, mouse_motion and console commands.
 * Checks read back the newest console line, the bind table, the GameInput buttons and flags, and
 * console variables. Several tests are ordered scripts in which each step relies on what earlier
 * steps left open, such as the menu, the console, the chat prompt or a pending bind query. The
 * table tests cover the free functions for visibility, mouse look, the input window and line
 * colours.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "app/UI.h"
#include "core/ConsoleStd.h"
#include "editor/EditableWorld.h"

namespace {

// Index 0 is the newest line, so walking from line_count()-1 down to 0 returns the lines oldest
// first; the `i-- > 0` test ends after index 0 without the unsigned counter wrapping.
std::vector<std::string> consoleLines(Console& c) {
  std::vector<std::string> out;
  for (size_t i = c.line_count(); i-- > 0;) out.push_back(c.get_line(static_cast<uint32_t>(i)));
  return out;
}

// run does nothing and every other override only records the request, so tests can read the grab
// state, the number of grab calls and each fullscreen request, and can choose the fps value.
class FakeApp : public GlApp {
 public:
  void run(const Args&, Handler&) override {}
  void setMouseGrab(bool g) override {
    grab = g;
    ++grabCalls;
  }
  // Calls are appended, not overwritten, so the test can see the single call made when the UI was
  // constructed.
  void setFullscreen(bool f) override { fullscreen.push_back(f); }
  int fps() override { return fpsValue; }
  bool grab = false;
  int grabCalls = 0;
  std::vector<bool> fullscreen;
  int fpsValue = 60;
};

struct UiFixture : ::testing::Test {
  // The console commands and exec are added before the UI is built; the root menu is moved into
  // the UI, and world stays empty.
  UiFixture() {
    ConsoleStd::addCommands(console);
    ConsoleStd::addCmdExec(console);
    auto root = std::make_unique<Menu>("", "", nullptr, false);
    buildMenu(*root);
    ui.emplace(app, console, std::move(root), servers, input, false, world);
    console.variables.init("cl_follow", "0");
  }
  std::string last() { return console.get_line(0); }
  void press(int code, uint8_t ch = 0) { ui->key_event(console, code, ch, 0, true); }
  void release(int code, uint8_t ch = 0) { ui->key_event(console, code, ch, 0, false); }
  void tap(int code, uint8_t ch = 0) {
    press(code, ch);
    release(code, ch);
  }
  uint8_t buttons() { return input.lock()->buttons; }
  uint8_t flags() { return input.lock()->flags; }

  FakeApp app;
  Console console{1000};
  std::vector<Parameters> servers;
  Guarded<zk::GameInput> input;
  std::optional<zk::EditableWorld> world;
  std::optional<zk::UI> ui;
};

// Key codes as key_event receives them in these tests.
constexpr int kEscape = 27, kEnter = 10, kDown = 133, kBackspace = 8, kF1 = 144;

TEST_F(UiFixture, RegistersVariablesWithDefaults) {
  // Values are compared as exact strings, including hud_menu's leading space.
  const std::pair<const char*, const char*> defaults[] = {
      {"ui_autocfg", "1"},        {"ui_condown", "0"},         {"ui_menudown", "0"},
      {"ui_nocondowninput", "0"}, {"ui_noprint", "0"},         {"hud_menu", " -24 -1 0.04 0.04 1 1 1 1 0 1"},
      {"vid_chatcolor", "0 1 0"}, {"vid_inputcolor", "0.7 0.7 0"}, {"vid_textcolor", "0.8 0.8 0.8"},
      {"vid_promptcolor", "1 1 0"}, {"ui_f1console", "0"},    {"vid_fullscreen", "0"},
      {"sens", "1"},              {"sens_accel", "0"},         {"sens_pitch", "27"},
      {"sens_yaw", "27"},         {"weapon", "0"}};
  for (const auto& [name, value] : defaults) EXPECT_EQ(console.variables.get(name), value) << name;
  // Building the UI applied the default vid_fullscreen once; changing the variable makes another
  // call.
  EXPECT_EQ(app.fullscreen, std::vector<bool>{false});
  console.execute("vid_fullscreen 1", true);
  EXPECT_EQ(app.fullscreen.back(), true);
  for (const char* c : {"bind", "xqbind", "xvbind", "msgmode", "unbindall", "writecfg", "move_forward", "fire3"})
    EXPECT_TRUE(console.has_command(c)) << c;
}

TEST_F(UiFixture, BindCommand) {
  console.execute("bind a move_forward", true);
  // Letter binds ignore case: binding "a" also answers for 'A'.
  EXPECT_EQ(ui->bindOf('A'), "move_forward");
  EXPECT_EQ(ui->bindOf('a'), "move_forward");
  console.execute("bind a", true);
  EXPECT_EQ(last(), "\"a\" -> \"move_forward\"");
  console.execute("bind nosuchkey x", true);
  EXPECT_EQ(last(), "Invalid key \"nosuchkey\"");
  console.execute("bind", true);
  EXPECT_EQ(last(), "To view a list of valid keys, type lk.");
  console.execute("bind w move_forward; bind uparrow move_forward; bind s \"move_forward; echo x\"", true);
  console.execute("xvbind move_forward move_back", true);
  auto lines = consoleLines(console);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "\"move_forward\" <- \"a\"");
  // The last two lines are the reverse lookups; move_back has no key and shows an empty name.
  EXPECT_EQ(lines.back(), "\"move_back\" <- \"\"");
}

TEST_F(UiFixture, KeyPrecedenceTable) {
  // A bind query then Escape binds escape; the menu stays closed.
  console.execute("xqbind move_jump", true);
  EXPECT_EQ(last(), "Press a key to bind to \"move_jump\".");
  // A pending query takes the next key, even Escape, before the menu could toggle; the bind is
  // cleared again so later Escapes open the menu.
  press(kEscape);
  EXPECT_EQ(ui->bindOf(kEscape), "move_jump");
  EXPECT_EQ(last(), "\"escape\" -> \"move_jump\"");
  EXPECT_EQ(console.variables.get("ui_menudown"), "0");
  console.execute("bind escape \"\"", true);

  // The key ";" is bound, not taken as a statement separator.
  console.execute("xqbind move_back", true);
  press(';', ';');
  EXPECT_EQ(ui->bindOf(';'), "move_back");
  EXPECT_EQ(last(), "\";\" -> \"move_back\"");
  // Binding ';' does not run move_back, so no button is set.
  EXPECT_EQ(buttons(), 0);
  console.execute("bind \";\" \"\"", true);

  // A queried command keeps its statements and variable references for the key.
  console.execute("xqbind \"echo one; echo $$sens\"", true);
  press('Q', 'q');
  // "$$" in the typed line becomes one "$" in the stored bind, so the reference is kept, not
  // expanded.
  EXPECT_EQ(ui->bindOf('Q'), "echo one; echo $sens");
  EXPECT_EQ(last(), "\"q\" -> \"echo one; echo $sens\"");
  console.execute("bind q \"\"", true);

  // A release while a query is pending runs the key's bind.
  console.execute("bind a move_forward; xqbind fire1", true);
  // A release does not answer the query; the query stays pending until the next press.
  release('A');
  EXPECT_TRUE(ui->bindQueryPending());
  press('a', 'a');
  EXPECT_EQ(ui->bindOf('A'), "fire1");

  // "A" and "a" share one bind: press sets, release clears.
  console.execute("bind a move_forward", true);
  press('A', 'A');
  // move_forward is bit 0 of buttons.
  EXPECT_EQ(buttons(), 1);
  release('a', 'a');
  EXPECT_EQ(buttons(), 0);

  // With the chat prompt open, the console key and Escape edit the prompt.
  console.execute("msgmode", true);
  EXPECT_EQ(console.get_input(), "say ");
  EXPECT_TRUE(ui->chatActive());
  // While the prompt is open, tilde and Escape go to the prompt, so neither ui_condown nor
  // ui_menudown changes.
  press(keyCode("tilde"), '~');
  press(kEscape);
  EXPECT_EQ(console.variables.get("ui_condown"), "0");
  EXPECT_EQ(console.variables.get("ui_menudown"), "0");
  console.clear_input();
  // Backspace on the emptied prompt closes it.
  press(kBackspace);
  EXPECT_FALSE(ui->chatActive());

  // Console and menu both shown: keys go to the console.
  press(keyCode("tilde"), '~');
  press(kEscape);
  EXPECT_EQ(console.variables.get("ui_condown"), "1");
  EXPECT_EQ(console.variables.get("ui_menudown"), "1");
  const size_t before = ui->menuPosition().index;
  // With the console also down, 'j' is typed into the input line and the menu cursor stays put.
  press('J', 'j');
  EXPECT_EQ(ui->menuPosition().index, before);
  EXPECT_EQ(console.get_input(), "j");
  console.clear_input();

  // Menu alone: navigation and binds do not run.
  press(keyCode("tilde"), '~');
  press('A', 'a');
  EXPECT_EQ(buttons(), 0);
  press(kDown);
  EXPECT_EQ(ui->menuPosition().index, 1u);
  press(kEnter);  // "setup"
  EXPECT_EQ(ui->menuPosition().menu->label, "setup");
  // Backspace returns to the parent and restores its cursor at index 1.
  press(kBackspace);
  EXPECT_EQ(ui->menuPosition().menu->label, "zelkor arena");
  EXPECT_EQ(ui->menuPosition().index, 1u);

  // F1 toggles the console only when asked to.
  press(kEscape);
  // With ui_f1console at 0, F1 leaves the console closed.
  press(kF1);
  EXPECT_EQ(console.variables.get("ui_condown"), "0");
  console.execute("ui_f1console 1", true);
  press(kF1);
  EXPECT_EQ(console.variables.get("ui_condown"), "1");
}

TEST_F(UiFixture, MenuServerListAndPrompt) {
  for (int i = 0; i < 9; ++i) {
    Parameters p;
    p.set("name", "s" + std::to_string(i));
    p.set("hostname", "h" + std::to_string(i));
    servers.push_back(p);
  }
  console.execute("ui_menudown 1", true);
  press(kEnter);  // multiplayer
  press(kDown);
  press(kEnter);  // view server list
  const Menu* list = ui->menuPosition().menu;
  EXPECT_EQ(list->label, "view server list");
  // Each of the nine servers gets an entry, followed by a trailing "more servers" entry.
  ASSERT_EQ(list->children.size(), 10u);
  EXPECT_EQ(list->children[9]->label, "more servers");
  EXPECT_EQ(ui->menuPosition().index, 0u);

  // "change mouse sens..." asks with the current value and opens the prompt.
  press(kBackspace);
  press(kBackspace);
  press(kDown);
  press(kEnter);  // setup
  for (int i = 0; i < 3; ++i) press(kDown);
  press(kEnter);
  // The fourth setup entry prints the current value and prefills the prompt with "set sens ".
  EXPECT_EQ(last(), "Change setting 'sens' to? (current value: 1)");
  EXPECT_TRUE(ui->chatActive());
  EXPECT_EQ(console.get_input(), "set sens ");
}

TEST_F(UiFixture, PlayerActions) {
  console.execute("bind w move_forward; bind d move_right; bind r ready", true);
  console.execute("ui_menudown 0; ui_condown 0", true);
  ui->frame_input(console);
  press('W', 'w');
  press('D', 'd');
  // move_forward sets bit 0 and move_right sets bit 3, which gives 0b1001; releasing w leaves
  // 0b1000.
  EXPECT_EQ(buttons(), 0b1001);
  release('W', 'w');
  EXPECT_EQ(buttons(), 0b1000);
  tap('R', 'r');
  // ready sets flag 2 and keeps it after the key is released; notready clears it, and kill sets
  // flag 1.
  EXPECT_EQ(flags(), 2);
  console.execute("notready", false);
  EXPECT_EQ(flags(), 0);
  console.execute("kill", true);
  EXPECT_EQ(flags(), 1);
  console.execute("kill", false);

  // Opening the menu releases every button.
  ui->frame_input(console);
  // Escape opens the menu while d is still held; after the next frame_input every button reads 0,
  // and a second Escape closes the menu.
  press(kEscape);
  ui->frame_input(console);
  EXPECT_EQ(buttons(), 0);
  press(kEscape);
  ui->frame_input(console);

  // fire by weapon and mode
  struct Case {
    uint32_t mode;
    const char* line;
    bool pressed;
    uint8_t buttons;
    const char* follow;
  } cases[] = {
      {0, "fire1", true, 1u << 5, "0"}, {0, "fire3", true, (1u << 5) | (1u << 7), "0"},
      {0, "fire1", false, 1u << 7, "0"}, {0, "weapon 2; fire", true, (1u << 7) | (1u << 6), "0"},
      {0, "weapon 4; fire", true, (1u << 7) | (1u << 6), "0"}, {1, "fire", true, (1u << 7) | (1u << 6), "1"},
      {1, "fire2", false, (1u << 7) | (1u << 6), "1"}, {2, "fire1", true, (1u << 7) | (1u << 6), "1"},
  };
  for (const Case& c : cases) {
    ui->set_mode(c.mode);
    console.execute(c.line, c.pressed);
    EXPECT_EQ(buttons(), c.buttons) << c.line;
    EXPECT_EQ(console.variables.get("cl_follow"), c.follow) << c.line;
  }
}

TEST(Visibility, ConsoleAndMenuDownReadAsBooleans) {
  struct Case {
    const char* value;  // null: the variable is absent
    bool down;
  } cases[] = {{nullptr, false}, {"1", true}, {"0", false}, {"yes", true}, {" Off ", false}, {"", false}};
  for (const Case& c : cases) {
    Parameters vars;
    if (c.value) {
      vars.set("ui_condown", c.value);
      vars.set("ui_menudown", c.value);
    }
    EXPECT_EQ(zk::isConsoleDown(vars), c.down) << (c.value ? c.value : "absent");
    EXPECT_EQ(zk::isMenuDown(vars), c.down) << (c.value ? c.value : "absent");
  }
}

TEST(MouseLook, Table) {
  struct Case {
    zk::MouseLookInput in;
    zk::MouseLookResult out;
  } cases[] = {
      {{false, false, false, 1, 0, 1, 0, 60, 27, 27}, {true, true, 108, 0}},
      {{false, true, false, -1, 2, 1, 0, 60, 27, 27}, {true, true, -108, 216}},
      {{true, false, false, 5, 5, 1, 0, 60, 27, 27}, {false, false, 0, 0}},
      {{true, false, true, 5, 5, 1, 0, 60, 27, 27}, {true, false, 0, 0}},
      {{false, false, false, 3, 4, 1, 1, 0, 1, 1}, {true, true, 27, 36}},  // fps 0 counts as 1
      {{false, false, false, -1, 0, 0.3, 0, 60, 1, 1}, {true, true, -2, 0}},  // floor toward minus infinity
  };
  for (const Case& c : cases) {
    const zk::MouseLookResult r = zk::computeMouseLook(c.in);
    EXPECT_EQ(r.grab, c.out.grab);
    EXPECT_EQ(r.apply, c.out.apply);
    EXPECT_EQ(r.yawDelta, c.out.yawDelta);
    EXPECT_EQ(r.pitchDelta, c.out.pitchDelta);
  }
}

TEST_F(UiFixture, MouseMotionClampsAndWraps) {
  {
    auto in = input.lock();
    in->pitch = 16000;
    in->yaw = 65000;
  }
  console.execute("sens_pitch 20000; sens_yaw 1000; sens 0.25", true);
  ui->mouse_motion(console, 0, 0, 1, 1);
  // Pitch clamps at 16383. Yaw wraps at 65536: 65000 plus a 1000 step is 66000, which becomes 464.
  EXPECT_EQ(input.lock()->pitch, 16383);
  EXPECT_EQ(input.lock()->yaw, 464);
  EXPECT_TRUE(app.grab);
  input.lock()->pitch = -16000;
  ui->mouse_motion(console, 0, 0, 0, -1);
  EXPECT_EQ(input.lock()->pitch, -16384);
  console.execute("ui_condown 1", true);
  // With the console down the grab is released and the motion is ignored, so pitch keeps -16384.
  ui->mouse_motion(console, 0, 0, 50, 50);
  EXPECT_FALSE(app.grab);
  EXPECT_EQ(input.lock()->pitch, -16384);
}

TEST_F(UiFixture, WriteCfgRoundTrip) {
  const auto dir = std::filesystem::temp_directory_path() / ("zk_ui_cfg_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "out.cfg").string();
  console.execute("unbindall", true);
  // The "$" is written out as "$$", so exec reads it back as a single "$".
  console.variables.set("myvar", "echo $sens");  // a reference, as sum's help shows
  console.execute("bind \";\" \"echo hi\"", true);
  console.execute("bind w \"move_forward\"", true);
  console.execute("writecfg " + file, true);
  EXPECT_EQ(last(), "Wrote config to '" + file + "'.");
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string cfg = text.str();
  EXPECT_EQ(cfg.rfind("unbindall\n", 0), 0u);
  EXPECT_NE(cfg.find("bind \";\" \"echo hi\"\n"), std::string::npos);
  EXPECT_NE(cfg.find("bind \"w\" \"move_forward\"\n"), std::string::npos);
  EXPECT_NE(cfg.find("set myvar \"echo $$sens\"\n"), std::string::npos);
  EXPECT_NE(cfg.find("set weapon \"0\"\n"), std::string::npos);
  // Byte for byte: binds by ascending code, then every variable in name order.
  std::string want = "unbindall\nbind \";\" \"echo hi\"\nbind \"w\" \"move_forward\"\n";
  for (const auto& [name, entry] : console.variables) {
    std::string value;
    for (char ch : entry.value) value += ch == '$' ? std::string("$$") : std::string(1, ch);
    want += "set " + name + " \"" + value + "\"\n";
  }
  EXPECT_EQ(cfg, want);

  // unbindall in the file removes the newly bound 'a', and exec brings back the saved variable
  // value.
  console.execute("unbindall; set myvar x; bind a fire", true);
  console.execute("exec " + file, true);
  EXPECT_EQ(ui->bindOf(keyCode(";")), "echo hi");
  EXPECT_EQ(ui->bindOf('W'), "move_forward");
  EXPECT_EQ(ui->bindOf('A'), "");
  EXPECT_EQ(console.variables.get("myvar"), "echo $sens");

  // A path inside a directory that does not exist fails to open and prints an error line.
  console.execute("writecfg " + (dir / "missing" / "x.cfg").string(), true);
  EXPECT_EQ(last(), "error: couldn't open '" + (dir / "missing" / "x.cfg").string() + "'.");
  std::filesystem::remove_all(dir);
}

TEST(Overlay, InputWindowAndColours) {
  struct Case {
    size_t len, cursor, first, count, column;
  } cases[] = {{10, 5, 0, 10, 5}, {100, 30, 0, 76, 30}, {100, 50, 12, 76, 38}, {100, 90, 24, 76, 66}, {77, 39, 1, 76, 38}};
  for (const Case& c : cases) {
    const zk::InputWindow w = zk::inputWindow(c.len, c.cursor);
    EXPECT_EQ(w.first, c.first) << c.len << "/" << c.cursor;
    EXPECT_EQ(w.count, c.count);
    EXPECT_EQ(w.cursorColumn, c.column);
  }
  Parameters vars;
  vars.set("vid_textcolor", "0.5");
  vars.set("vid_chatcolor", "0 1 0");
  vars.set("vid_inputcolor", "0.7 0.7 0");
  float rgb[3];
  zk::MyConRenderer::lineColor(vars, false, 0, rgb);
  EXPECT_EQ(rgb[0], 0.5f);
  // A single component "0.5" gives red 0.5 and green 0.
  EXPECT_EQ(rgb[1], 0.0f);
  zk::MyConRenderer::lineColor(vars, false, 1, rgb);
  EXPECT_EQ(rgb[1], 1.0f);
  // Kind 2 reads none of the variables set here and comes out as 1, 0, 1.
  zk::MyConRenderer::lineColor(vars, false, 2, rgb);
  EXPECT_EQ(rgb[0], 1.0f);
  EXPECT_EQ(rgb[1], 0.0f);
  EXPECT_EQ(rgb[2], 1.0f);
  // A true second argument picks vid_inputcolor.
  zk::MyConRenderer::lineColor(vars, true, 1, rgb);
  EXPECT_FLOAT_EQ(rgb[0], 0.7f);
}

}  // namespace
