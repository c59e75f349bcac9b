// The menu's content. Every leaf is a console line.

#include "app/Menu.h"

namespace {

// Adds to the given menu, unlike askCurrent, which adds to whichever submenu was constructed last.
void ask(Menu* m, const std::string& label, const std::string& var) { m->addItem(label, makeSetPrompt(var)); }

// Appends to Menu::current, so every call goes under the submenu made by the most recent
// addSubmenu call.
void addItem(const std::string& label, const std::string& command) { Menu::addItemToCurrent(label, command); }

void askCurrent(const std::string& label, const std::string& var) {
  Menu::addItemToCurrent(label, makeSetPrompt(var));
}

void buildMultiplayer(Menu& root) {
  Menu* mp = root.addSubmenu("multiplayer", "");
  mp->addItem("update server list", "refresh");
  // This submenu starts empty. Selecting it enters it, and the UI then sees kServersCommand and
  // fills it with servers.
  mp->addSubmenu("view server list", kServersCommand);
  mp->addItem("refresh server...", "help refresh; msgmode refresh");
  mp->addItem("connect to server...", "help connect; msgmode connect");
  mp->addItem("reconnect to last server", "reconnect");
  mp->addItem("disconnect", "disconnect");
  // Uses the explicit pointer because the cursor now points at "view server list", not at mp.
  ask(mp, "enter password...", "password");
}

void buildSetup(Menu& root) {
  // setup becomes the cursor, so the cursor-based calls that follow fill setup.
  Menu* setup = root.addSubmenu("setup", "");
  addItem("exec cfg...", "help exec;msgmode exec");
  addItem("write cfg...", "help writecfg;msgmode writecfg");
  askCurrent("change name...", "name");
  askCurrent("change mouse sens...", "sens");
  // Three console lines separated by ';': the product line, then sens_pitch and sens_yaw each run
  // on their own.
  addItem("toggle invert vertical sensitivity", "product sens_pitch -1 $sens_pitch;sens_pitch;sens_yaw");

  // The pointer is kept because each submenu made under controls moves the cursor away from
  // controls.
  Menu* controls = setup->addSubmenu("customize controls", "");
  // The cursor-based adds below fill "movement" until the next addSubmenu call.
  controls->addSubmenu("movement", "");
  addItem("view current binds...", "xvbind move_forward move_back move_left move_right move_jump;ui_condown 1");
  for (const char* c : {"move_forward", "move_back", "move_left", "move_right", "move_jump"})
    addItem(std::string("bind key to ") + c, std::string("xqbind ") + c);

  controls->addSubmenu("weapons", "");
  // An empty command makes this a heading; selecting it executes an empty line.
  addItem("  - fire method #1 - ", "");
  addItem("view current binds...", "xvbind fire1 fire2 fire3;ui_condown 1");
  addItem("bind key to fire1 (rail)", "xqbind fire1");
  addItem("bind key to fire2 (rocket)", "xqbind fire2");
  addItem("bind key to fire3 (lightning)", "xqbind fire3");
  addItem("  - fire method #2 - ", "");
  // The escaped quotes keep "weapon 1" as one argument. xvbind compares each argument with whole
  // bind lines, so "weapon 1" matches a bind stored as that exact text.
  addItem("view current binds...", "xvbind fire \"weapon 1\" \"weapon 2\" \"weapon 3\";ui_condown 1");
  addItem("bind key to fire (selected weapon)", "xqbind fire");
  addItem("bind key to weapon 1 (rail)", "xqbind weapon 1");
  addItem("bind key to weapon 2 (rocket)", "xqbind weapon 2");
  addItem("bind key to weapon 3 (lightning)", "xqbind weapon 3");

  controls->addSubmenu("misc", "");
  addItem("view current binds...", "xvbind scores msgmode ready notready spec play;ui_condown 1");
  for (const char* c : {"scores", "msgmode", "ready", "notready", "spec", "play"})
    addItem(std::string("bind key to ") + c, std::string("xqbind ") + c);

  // A submenu with a single "confirm" entry, so unbindall needs two selections.
  controls->addSubmenu("unbind all keys", "");
  addItem("confirm", "unbindall");

  // Going back through setup adds a sibling of "customize controls" rather than another submenu
  // inside it.
  setup->addSubmenu("player settings", "");
  askCurrent("change body color...", "cl_color_body");
  askCurrent("change eye color...", "cl_color_eye");

  setup->addSubmenu("input settings", "");
  askCurrent("change mouse accel...", "sens_accel");
  askCurrent("change vertical sensitivity factor...", "sens_pitch");
  askCurrent("change horizontal sensitivity factor...", "sens_yaw");

  // The pointer is kept for the same reason as controls: its own submenus move the cursor.
  Menu* more = setup->addSubmenu("more settings", "");
  more->addSubmenu("sound settings", "");
  askCurrent("change sound volume...", "s_volume");
  // "cycle X;X" runs cycle on the variable, then runs the variable name as a second line.
  addItem("toggle whether sound is enabled", "cycle s_enabled;s_enabled");
  addItem("toggle damage notification beeps", "cycle s_hitbeeps;s_hitbeeps");
  addItem("toggle chat notification beeps", "cycle s_chatbeeps;s_chatbeeps");
  addItem("toggle centered local game sounds", "cycle s_localcentered3d;s_localcentered3d");
  askCurrent("change sound distance factor...", "s_distancefactor");
  askCurrent("change sound doppler factor...", "s_dopplerfactor");
  askCurrent("change max sound attenuation distance...", "s_maxdistance");
  askCurrent("change min sound attenuation distance...", "s_mindistance");
  askCurrent("change sound rolloff factor...", "s_rollofffactor");

  more->addSubmenu("net settings", "");
  askCurrent("change error decay factor...", "net_errordecay");
  askCurrent("change client to server input rate...", "net_inputrate");
  askCurrent("change master server address...", "net_master");
  askCurrent("change timeout interval...", "net_timeout");
  askCurrent("change query rate...", "net_queryrate");

  more->addSubmenu("xhair settings", "");
  askCurrent("change crosshair color...", "crosshair_color");
  askCurrent("change crosshair size...", "crosshair_size");
  askCurrent("change crosshair style...", "crosshair_style");
  askCurrent("change crosshair width...", "crosshair_width");

  more->addSubmenu("visual settings", "");
  askCurrent("change fov...", "fov");
  askCurrent("change rail offset...", "cg_railoffset");
  askCurrent("change shaft offset...", "cg_shaftoffset");
  addItem("toggle shaft smoothing", "cycle cg_smoothshaft;cg_smoothshaft");
  addItem("toggle force enemy colors", "cycle cg_forcecolors;cg_forcecolors");
  askCurrent("set forced enemy colors", "cg_enemycolors");

  more->addSubmenu("ui settings", "");
  addItem("toggle scoreboard style", "cycle ui_oldscoreboard;ui_oldscoreboard");
  addItem("toggle condown input", "cycle ui_nocondowninput;ui_nocondowninput");
  addItem("toggle printing from console", "cycle ui_noprint;ui_noprint");
  askCurrent("change big message time...", "ui_bigmsgtime");
  addItem("toggle auto cfg save/load", "cycle ui_autocfg;ui_autocfg");
}

// Each pass of the loop makes a map submenu, then fills it at once through the cursor.
void buildTutorial(Menu& root) {
  Menu* tut = root.addSubmenu("tutorial", "");
  tut->addItem("view general tutorial", "demo tut_general");
  for (int i = 1; i <= 3; ++i) {
    const std::string map = "zkmap" + std::to_string(i);
    tut->addSubmenu(map + " tutorials", "");
    // For i=2 this adds "view zkmap2 overview", which runs "demo tut_strat2".
    addItem("view " + map + " overview", "demo tut_strat" + std::to_string(i));
    addItem("view " + map + " tricks", "demo tut_trix" + std::to_string(i));
  }
}

void buildGame(Menu& root) {
  // No pointer is kept; every entry of "game" goes in through the cursor.
  root.addSubmenu("game", "");
  addItem("join the spectators", "spec");
  addItem("join the players", "play");
  addItem("ready to start", "ready");
  addItem("no longer ready", "notready");
}

void buildVoting(Menu& root) {
  Menu* voting = root.addSubmenu("voting", "");
  voting->addSubmenu("vote map", "");
  // For "classic" this adds the entry "classic" with the command "vote map classic".
  for (const char* m : {"zkmap1", "zkmap2", "zkmap3", "classic"}) addItem(m, std::string("vote map ") + m);
  // msgmode opens the prompt prefilled with "vote map ", so the user types the name.
  addItem("other...", "msgmode vote map");

  voting->addSubmenu("vote mode", "");
  addItem("ffa", "vote mode ffa");
  addItem("1v1", "vote mode 1v1");

  voting->addSubmenu("vote timelimit", "");
  for (const char* v : {"0", "5", "10", "15", "20"}) addItem(v, std::string("vote timelimit ") + v);
  addItem("other...", "msgmode vote timelimit");

  voting->addSubmenu("vote fraglimit", "");
  for (const char* v : {"0", "10", "25", "50", "100"}) addItem(v, std::string("vote fraglimit ") + v);
  addItem("other...", "msgmode vote fraglimit");

  voting->addSubmenu("vote kick", "");
  addItem("view client list", "lp;ui_condown 1");
  addItem("kick client by id...", "msgmode vote kick");

  voting->addSubmenu("more votes", "");
  for (const char* v : {"start_health", "start_armor", "start_rockets", "start_slugs", "start_cells"})
    addItem(std::string("vote ") + v, std::string("msgmode vote ") + v);
}

void buildAdmin(Menu& root) {
  Menu* admin = root.addSubmenu("admin", "");
  addItem("request admin privileges...", "help admin; msgmode admin");
  // A separator entry with no command.
  addItem("--", "");
  addItem("check server bandwidth usage", "rc bandwidth");
  addItem("restart map", "rc maprestart");
  addItem("force match start", "rc readyall");
  addItem("add bot", "rc addbot");
  addItem("remove bot", "rc rembot");
  admin->addSubmenu("change bot difficulty", "");
  addItem("0 (nightmare)", "rc set bot_inacc 0");
  addItem("200 (hard)", "rc set bot_inacc 200");
  addItem("350 (medium)", "rc set bot_inacc 350");
  addItem("500 (easy)", "rc set bot_inacc 500");
  addItem("other...", "msgmode rc set bot_inacc");
}

void buildDemos(Menu& root) {
  root.addSubmenu("demos", "");
  addItem("record demo...", "help record; msgmode record");
  addItem("stop recording", "stop");
  addItem("play demo...", "help demo; msgmode demo");
  askCurrent("change demo playback speed...", "demoscale");
}

void buildCredits(Menu& root) {
  root.addSubmenu("credits", "");
  addItem("--", "");
  addItem("thank you for playing:", "");
  // The credit lines have empty commands, so selecting one runs nothing.
  addItem("zelkor arena, made by its developers", "");
  addItem("2026", "");
  addItem("see readme.txt", "");
}

}  // namespace

void buildMenu(Menu& root) {
  // The root is rebuilt in place as a fresh menu with the title.
  root.clear();
  // clear has already freed the old children; a cursor left inside them climbs back to the root
  // through their destructors.
  root.label = "zelkor arena";
  root.command.clear();
  // With no parent, Iterator::up stops at this menu, and the overlay shows no "return to" line for
  // it.
  root.parent = nullptr;
  root.leaf = false;
  // Nothing here constructs the root, so the cursor is set by hand for the first submenus.
  Menu::current = &root;

  buildMultiplayer(root);
  buildSetup(root);
  buildTutorial(root);
  buildGame(root);
  buildVoting(root);
  buildAdmin(root);
  buildDemos(root);
  buildCredits(root);
  // Added through the root pointer, because the cursor points at "credits" at this point.
  root.addItem("quick help",
               "echo Use uparrow, downarrow, enter, backspace to navigate the menu;"
               "echo Use escape to toggle the menu, and ~ (tilde) to toggle the console.");
  root.addItem("quit", "quit");
  // Leaves the cursor on the root, undoing the moves made by the last addSubmenu calls.
  Menu::current = &root;
}
