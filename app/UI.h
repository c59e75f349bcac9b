#pragma once
// The client's user interface: key binds and the key precedence, the chat
// prompt, console and menu toggles, player actions into the shared input,
// mouse look and the 2-D overlay.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Menu.h"
#include "core/Console.h"
#include "core/Guarded.h"
#include "core/Parameters.h"
#include "core/Stopwatch.h"
#include "game/GameState.h"
#include "gfx/GlApp.h"
#include "gfx/Keys.h"

namespace zk {

class EditableWorld;

// Whether the console / the menu is shown; an absent variable reads as false.
bool isConsoleDown(const Parameters& vars);
bool isMenuDown(const Parameters& vars);

struct MouseLookInput {
  bool consoleDown;
  bool menuDown;
  bool fullscreen;
  int32_t dx, dy;
  double sens, sensAccel, fps, sensYaw, sensPitch;
};

struct MouseLookResult {
  bool grab;
  bool apply;
  int32_t yawDelta;
  int32_t pitchDelta;
};

MouseLookResult computeMouseLook(const MouseLookInput& in);

// The visible part of an input line of `len` characters: first character
// and the cursor's column within it (at most 76 characters show).
struct InputWindow {
  size_t first;
  size_t count;
  size_t cursorColumn;
};
InputWindow inputWindow(size_t len, size_t cursor);

// Reads "r g b" into three floats; missing or bad numbers read as 0.
void readColor(const std::string& text, float rgb[3]);

// Draws the console's lines and input with GLUT's 8x13 bitmap font.
class MyConRenderer : public Console::Renderer {
 public:
  MyConRenderer(const Parameters& vars, const int* viewport) : m_vars(vars), m_viewport(viewport) {}
  void draw_line(int row, const std::string& piece, uint8_t kind, uint32_t line_class, int tag) override;
  void draw_input(const std::string& input, size_t cursor, bool insert_mode, int tag) override;

  // Colour of a line: echoed input, ordinary (class 0), chat (1), other.
  static void lineColor(const Parameters& vars, bool echoed, uint32_t line_class, float rgb[3]);

 private:
  void text(int row, int x, const std::string& s) const;

  const Parameters& m_vars;
  const int* m_viewport;
};

class UI {
 public:
  UI(GlApp& app, Console& console, std::unique_ptr<Menu> menu, const std::vector<Parameters>& servers,
     Guarded<zk::GameInput>& input, bool fullscreen, std::optional<zk::EditableWorld>& world);
  UI(const UI&) = delete;
  UI& operator=(const UI&) = delete;

  void key_event(Console& console, int code, uint8_t character, int x, bool down);
  void set_mode(uint32_t mode) { m_mode = mode; }
  uint32_t mode() const { return m_mode; }

  void bind_client_actions(Console& console, std::optional<zk::EditableWorld>& world);
  void frame_input(Console& console);
  void mouse_motion(Console& console, int x, int y, int dx, int dy);
  void draw_overlay(Console& console, GlApp& app);

  const std::string& bindOf(int code) const { return m_binds.at(static_cast<size_t>(canonical(code))); }
  bool chatActive() const { return m_chatActive; }
  bool bindQueryPending() const { return m_bindQueryPending; }
  const Menu::Iterator& menuPosition() const { return m_menuPos; }

  static int canonical(int code);

 private:
  void add_commands(Console& console);
  void add_variables(Console& console, bool fullscreen);
  void writecfg(Console& console, const std::string& file);
  void setButton(int bit, bool on);
  void setFlag(int bit, bool on);
  void fire(Console& console, int weapon, bool pressed);
  void menuKey(Console& console, int c);

  GlApp& m_app;
  std::unique_ptr<Menu> m_menu;
  Menu::Iterator m_menuPos;
  std::array<std::string, keyCount> m_binds;
  bool m_bindQueryPending = false;
  std::string m_bindQueryCommand;
  bool m_chatActive = false;
  const std::vector<Parameters>& m_servers;
  bool m_consoleToggled = false;
  bool m_menuToggled = false;
  Stopwatch m_overlayClock;
  Guarded<zk::GameInput>& m_input;
  uint32_t m_mode = 0;

  std::optional<zk::EditableWorld>* m_world = nullptr;
  std::vector<std::unique_ptr<Parameters::Trigger>> m_triggers;
};

}  // namespace zk
