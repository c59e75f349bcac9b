/*
 * Turns keyboard and mouse events into console commands, bits in the shared player input, or menu
 * moves, and draws the console and menu overlay with OpenGL. The constructor registers
 * bind-related commands, the player actions, which write button and flag bits into the
 * lock-guarded GameInput, and UI variables whose triggers only raise toggle flags. key_event sends
 * each key to the first matching handler in a fixed order: pending bind query, chat, console key,
 * escape, F1, open console, key binds, menu. frame_input must run each frame to act on those
 * toggle flags. draw_overlay pushes a pixel-space projection, draws the console or recent lines,
 * then the menu, and pops both matrices.
 */
#include "app/UI.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glut.h>

#include <cmath>
#include <iostream>
#include <sstream>

#include "app/ConsoleRead.h"
#include "core/ConsoleStd.h"
#include "core/RegularFile.h"
#include "editor/EditableWorld.h"
#include "gfx/TextStyle.h"

namespace zk {

namespace {

// Parses a leading floating-point number; an absent or unparsable value reads as 0.
double readNumber(const Parameters& vars, const std::string& name) {
  std::istringstream in(vars.get(name));
  double v = 0.0;
  if (!(in >> v)) return 0.0;
  return v;
}

void printLine(Console& console, const std::string& text) { *console.get_stream() << text << std::endl; }

// Values written into a script come back unchanged through "$" expansion.
std::string escapeDollars(const std::string& s) {
  // Example: "a$b" becomes "a$$b".
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    out += c;
    if (c == '$') out += '$';
  }
  return out;
}

constexpr int kEscape = 27;
constexpr int kF1 = 144;

}  // namespace

bool isConsoleDown(const Parameters& vars) { return readBool(vars, "ui_condown"); }
bool isMenuDown(const Parameters& vars) { return readBool(vars, "ui_menudown"); }

// Passes the code through its key name and back, the same way key_event works out the code it uses
// to look up binds.
int UI::canonical(int code) { return keyCode(keyName(code)); }

// The menu must already have at least one entry, because the Iterator built from it at index 0
// throws otherwise. `world` must outlive this object, because bind_client_actions keeps a pointer
// to it.
UI::UI(GlApp& app, Console& console, std::unique_ptr<Menu> menu, const std::vector<Parameters>& servers,
       Guarded<zk::GameInput>& input, bool fullscreen, std::optional<zk::EditableWorld>& world)
    : m_app(app),
      m_menu(std::move(menu)),
      m_menuPos(m_menu.get(), 0),
      m_servers(servers),
      m_overlayClock(0),
      m_input(input) {
  add_commands(console);
  bind_client_actions(console, world);
  add_variables(console, fullscreen);
}

