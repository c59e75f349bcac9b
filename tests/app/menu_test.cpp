/*
 * Checks the menu tree from several sides. The whole tree that `buildMenu` makes is dumped as text
 * and compared with an outline written out here. `Menu::Iterator` is checked for wrapping,
 * entering and leaving submenus, and its constructor errors. `fillServerMenu` is checked for
 * splitting servers into pages and for its effect on the static `Menu::current` builder cursor.
 * The cursor is also followed while two trees are destroyed in either order. The column layout of
 * `serverLabel` and the prompt from `makeSetPrompt` are checked last.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/Menu.h"

namespace {

// One line per node: two spaces per level, label, then " => command" when
// there is one, and " (menu)" for submenus.
void dump(const Menu& m, int depth, std::string& out) {
  // Walks the tree depth first, each node before its children, which is the order the expected
  // outline must be written in. Every child's `parent` must point back at `m`, so a tree with the
  // right labels but broken back links still fails.
  for (const Menu* c : m.children) {
    out += std::string(2 * depth, ' ') + "[" + c->label + "]";
    if (!c->command.empty()) out += " => " + c->command;
    // `leaf` false marks a submenu even when it has a command of its own, as "view server list"
    // does with "*servers".
    if (!c->leaf) out += " (menu)";
    out += "\n";
    EXPECT_EQ(c->parent, &m) << c->label;
    dump(*c, depth + 1, out);
  }
}

// The command expected for a setting prompt; ask("fov") gives "echo Change setting 'fov' to?
// (current value: $fov); msgmode set fov". SetPrompt checks that makeSetPrompt builds the same
// form.
std::string ask(const std::string& v) {
  return "echo Change setting '" + v + "' to? (current value: $" + v + "); msgmode set " + v;
}

TEST(MenuContent, WholeTreeAsWritten) {
  // The label passed here is empty, so the "zelkor arena" checked below can only come from
  // buildMenu.
  Menu root("", "", nullptr, false);
  buildMenu(root);
  EXPECT_EQ(root.label, "zelkor arena");
  // Ten top-level entries, from multiplayer through quit, which is also the count of depth-0 lines
  // in the outline below.
  EXPECT_EQ(root.children.size(), 10u);
  std::string got;
  dump(root, 0, got);

  std::string want;
  // L appends a line in exactly the format dump writes, and M is L with the submenu mark. The
  // calls must follow the tree's depth-first order, because the two strings are compared whole.
  auto L = [&](int d, const std::string& label, const std::string& cmd = "", bool menu = false) {
    want += std::string(2 * d, ' ') + "[" + label + "]";
    if (!cmd.empty()) want += " => " + cmd;
    if (menu) want += " (menu)";
    want += "\n";
  };
  auto M = [&](int d, const std::string& label, const std::string& cmd = "") { L(d, label, cmd, true); };
  M(0, "multiplayer");
  L(1, "update server list", "refresh");
  // No depth-2 lines follow, so the built tree has this submenu empty.
  M(1, "view server list", "*servers");
  L(1, "refresh server...", "help refresh; msgmode refresh");
  L(1, "connect to server...", "help connect; msgmode connect");
  L(1, "reconnect to last server", "reconnect");
  L(1, "disconnect", "disconnect");
  L(1, "enter password...", ask("password"));
  M(0, "setup");
  L(1, "exec cfg...", "help exec;msgmode exec");
  L(1, "write cfg...", "help writecfg;msgmode writecfg");
  L(1, "change name...", ask("name"));
  L(1, "change mouse sens...", ask("sens"));
  L(1, "toggle invert vertical sensitivity", "product sens_pitch -1 $sens_pitch;sens_pitch;sens_yaw");
  M(1, "customize controls");
  M(2, "movement");
  L(3, "view current binds...", "xvbind move_forward move_back move_left move_right move_jump;ui_condown 1");
  L(3, "bind key to move_forward", "xqbind move_forward");
  L(3, "bind key to move_back", "xqbind move_back");
  L(3, "bind key to move_left", "xqbind move_left");
  L(3, "bind key to move_right", "xqbind move_right");
  L(3, "bind key to move_jump", "xqbind move_jump");
  M(2, "weapons");
  // An entry with a label and no command, written as a plain heading line with no " => ".
  L(3, "  - fire method #1 - ");
  L(3, "view current binds...", "xvbind fire1 fire2 fire3;ui_condown 1");
  L(3, "bind key to fire1 (rail)", "xqbind fire1");
  L(3, "bind key to fire2 (rocket)", "xqbind fire2");
  L(3, "bind key to fire3 (lightning)", "xqbind fire3");
  L(3, "  - fire method #2 - ");
  L(3, "view current binds...", "xvbind fire \"weapon 1\" \"weapon 2\" \"weapon 3\";ui_condown 1");
  L(3, "bind key to fire (selected weapon)", "xqbind fire");
  L(3, "bind key to weapon 1 (rail)", "xqbind weapon 1");
  L(3, "bind key to weapon 2 (rocket)", "xqbind weapon 2");
  L(3, "bind key to weapon 3 (lightning)", "xqbind weapon 3");
  M(2, "misc");
  L(3, "view current binds...", "xvbind scores msgmode ready notready spec play;ui_condown 1");
  L(3, "bind key to scores", "xqbind scores");
  L(3, "bind key to msgmode", "xqbind msgmode");
  L(3, "bind key to ready", "xqbind ready");
  L(3, "bind key to notready", "xqbind notready");
  L(3, "bind key to spec", "xqbind spec");
  L(3, "bind key to play", "xqbind play");
  M(2, "unbind all keys");
  L(3, "confirm", "unbindall");
  M(1, "player settings");
  L(2, "change body color...", ask("cl_color_body"));
  L(2, "change eye color...", ask("cl_color_eye"));
  M(1, "input settings");
  L(2, "change mouse accel...", ask("sens_accel"));
  L(2, "change vertical sensitivity factor...", ask("sens_pitch"));
  L(2, "change horizontal sensitivity factor...", ask("sens_yaw"));
  M(1, "more settings");
  M(2, "sound settings");
  L(3, "change sound volume...", ask("s_volume"));
  L(3, "toggle whether sound is enabled", "cycle s_enabled;s_enabled");
  L(3, "toggle damage notification beeps", "cycle s_hitbeeps;s_hitbeeps");
  L(3, "toggle chat notification beeps", "cycle s_chatbeeps;s_chatbeeps");
  L(3, "toggle centered local game sounds", "cycle s_localcentered3d;s_localcentered3d");
  L(3, "change sound distance factor...", ask("s_distancefactor"));
  L(3, "change sound doppler factor...", ask("s_dopplerfactor"));
  L(3, "change max sound attenuation distance...", ask("s_maxdistance"));
  L(3, "change min sound attenuation distance...", ask("s_mindistance"));
  L(3, "change sound rolloff factor...", ask("s_rollofffactor"));
  M(2, "net settings");
  L(3, "change error decay factor...", ask("net_errordecay"));
  L(3, "change client to server input rate...", ask("net_inputrate"));
  L(3, "change master server address...", ask("net_master"));
  L(3, "change timeout interval...", ask("net_timeout"));
  L(3, "change query rate...", ask("net_queryrate"));
  M(2, "xhair settings");
  L(3, "change crosshair color...", ask("crosshair_color"));
  L(3, "change crosshair size...", ask("crosshair_size"));
  L(3, "change crosshair style...", ask("crosshair_style"));
  L(3, "change crosshair width...", ask("crosshair_width"));
  M(2, "visual settings");
  L(3, "change fov...", ask("fov"));
  L(3, "change rail offset...", ask("cg_railoffset"));
  L(3, "change shaft offset...", ask("cg_shaftoffset"));
  L(3, "toggle shaft smoothing", "cycle cg_smoothshaft;cg_smoothshaft");
  L(3, "toggle force enemy colors", "cycle cg_forcecolors;cg_forcecolors");
  L(3, "set forced enemy colors", ask("cg_enemycolors"));
  M(2, "ui settings");
  L(3, "toggle scoreboard style", "cycle ui_oldscoreboard;ui_oldscoreboard");
  L(3, "toggle condown input", "cycle ui_nocondowninput;ui_nocondowninput");
  L(3, "toggle printing from console", "cycle ui_noprint;ui_noprint");
  L(3, "change big message time...", ask("ui_bigmsgtime"));
  L(3, "toggle auto cfg save/load", "cycle ui_autocfg;ui_autocfg");
  M(0, "tutorial");
  L(1, "view general tutorial", "demo tut_general");
  // Expands to three submenus, zkmap1 to zkmap3, each with an overview demo and a tricks demo.
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    M(1, "zkmap" + n + " tutorials");
    L(2, "view zkmap" + n + " overview", "demo tut_strat" + n);
    L(2, "view zkmap" + n + " tricks", "demo tut_trix" + n);
  }
  M(0, "game");
  L(1, "join the spectators", "spec");
  L(1, "join the players", "play");
  L(1, "ready to start", "ready");
  L(1, "no longer ready", "notready");
  M(0, "voting");
  M(1, "vote map");
  L(2, "zkmap1", "vote map zkmap1");
  L(2, "zkmap2", "vote map zkmap2");
  L(2, "zkmap3", "vote map zkmap3");
  L(2, "classic", "vote map classic");
  L(2, "other...", "msgmode vote map");
  M(1, "vote mode");
  L(2, "ffa", "vote mode ffa");
  L(2, "1v1", "vote mode 1v1");
  M(1, "vote timelimit");
  // Five fixed values, then a free-entry item; the fraglimit loop below works the same way.
  for (const char* v : {"0", "5", "10", "15", "20"}) L(2, v, std::string("vote timelimit ") + v);
  L(2, "other...", "msgmode vote timelimit");
  M(1, "vote fraglimit");
  for (const char* v : {"0", "10", "25", "50", "100"}) L(2, v, std::string("vote fraglimit ") + v);
  L(2, "other...", "msgmode vote fraglimit");
  M(1, "vote kick");
  L(2, "view client list", "lp;ui_condown 1");
  L(2, "kick client by id...", "msgmode vote kick");
  M(1, "more votes");
  L(2, "vote start_health", "msgmode vote start_health");
  L(2, "vote start_armor", "msgmode vote start_armor");
  L(2, "vote start_rockets", "msgmode vote start_rockets");
  L(2, "vote start_slugs", "msgmode vote start_slugs");
  L(2, "vote start_cells", "msgmode vote start_cells");
  M(0, "admin");
  L(1, "request admin privileges...", "help admin; msgmode admin");
  L(1, "--");
  L(1, "check server bandwidth usage", "rc bandwidth");
  L(1, "restart map", "rc maprestart");
  L(1, "force match start", "rc readyall");
  L(1, "add bot", "rc addbot");
  L(1, "remove bot", "rc rembot");
  M(1, "change bot difficulty");
  L(2, "0 (nightmare)", "rc set bot_inacc 0");
  L(2, "200 (hard)", "rc set bot_inacc 200");
  L(2, "350 (medium)", "rc set bot_inacc 350");
  L(2, "500 (easy)", "rc set bot_inacc 500");
  L(2, "other...", "msgmode rc set bot_inacc");
  M(0, "demos");
  L(1, "record demo...", "help record; msgmode record");
  L(1, "stop recording", "stop");
  L(1, "play demo...", "help demo; msgmode demo");
  L(1, "change demo playback speed...", ask("demoscale"));
  M(0, "credits");
  L(1, "--");
  L(1, "thank you for playing:");
  // Index 7 is credits: multiplayer 0, setup 1, tutorial 2, game 3, voting 4, admin 5, demos 6.
  // Entries 2 to 4 take their labels from the tree itself. The test fixes only that there are
  // three of them and that they have no command, not what they say.
  const Menu* credits = root.children[7];
  ASSERT_EQ(credits->children.size(), 5u);
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_TRUE(credits->children[i]->command.empty());
    L(1, credits->children[i]->label);
  }
  // The two adjacent literals join into one command that runs two echo statements.
  L(0, "quick help",
    "echo Use uparrow, downarrow, enter, backspace to navigate the menu;"
    "echo Use escape to toggle the menu, and ~ (tilde) to toggle the console.");
  L(0, "quit", "quit");
  EXPECT_EQ(got, want);
}

TEST(MenuIterator, Navigation) {
  Menu root("root", "", nullptr, false);
  // Root gets e0 to e3 at indexes 0 to 3 and the submenu at index 4, where the iterator starts.
  for (int i = 0; i < 4; ++i) root.addItem("e" + std::to_string(i), "");
  Menu* sub = root.addSubmenu("sub", "subcmd");
  sub->addItem("x", "echo x");
  Menu::Iterator it(&root, 4);
  // Moving past the last index, 4, wraps round to 0.
  it.next();
  EXPECT_EQ(it.index, 0u);
  // And moving back from 0 wraps to the last index.
  it.prev();
  EXPECT_EQ(it.index, 4u);
  std::string cmd;
  // Selecting a submenu hands out its own command and enters it at its first entry.
  it.select(cmd);
  EXPECT_EQ(cmd, "subcmd");
  EXPECT_EQ(it.menu, sub);
  EXPECT_EQ(it.index, 0u);
  it.select(cmd);
  EXPECT_EQ(cmd, "echo x");
  EXPECT_EQ(it.menu, sub);  // a leaf is not entered
  it.up();
  EXPECT_EQ(it.menu, &root);
  // Going up lands on the submenu's entry in its parent, not on index 0.
  EXPECT_EQ(it.index, 4u);  // the submenu's own entry
  // At the root, up leaves the position as it is.
  it.up();
  EXPECT_EQ(it.menu, &root);
  EXPECT_EQ(it.label(2), "e2");

  struct Case {
    Menu* menu;
    size_t index;
    const char* what;
  } cases[] = {{nullptr, 0, "Menu::Iterator constructor: menu is null"},
               {&root, 5, "Menu::Iterator constructor: invalid index"}};
  for (const Case& c : cases) {
    try {
      Menu::Iterator bad(c.menu, c.index);
      ADD_FAILURE() << c.what;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.what);
    }
  }
}

// Server i is named srv<i> and has host 127.0.0.<i>:15050, so pages can tell entries apart by the
// last octet alone.
std::vector<Parameters> servers(int n) {
  std::vector<Parameters> v;
  for (int i = 1; i <= n; ++i) {
    Parameters p;
    p.set("name", "srv" + std::to_string(i));
    p.set("hostname", "127.0.0." + std::to_string(i) + ":15050");
    v.push_back(p);
  }
  return v;
}

// Labels of a page: entries, with the next page's entries in brackets.
std::string pages(const Menu& m) {
  // Encodes a page compactly: a submenu as label[its entries], the localhost entry as L, and any
  // other entry as its last octet, each followed by a comma.
  std::string s;
  for (const Menu* c : m.children) {
    if (!c->leaf) {
      s += c->label + "[" + pages(*c) + "]";
    } else if (c->label == "localhost") {
      EXPECT_EQ(c->command, "connect localhost");
      s += "L";
    } else {
      const std::string& cmd = c->command;  // "connect 127.0.0.N:15050"
      const size_t dot = cmd.rfind('.');
      s += cmd.substr(dot + 1, cmd.find(':') - dot - 1);
    }
    s += ",";
  }
  return s;
}

TEST(MenuServers, PagesOfEight) {
  struct Case {
    int n;
    const char* want;
  } cases[] = {
      {0, "L,"},
      {8, "L,1,2,3,4,5,6,7,8,"},
      {9, "L,1,2,3,4,5,6,7,8,more servers[9,],"},
      {17, "L,1,2,3,4,5,6,7,8,more servers[9,10,11,12,13,14,15,16,more servers[17,],],"},
  };
  Menu root("root", "", nullptr, false);
  Menu* list = root.addSubmenu("view server list", kServersCommand);
  // Each case refills the same list, so a later case passes only if fillServerMenu replaces the
  // earlier entries instead of adding to them. After every fill the builder cursor is left on the
  // list.
  for (const Case& c : cases) {
    fillServerMenu(*list, servers(c.n));
    EXPECT_EQ(pages(*list), c.want) << c.n;
    EXPECT_EQ(Menu::current, list);
  }
  // An iterator inside the list stays usable across a refill.
  Menu::Iterator it(&root, 0);
  std::string cmd;
  // Selecting index 0 of the root enters the server list and hands back its command.
  it.select(cmd);
  EXPECT_EQ(cmd, kServersCommand);
  fillServerMenu(*it.menu, servers(3));
  // The refill happens while the iterator is inside the list, and its label and select calls still
  // work on the new entries: index 1 is srv1.
  EXPECT_EQ(it.label(0), "localhost");
  it.next();
  it.select(cmd);
  EXPECT_EQ(cmd, "connect 127.0.0.1:15050");
}

// Several trees in one process (tests, tools, fuzz targets): destroying
// them in either order never leaves the builder cursor on a freed node.
TEST(MenuTree, TwoTreesFreeInEitherOrder) {
  // Menu::current is one cursor shared by every tree. Adding a submenu moves the cursor into it,
  // while addItem does not move it.
  for (const bool aFirst : {true, false}) {
    auto a = std::make_unique<Menu>("A", "", nullptr, false);
    a->addSubmenu("a sub", "")->addItem("a sub entry", "");
    auto b = std::make_unique<Menu>("B", "", nullptr, false);
    b->addSubmenu("b sub", "")->addSubmenu("b deep", "");
    a->addItem("a entry", "");
    // The cursor is still where building B left it, even though an item was added to A after that.
    EXPECT_EQ(Menu::current->label, "b deep");
    if (aFirst) {
      // Freeing A, which holds no part of the cursor's position, leaves the cursor alone.
      a.reset();
      EXPECT_EQ(Menu::current->label, "b deep");
      b->clear();  // the cursor was inside the cleared branch
      EXPECT_EQ(Menu::current, b.get());
      // addItemToCurrent appends to whatever the cursor holds, which is now b itself.
      Menu::addItemToCurrent("b entry", "");
      EXPECT_EQ(b->children.size(), 1u);
      b.reset();
    } else {
      // Destroying the tree that holds the cursor resets it to null.
      b.reset();  // the cursor was in B
      EXPECT_EQ(Menu::current, nullptr);
      a.reset();
    }
    EXPECT_EQ(Menu::current, nullptr) << aFirst;
  }
}

TEST(MenuServers, LabelFormat) {
  Parameters p;
  p.set("name", "abcdefghijklmnop");
  p.set("ping", "42ms");
  p.set("map", "zkmap1");
  p.set("players", "3");
  p.set("maxplayers", "8");
  p.set("hostname", "127.0.0.1:15050");
  // The name is cut to its first ten characters and the fields are laid out in fixed-width
  // columns.
  EXPECT_EQ(serverLabel(p), "abcdefghij 42ms  zkmap1 3/8 127.0.0.1:15050       ");
  Parameters q;
  q.set("name", "abc");
  // A short name is right-aligned in its ten columns. Missing ping and player fields show as 0ms
  // and 0/0.
  EXPECT_EQ(serverLabel(q), "       abc  0ms         0/0                       ");
  Parameters huge;
  huge.set("map", std::string(1000, 'm'));
  // An oversized field does not make the label grow without limit: the result is capped at 255
  // characters.
  EXPECT_EQ(serverLabel(huge).size(), 255u);
}

TEST(MenuContent, SetPrompt) {
  EXPECT_EQ(makeSetPrompt("sens"), "echo Change setting 'sens' to? (current value: $sens); msgmode set sens");
}

}  // namespace