void UI::add_commands(Console& console) {
  console.add_command(
      "bind",
      {"Usage: bind [key] <command> <argument>*", "Examine or change a key-command assignment.",
       "To view a list of valid keys, type lk."},
      [this](Console& con, const std::vector<std::string>& args, bool pressed) {
        // Commands get both press and release; acting only on the press keeps a key bound to this
        // from running it twice.
        if (!pressed) return;
        if (args.size() < 2) {
          con.execute("help bind", true);
          return;
        }
        const int code = keyCode(args[1]);
        // keyCode gives 0 for a name it doesn't know, and that counts as an invalid key.
        if (code == 0) {
          printLine(con, "Invalid key \"" + args[1] + "\"");
          return;
        }
        if (args.size() == 2) {
          printLine(con, "\"" + keyName(code) + "\" -> \"" + m_binds[static_cast<size_t>(code)] + "\"");
          return;
        }
        // The remaining words are joined by single spaces: "bind a say hi there" stores "say hi
        // there" under key a.
        m_binds[static_cast<size_t>(code)] = joinFrom(args, 2);
      });
  console.add_command("xqbind", {"xqbind [command].Query for a key to bind to a console command."},
                      [this](Console& con, const std::vector<std::string>& args, bool pressed) {
                        if (!pressed) return;
                        if (args.size() < 2) {
                          con.execute("help xqbind", true);
                          return;
                        }
                        m_bindQueryCommand = joinFrom(args, 1);
                        // This arms a one-shot capture: the next key press in key_event binds that
                        // key and clears the flag.
                        m_bindQueryPending = true;
                        printLine(con, "Press a key to bind to \"" + m_bindQueryCommand + "\".");
                      });
  console.add_command("xvbind", {"xvbind [key]+.Display Query for a key to bind to a console command."},
                      [this](Console& con, const std::vector<std::string>& args, bool pressed) {
                        if (!pressed) return;
                        if (args.size() < 2) {
                          con.execute("help xvbind", true);
                          return;
                        }
                        for (size_t i = 1; i < args.size(); ++i) {
                          std::string key;
                          // Finds the first key whose whole bind line equals the argument; with no
                          // match, an empty key name is printed.
                          for (int code = 0; code < keyCount; ++code) {
                            if (m_binds[static_cast<size_t>(code)] == args[i]) {
                              key = keyName(code);
                              break;
                            }
                          }
                          printLine(con, "\"" + args[i] + "\" <- \"" + key + "\"");
                        }
                      });
  console.add_command("msgmode", {"Usage: msgmode [prefix]?", "Display the chat prompt (default prefix is 'say'."},
                      [this](Console& con, const std::vector<std::string>& args, bool pressed) {
                        if (!pressed) return;
                        m_chatActive = true;
                        // With no argument the prefix is "say "; "msgmode vote map" gives "vote
                        // map ". m_chatActive makes key_event send keys to the input line.
                        con.set_input(args.size() < 2 ? std::string("say ") : joinFrom(args, 1) + " ");
                      });
  console.add_command("unbindall", {"Usage: unbindall", "Unbinds all keys"},
                      [this](Console&, const std::vector<std::string>&, bool pressed) {
                        if (!pressed) return;
                        for (auto& b : m_binds) b.clear();
                      });
  console.add_command("writecfg",
                      {"Usage: writecfg [cfgfile]", "Writes a config with your binds and settings to cfgfile."},
                      [this](Console& con, const std::vector<std::string>& args, bool pressed) {
                        if (!pressed) return;
                        if (args.size() < 2) {
                          con.execute("help writecfg", true);
                          return;
                        }
                        writecfg(con, args[1]);
                      });
}

void UI::writecfg(Console& console, const std::string& file) {
  RegularOutFile out(file);
  if (!out) {
    printLine(console, "error: couldn't open '" + file + "'.");
    return;
  }
  // Key names are quoted so that ";" and other separators bind as keys; "$"
  // is doubled so that variable references come back as written.
  out << "unbindall\n";
  // The unbindall written first makes loading this file replace the current binds instead of
  // adding to them. Only non-empty slots are written.
  for (int code = 0; code < keyCount; ++code) {
    const std::string& b = m_binds[static_cast<size_t>(code)];
    if (!b.empty()) out << "bind \"" << keyName(code) << "\" \"" << escapeDollars(b) << "\"\n";
  }
  // Every console variable is saved, including ones registered outside this class; names are
  // written unquoted.
  for (const auto& [name, entry] : console.variables)
    out << "set " << name << " \"" << escapeDollars(entry.value) << "\"\n";
  out.close();
  // Checked after close, so a failure to flush is reported as well as a failure to open.
  if (!out) {
    printLine(console, "error: couldn't write '" + file + "'.");
    return;
  }
  printLine(console, "Wrote config to '" + file + "'.");
}

void UI::add_variables(Console& console, bool fullscreen) {
  Parameters& vars = console.variables;
  // m_triggers owns each LambdaTrigger, so the raw pointer handed to the variables stays valid as
  // long as the UI lives.
  auto trigger = [this](LambdaTrigger::Function f) {
    m_triggers.push_back(std::make_unique<LambdaTrigger>(std::move(f)));
    return m_triggers.back().get();
  };
  vars.init("ui_autocfg", true);
  vars.init("ui_condown", false,
            trigger([this](const std::string&, const std::string&, std::string&) { m_consoleToggled = true; }));
  vars.init("ui_menudown", false,
            trigger([this](const std::string&, const std::string&, std::string&) { m_menuToggled = true; }));
  vars.init("ui_nocondowninput", false);
  vars.init("ui_noprint", false);
  vars.init("hud_menu", " -24 -1 0.04 0.04 1 1 1 1 0 1");
  vars.init("vid_chatcolor", "0 1 0");
  vars.init("vid_inputcolor", "0.7 0.7 0");
  vars.init("vid_textcolor", "0.8 0.8 0.8");
  vars.init("vid_promptcolor", "1 1 0");
  vars.init("ui_f1console", false);
  vars.init("vid_fullscreen", fullscreen,
            trigger([this](const std::string&, const std::string&, std::string& value) {
              // Unlike the toggles, this trigger applies the new value at once.
              m_app.setFullscreen(parseBool(value));
            }));
  vars.init("sens", "1");
  vars.init("sens_accel", "0");
  vars.init("sens_pitch", "27");
  vars.init("sens_yaw", "27");
  // Read by `fire`; registered so that "weapon 1" binds work as documented.
  vars.init("weapon", "0");
}

void UI::key_event(Console& console, int code, uint8_t character, int x, bool down) {
  if (down && readBool(console.variables, "debugkeys")) {
    printLine(console, "keypress: " + std::to_string(code));
    std::cerr << "keypress: " << code << ":" << keyName(code) << "\n";
  }
  const std::string name = keyName(code);
  // c is the code used for bind slots and menu keys; name is the key name written by bind queries.
  const int c = keyCode(name);

  if (m_bindQueryPending && down) {
    m_bindQueryPending = false;
    // Quoted and with "$" doubled, so that the command is bound as it was
    // given: its ";" and "$" act when the key runs it, not now.
    console.execute("bind \"" + name + "\" \"" + escapeDollars(m_bindQueryCommand) + "\"", true);
    // The second bind call has only the key name, so it prints the binding just stored.
    console.execute("bind \"" + name + "\"", true);
    return;
  }
  if (m_chatActive) {
    console.key_input(c, character, x, down);
    // Chat mode ends once the input line is empty, for example after it is submitted or erased.
    if (console.get_input().empty()) m_chatActive = false;
    return;
  }
  if (isConsoleKey(code, character, x)) {
    // A release of the console key is swallowed too, so it never reaches a bind.
    if (down) console.execute("cycle ui_condown", true);
    return;
  }
  if (c == kEscape) {
    if (down) console.execute("cycle ui_menudown", true);
    return;
  }
  if (down && c == kF1 && readBool(console.variables, "ui_f1console")) {
    console.execute("cycle ui_condown", true);
    return;
  }
  if (isConsoleDown(console.variables)) {
    console.key_input(c, character, x, down);
    return;
  }
  if (!isMenuDown(console.variables)) {
    const std::string line = m_binds[static_cast<size_t>(c)];  // a bind may rebind its own key
    // The release also runs the line, with down false, so held actions such as move_forward can
    // stop.
    if (!line.empty()) console.execute(line, down);
    return;
  }
  // Menu keys act on the press only.
  if (down) menuKey(console, c);
}

void UI::menuKey(Console& console, int c) {
  switch (c) {
    // Next entry: J, N, 133. Previous entry: K, P, 132. Up: backspace (8), B, H. Select: newline
    // (10), F, L.
    case 'J': case 'N': case 133:
      m_menuPos.next();
      return;
    case 'K': case 'P': case 132:
      m_menuPos.prev();
      return;
    case 8: case 'B': case 'H':
      m_menuPos.up();
      return;
    case 10: case 'F': case 'L': {
      std::string command;
      m_menuPos.select(command);
      // select has already entered the submenu, so m_menuPos.menu is the server page that gets
      // refilled here.
      if (command == kServersCommand) {
        fillServerMenu(*m_menuPos.menu, m_servers);
        // The refill replaces the children. fillServerMenu always adds "localhost", so index 0 is
        // valid.
        m_menuPos.index = 0;
        return;
      }
      console.execute(command, true);
      return;
    }
    default:
      return;
  }
}

// ---- player actions ------------------------------------------------------

void UI::setButton(int bit, bool on) {
  auto in = m_input.lock();
  const auto mask = static_cast<uint8_t>(1u << bit);
  // The lock is held for the whole statement. Example: bit 5 gives mask 0x20, which is set or
  // cleared without touching the other bits.
  in->buttons = static_cast<uint8_t>(on ? (in->buttons | mask) : (in->buttons & ~mask));
}

void UI::setFlag(int bit, bool on) {
  auto in = m_input.lock();
  const auto mask = static_cast<uint8_t>(1u << bit);
  in->flags = static_cast<uint8_t>(on ? (in->flags | mask) : (in->flags & ~mask));
}

void UI::fire(Console& console, int weapon, bool pressed) {
  // Mode 0 sets buttons 5 to 7 for weapons 1 to 3, mode 1 adds one to cl_follow on each press, and
  // mode 2 passes a 0-based weapon index to the editor.
  switch (m_mode) {
    case 0:
      // Weapon 0, meaning no valid selection, does nothing in this mode.
      if (weapon >= 1 && weapon <= 3) setButton(4 + weapon, pressed);
      return;
    case 1:
      if (pressed) {
        // readInt gives 0 for an absent variable, so the first press sets cl_follow to 1.
        const long long next = readInt(console.variables, "cl_follow") + 1;
        console.variables.set("cl_follow", next);
      }
      return;
    case 2:
      // m_world is set in bind_client_actions; nothing happens while the world optional is empty.
      if (weapon >= 1 && weapon <= 3 && m_world && m_world->has_value())
        (*m_world)->editor()->input(static_cast<uint16_t>(weapon - 1), pressed);
      return;
    default:
      return;
  }
}

void UI::bind_client_actions(Console& console, std::optional<zk::EditableWorld>& world) {
  m_world = &world;
  struct Move {
    const char* name;
    const char* help;
    int bit;
  };
  // Movement uses bits 0 to 4 and fire uses 4+weapon, bits 5 to 7, so the two never overlap.
  static const Move moves[] = {{"move_forward", "Move forward.", 0},
                               {"move_back", "Move back.", 1},
                               {"move_left", "Move left.", 2},
                               {"move_right", "Move right.", 3},
                               {"move_jump", "Jump.", 4}};
  for (const Move& m : moves) {
    // Copied into the lambda, so each command keeps its own bit.
    const int bit = m.bit;
    console.add_command(m.name, {std::string("Usage: ") + m.name, m.help},
                        [this, bit](Console&, const std::vector<std::string>&, bool pressed) { setButton(bit, pressed); });
  }
  console.add_command("ready", {"Usage: ready", "Inform the server that you're ready to begin a match."},
                      [this](Console&, const std::vector<std::string>&, bool) { setFlag(1, true); });
  console.add_command("notready",
                      {"Usage: notready", "Inform the server that you're no longer ready to begin a match."},
                      [this](Console&, const std::vector<std::string>&, bool) { setFlag(1, false); });
  console.add_command("kill", {"Usage: kill", "Causes your player to suicide."},
                      [this](Console&, const std::vector<std::string>&, bool pressed) { setFlag(0, pressed); });
  console.add_command("fire",
                      {"Fire the currently selected weapon, which is determined by", "weapon.", "Example:",
                       "bind mouse1 fire", "bind 1 weapon 1 // rail", "bind 2 weapon 2 // rocket",
                       "bind 3 weapon 3 // shaft"},
                      [this](Console& con, const std::vector<std::string>&, bool pressed) {
                        const long long w = readInt(con.variables, "weapon");
                        // A weapon variable outside 1 to 3 becomes 0: nothing happens in modes 0
                        // and 2, but mode 1 still advances cl_follow.
                        fire(con, (w >= 1 && w <= 3) ? static_cast<int>(w) : 0, pressed);
                      });
  static const char* fireHelp[] = {"Fire the railgun.", "Fire the rocket launcher.", "Fire the lightning gun."};
  for (int n = 1; n <= 3; ++n) {
    const std::string name = "fire" + std::to_string(n);
    console.add_command(name, {"Usage: " + name, fireHelp[n - 1]},
                        [this, n](Console& con, const std::vector<std::string>&, bool pressed) { fire(con, n, pressed); });
  }
}

void UI::frame_input(Console& console) {
  // Each flag raised by a trigger is handled once and then cleared. Zeroing the buttons stops
  // movement keys from staying held after input moves to the menu or console.
  if (m_consoleToggled) {
    m_consoleToggled = false;
    console.reset_scroll();
    if (isMenuDown(console.variables) || readBool(console.variables, "ui_nocondowninput"))
      m_input.lock()->buttons = 0;
  }
  if (m_menuToggled) {
    m_menuToggled = false;
    m_input.lock()->buttons = 0;
  }
}

MouseLookResult computeMouseLook(const MouseLookInput& in) {
  // While the console is down there is no view change; the grab follows fullscreen.
  if (in.consoleDown) return {in.fullscreen, false, 0, 0};
  const double dx = in.dx, dy = in.dy;
  const double speed = std::sqrt(dx * dx + dy * dy);
  // Example: sens 1 and accel 0 give a gain of 4. Then dx=10 with sens_yaw 27 gives a yaw delta of
  // 1080. An fps value below 1 counts as 1, which avoids dividing by zero.
  const double gain = 4.0 * in.sens + speed * in.sensAccel / std::max(in.fps, 1.0);
  auto toInt = [](double v) -> int32_t {
    v = std::floor(v);
    if (!(v == v)) return 0;  // NaN from a bad setting turns nothing
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
  };
  return {true, true, toInt(dx * gain * in.sensYaw), toInt(dy * gain * in.sensPitch)};
}

void UI::mouse_motion(Console& console, int x, int y, int dx, int dy) {
  const Parameters& vars = console.variables;
  MouseLookInput in{isConsoleDown(vars),
                    isMenuDown(vars),
                    readBool(vars, "vid_fullscreen"),
                    dx,
                    dy,
                    readNumber(vars, "sens"),
                    readNumber(vars, "sens_accel"),
                    static_cast<double>(m_app.fps()),
                    readNumber(vars, "sens_yaw"),
                    readNumber(vars, "sens_pitch")};
  const MouseLookResult r = computeMouseLook(in);
  m_app.setMouseGrab(r.grab);
  if (readBool(vars, "debugmotion")) {
    const std::string line = "x:" + std::to_string(x) + " y:" + std::to_string(y) + " dx:" + std::to_string(dx) +
                             " dy:" + std::to_string(dy);
    printLine(console, line);
    std::cerr << line << "\n";
  }
  if (r.apply) {
    auto input = m_input.lock();
    // The sum wraps modulo 65536: yaw 100 with a delta of -200 becomes 65436.
    input->yaw = static_cast<uint16_t>(static_cast<uint32_t>(input->yaw) + static_cast<uint32_t>(r.yawDelta));
    const int64_t pitch = static_cast<int64_t>(input->pitch) + r.pitchDelta;
    // Summed in 64 bits so that a saturated delta can't overflow, then held to [-16384, 16383].
    input->pitch = static_cast<int16_t>(std::clamp<int64_t>(pitch, -16384, 16383));
  }
}

// ---- overlay -------------------------------------------------------------

InputWindow inputWindow(size_t len, size_t cursor) {
  // Shows 76 columns. Example: len 100, cursor 50 gives a window starting at 12, with the cursor
  // at column 38. Cursor 70 passes 62, so the window starts at 24 and the cursor sits at column
  // 46.
  if (cursor > len) cursor = len;
  if (len < 77) return {0, len, cursor};
  if (cursor <= 37) return {0, 76, cursor};
  if (cursor > len - 38) return {len - 76, 76, cursor - (len - 76)};
  return {cursor - 38, 76, 38};
}

void readColor(const std::string& text, float rgb[3]) {
  // Components that are missing, unparsable or not finite end up 0.
  rgb[0] = rgb[1] = rgb[2] = 0.0f;
  std::istringstream in(text);
  in >> rgb[0] >> rgb[1] >> rgb[2];
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(rgb[i])) rgb[i] = 0.0f;
}

void MyConRenderer::lineColor(const Parameters& vars, bool echoed, uint32_t line_class, float rgb[3]) {
  auto color = [&](const char* name) {
    readColor(vars.get(name), rgb);
  };
  // An echoed input line takes its color before the line class is checked: class 0 is text, class
  // 1 is chat, and any other class is magenta.
  if (echoed) {
    color("vid_inputcolor");
  } else if (line_class == 0) {
    color("vid_textcolor");
  } else if (line_class == 1) {
    color("vid_chatcolor");
  } else {
    rgb[0] = 1.0f;
    rgb[1] = 0.0f;
    rgb[2] = 1.0f;
  }
}

void MyConRenderer::text(int row, int x, const std::string& s) const {
  // Rows count down from the top of the viewport, 16 pixels each.
  const int y = m_viewport[1] + m_viewport[3] - 16 * row;
  glRasterPos2i(x, y);
  for (char ch : s) {
    if (ch == '\t') {
      // A tab is drawn as four spaces.
      for (int i = 0; i < 4; ++i) glutBitmapCharacter(GLUT_BITMAP_8_BY_13, ' ');
    } else {
      glutBitmapCharacter(GLUT_BITMAP_8_BY_13, static_cast<unsigned char>(ch));
    }
  }
}

void MyConRenderer::draw_line(int row, const std::string& piece, uint8_t kind, uint32_t line_class, int) {
  const bool echoed = kind == Console::kind_echo;
  float rgb[3];
  lineColor(m_vars, echoed, line_class, rgb);
  glColor3f(rgb[0], rgb[1], rgb[2]);
  // Other lines get two spaces so that their text lines up with echoed "> " lines.
  text(row, 4, (echoed ? "> " : "  ") + piece);
}

void MyConRenderer::draw_input(const std::string& input, size_t cursor, bool insert_mode, int row) {
  // A negative row means no input line; the recent-lines view passes -1 when chat is off.
  if (row < 0) return;
  float rgb[3];
  readColor(m_vars.get("vid_promptcolor"), rgb);
  glColor3f(rgb[0], rgb[1], rgb[2]);
  const InputWindow w = inputWindow(input.size(), cursor);
  text(row, 4, "> " + input.substr(w.first, w.count));
  // A second pass over the same row puts "_" (insert) or "#" (overwrite) under the cursor
  // character, offset by the width of "> ".
  text(row, 4, "  " + std::string(w.cursorColumn, ' ') + (insert_mode ? "_" : "#"));
}

void UI::draw_overlay(Console& console, GlApp&) {
  glDisable(GL_DEPTH_TEST);
  int vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Pixel coordinates over the viewport; both matrices are pushed here and popped at the end or in
  // the catch.
  gluOrtho2D(vp[0], vp[0] + vp[2], vp[1], vp[1] + vp[3]);
  glMatrixMode(GL_MODELVIEW);

  m_overlayClock.lap();
  const double t = static_cast<double>(m_overlayClock.lapMs());
  m_overlayClock.reset();
  double recent = console.get_recent_rows();
  // Recent rows fade by one row per 3000 ms: 2.5 rows after a 600 ms frame become 2.3. The value
  // is then capped at 4.
  if (recent > 0) recent = std::max(0.0, recent - t / 3000.0);
  if (recent > 4) recent = 4;
  console.set_recent_rows(recent);

  glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT);
  glDisable(GL_LIGHTING);
  MyConRenderer renderer(console.variables, vp);
  const Parameters& vars = console.variables;
  if (isConsoleDown(vars)) {
    const int top = vp[1] + vp[3];
    // The console covers half the viewport: at height 480 there are 15 rows, and the edge sits at
    // 480-8-240 = 232.
    const int rows = top / 32;
    const int right = vp[0] + vp[2];
    const int edge = top - 8 - 16 * rows;
    glColor3f(0, 1, 1);
    glBegin(GL_LINES);
    glVertex2i(vp[0], edge);
    glVertex2i(right, edge);
    glEnd();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0, 0, 0, 0.75f);
    glBegin(GL_QUADS);
    glVertex2i(vp[0], top);
    glVertex2i(vp[0], edge);
    glVertex2i(right, edge);
    glVertex2i(right, top);
    glEnd();
    glDisable(GL_BLEND);
    // One row holds only the input line; a window lower than a row shows none.
    if (rows >= 1) console.draw(renderer, static_cast<uint64_t>(rows - 1), static_cast<uint64_t>(rows - 1), 76, rows);
  } else if (!readBool(vars, "ui_noprint")) {
    // Rounded up, so a row that has partly faded is still shown.
    const auto n = static_cast<uint64_t>(std::ceil(recent));
    // With chat active, the input line is drawn on row 6; otherwise -1 hides it.
    console.draw(renderer, n, n, 76, m_chatActive ? 6 : -1);
  }
  glPopAttrib();

  if (isMenuDown(vars)) {
    try {
      // parseTextStyle or drawing can throw, which is why this part sits in the try block.
      TextStyle style = parseTextStyle(vars.get("hud_menu"));
      const Menu* menu = m_menuPos.menu;
      auto draw = [&](float r, float g, float b, const std::string& s) {
        style.r = r;
        style.g = g;
        style.b = b;
        drawText(style, s);
      };
      draw(1, 0, 0, menu->label);
      style.nextLine(2);
      for (size_t i = 0; i < menu->children.size(); ++i) {
        // The highlighted entry is yellow; the others are white.
        if (i == m_menuPos.index)
          draw(1, 1, 0, menu->children[i]->label);
        else
          draw(1, 1, 1, menu->children[i]->label);
        style.nextLine();
      }
      // Only submenus show the grey hint for backspace, which goes up one level.
      if (menu->parent) {
        style.nextLine();
        draw(0.7f, 0.7f, 0.7f, "return to " + menu->parent->label);
        style.nextLine();
        draw(0.7f, 0.7f, 0.7f, "(backspace)");
      }
    } catch (...) {
      // Keep the matrix stacks balanced; the caller reports the failure.
      glMatrixMode(GL_PROJECTION);
      glPopMatrix();
      glMatrixMode(GL_MODELVIEW);
      glPopMatrix();
      throw;
    }
  }

  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

}  // namespace zk
