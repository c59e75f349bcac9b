// The menu root, the scoreboard and the HUD with the shipped text styles at
// the window sizes players use, read back from the screen: every text is
// drawn whole inside the window, no two rows overlap, and no two texts of one
// layout touch. Each layout is replayed text by text with the same styles and
// line steps, and the replay must light exactly the pixels of the real draw.

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/Font.h"
#include "gfx/TextStyle.h"
#include "render/Hud.h"
#include "render/HudRules.h"
#include "render/Scoreboard.h"
#include "tests/app/OverlayUi.h"
#include "tests/render/GlFixture.h"
#include "tests/support/GameFixtures.h"

namespace zk {
namespace {

struct Size {
  int w, h;
};
const Size kSizes[] = {{640, 480}, {1024, 768}};

// Pixel rectangle [x0, x1) x [y0, y1), y up.
struct Box {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  bool empty() const { return x1 == INT_MIN; }
  void add(const Box& o) {
    x0 = std::min(x0, o.x0), y0 = std::min(y0, o.y0);
    x1 = std::max(x1, o.x1), y1 = std::max(y1, o.y1);
  }
};
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "[" << b.x0 << ".." << b.x1 << ") x [" << b.y0 << ".." << b.y1 << ")";
}
// Apart by at least one unlit pixel.
bool apartInY(const Box& a, const Box& b) { return a.y1 < b.y0 || b.y1 < a.y0; }
bool apart(const Box& a, const Box& b) { return apartInY(a, b) || a.x1 < b.x0 || b.x1 < a.x0; }

struct Text {
  TextStyle style;
  std::string text;
};
struct Row {
  std::vector<Text> texts;
};

class Screen {
 public:
  explicit Screen(Size s) : m_size(s) {
    rendertest::openWindow();
    m_ready = resizeWindow(s);
    glViewport(0, 0, s.w, s.h);
  }
  ~Screen() {
    resizeWindow({rendertest::kWindowWidth, rendertest::kWindowHeight});
    rendertest::openWindow();
  }
  bool ready() const { return m_ready; }

  // The window system resizes the window, GL its buffers after a swap; a
  // cleared far corner shows they are there.
  static bool resizeWindow(Size s) {
    glutReshapeWindow(s.w, s.h);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      glutMainLoopEvent();
      if (glutGet(GLUT_WINDOW_WIDTH) != s.w || glutGet(GLUT_WINDOW_HEIGHT) != s.h) continue;
      glViewport(0, 0, s.w, s.h);
      glClearColor(1, 1, 1, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glFinish();
      unsigned char corner[3] = {0, 0, 0};
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(s.w - 1, s.h - 1, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, corner);
      if (corner[0] == 255 && corner[1] == 255 && corner[2] == 255) return true;
      glutSwapBuffers();
    }
    return false;
  }

  void clear() const {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  std::vector<bool> lit() const {
    glFinish();
    std::vector<unsigned char> rgb(size_t(m_size.w) * m_size.h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_size.w, m_size.h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::vector<bool> out(size_t(m_size.w) * m_size.h);
    for (size_t i = 0; i < out.size(); ++i) out[i] = rgb[3 * i] || rgb[3 * i + 1] || rgb[3 * i + 2];
    return out;
  }
  Box box(const std::vector<bool>& lit) const {
    Box b;
    for (int y = 0; y < m_size.h; ++y)
      for (int x = 0; x < m_size.w; ++x)
        if (lit[size_t(y) * m_size.w + x]) b.add({x, y, x + 1, y + 1});
    return b;
  }
  // Where the glyphs' outlines put the text's ink, in pixels (unclipped):
  // the string layout of the font library, symbol by symbol.
  struct Ink {
    double x0, y0, x1, y1;
  };
  Ink ink(const Text& t) const {
    const TextStyle& s = t.style;
    const int id = textStyleFontId(std::clamp(static_cast<int>(s.font), 0, textStyleFontCount - 1));
    const FontRecord& font = *getFont(id);
    float left = 0, bottom = 0, right = 0, top = 0;
    getStringBoundsInFont(id, t.text.c_str(), &left, &bottom, &right, &top);
    float offset = 0;
    if (s.align == 0) offset = -left;
    if (s.align == 1) offset = -right;
    if (s.align == 2) offset = -(left + right) / 2;
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9, pen = 0;
    for (size_t i = 0; i < t.text.size(); ++i) {
      const FontSymbol* sym = t.text[i] == ' ' ? nullptr : font.symbols[uint8_t(t.text[i])].get();
      if (!sym) {
        pen += getSpaceSize();
        continue;
      }
      x0 = std::min(x0, pen + sym->left), x1 = std::max(x1, pen + sym->right);
      y0 = std::min(y0, double(sym->bottom)), y1 = std::max(y1, double(sym->top));
      if (i + 1 == t.text.size()) break;
      const FontSymbol* next = font.symbols[uint8_t(t.text[i + 1])].get();
      if (t.text[i + 1] == ' ')
        pen += getSymbolSpace();
      else if (next)
        pen += sym->right - next->left + getSymbolSpace();
    }
    auto px = [&](double u) { return (s.sx * (s.x + offset + u) + 1) / 2 * m_size.w; };
    auto py = [&](double u) { return (s.sy * (s.y + u) + 1) / 2 * m_size.h; };
    return {px(x0), py(y0), px(x1), py(y1)};
  }

  // Draws one text alone; expects it whole and inside the window.
  Box drawOne(const Text& t, const std::string& what) const {
    clear();
    drawText(t.style, t.text);
    const Box b = box(lit());
    const Ink in = ink(t);
    EXPECT_FALSE(b.empty()) << what << " \"" << t.text << "\"";
    EXPECT_TRUE(in.x0 >= 1 && in.y0 >= 1 && in.x1 <= m_size.w - 1 && in.y1 <= m_size.h - 1)
        << what << " \"" << t.text << "\" reaches past the window's edge: " << in.x0 << ".." << in.x1 << " x "
        << in.y0 << ".." << in.y1;
    // The drawing is where the outlines say: the lit box spans the outline
    // box across and stays within it up and down (an underscore or a tip
    // thinner than a pixel may stay dark).
    const double tol = 2.5;
    EXPECT_TRUE(std::fabs(b.x0 - in.x0) < tol && std::fabs(b.x1 - in.x1) < tol && b.y0 > in.y0 - tol &&
                b.y1 < in.y1 + tol)
        << what << " \"" << t.text << "\" lit " << b << ", outline " << in.x0 << ".." << in.x1 << " x " << in.y0
        << ".." << in.y1;
    return b;
  }

  // Every text whole and inside; rows apart from each other; texts of a row
  // apart from each other. The replay lights exactly what `realDraw` lights
  // (when given).
  void check(const std::vector<Row>& rows, const std::function<void()>& realDraw, bool rowsStack,
             const std::string& what) const {
    std::vector<Box> rowBoxes;
    std::vector<std::pair<Box, std::string>> all;
    for (size_t r = 0; r < rows.size(); ++r) {
      Box rowBox;
      for (const Text& t : rows[r].texts) {
        if (t.text.empty()) continue;
        const Box b = drawOne(t, what);
        for (const auto& [other, name] : all)
          EXPECT_TRUE(apart(b, other)) << what << ": \"" << t.text << "\" " << b << " touches \"" << name << "\" "
                                       << other;
        all.emplace_back(b, t.text);
        rowBox.add(b);
      }
      if (rowBox.empty()) continue;
      for (size_t k = 0; k < rowBoxes.size() && rowsStack; ++k)
        EXPECT_TRUE(apartInY(rowBox, rowBoxes[k]))
            << what << ": row " << r << " " << rowBox << " overlaps row " << k << " " << rowBoxes[k];
      rowBoxes.push_back(rowBox);
    }
    EXPECT_GE(rowBoxes.size(), 2u) << what;
    if (!realDraw) return;

    clear();
    for (const Row& row : rows)
      for (const Text& t : row.texts) drawText(t.style, t.text);
    const std::vector<bool> replay = lit();
    clear();
    realDraw();
    const std::vector<bool> real = lit();
    size_t differ = 0;
    for (size_t i = 0; i < real.size(); ++i) differ += real[i] != replay[i];
    EXPECT_EQ(differ, 0u) << what << ": the replay is not what is drawn";
  }

  Size size() const { return m_size; }

 private:
  Size m_size;
  bool m_ready = false;
};

struct TextLayoutGl : ::testing::Test, OverlayUi {
  void SetUp() override {
    if (!rendertest::enterRunDir() || !rendertest::fontsPresent()) GTEST_SKIP() << "fonts not generated";
    open();
    hud.emplace(console);
    board.emplace(console);
    parseTextStyle("");  // loads the fonts
  }
  TextStyle style(const char* var) { return parseTextStyle(console.variables.get(var)); }
  RenderContext context(uint8_t following = 0) {
    const float eye[3] = {0, 0, 0};
    return RenderContext(*gs, eye, 0, 0, uint32_t(viewer), following, int32_t(gs->game_time), 0, 0, 0);
  }

  // Eight players with names of every length up to the longest a name can
  // be; the last `spectators` of them watch instead.
  void fillGame(int spectators) {
    gs = testgame::new_state();
    gs->game_time = 3000000;
    const char* names[8] = {"viewer", "Rocco", "SixteenCharsName", "Verdant", "Amber", "Violet", "Teal", "bot7"};
    const int frags[8] = {12, -3, 25, 7, 0, 104, 9, -12};
    for (int i = 0; i < 8; ++i) {
      auto& p = testgame::put_player(*gs, i, 0, 0, 0, names[i]);
      p.frags = int16_t(frags[i]);
      p.join_time = gs->game_time - uint32_t(i) * 437000;
      gs->players[i].ping = uint16_t(i == 3 ? 999 : 20 + 31 * i);
      if (i >= 8 - spectators) gs->ents[i].type = EntityType::spectator;
    }
  }

  std::vector<Row> scoreboardRows() {
    TextStyle score = style("hud_scoreboard_score"), name = style("hud_scoreboard_name"),
              ping = style("hud_scoreboard_ping"), time = style("hud_scoreboard_time");
    auto next = [&](unsigned n) {
      score.nextLine(n);
      name.nextLine(n);
      ping.nextLine(n);
      time.nextLine(n);
    };
    std::vector<Row> rows{{{{score, "score"}, {name, "name"}, {ping, "ping"}, {time, "time"}}}};
    next(2);
    for (int i : scoreboardPlayers(*gs)) {
      const auto& p = gs->ents[i].player;
      rows.push_back({{{score, std::to_string(p.frags)},
                       {name, std::string(gs->players[i].name_view())},
                       {ping, std::to_string(int16_t(gs->players[i].ping))},
                       {time, scoreboardTimeText(gs->game_time, p.join_time)}}});
      next(1);
    }
    next(1);
    for (int i : scoreboardSpectators(*gs)) {
      rows.push_back({{{score, "SPEC"},
                       {name, std::string(gs->players[i].name_view())},
                       {ping, std::to_string(int16_t(gs->players[i].ping))}}});
      next(1);
    }
    return rows;
  }

  std::optional<Hud> hud;
  std::optional<Scoreboard> board;
  std::unique_ptr<GameState> gs = testgame::new_state();
  int viewer = 0;
};

// The rows of one menu as the overlay lays them out.
std::vector<Row> menuRows(TextStyle s, const Menu& m) {
  std::vector<Row> rows{{{{s, m.label}}}};
  s.nextLine(2);
  for (const Menu* entry : m.children) {
    rows.push_back({{{s, entry->label}}});
    s.nextLine();
  }
  if (m.parent) {
    s.nextLine();
    rows.push_back({{{s, "return to " + m.parent->label}}});
    s.nextLine();
    rows.push_back({{{s, "(backspace)"}}});
  }
  return rows;
}

void collectMenus(const Menu& m, std::vector<const Menu*>& out) {
  if (m.children.empty()) return;
  out.push_back(&m);
  for (const Menu* c : m.children) collectMenus(*c, out);
}

TEST_F(TextLayoutGl, Menus) {
  console.execute("ui_menudown 1", true);
  console.execute("ui_noprint 1", true);
  std::vector<const Menu*> menus;
  collectMenus(*menu, menus);
  ASSERT_GT(menus.size(), 20u);
  for (const Size size : kSizes) {
    Screen screen(size);
    ASSERT_TRUE(screen.ready()) << size.w << "x" << size.h;
    const std::string at = std::to_string(size.w) + "x" + std::to_string(size.h);
    // The root as the overlay draws it; every other menu (the longest reach
    // lowest) by the same layout.
    const std::vector<Row> root = menuRows(style("hud_menu"), *menu);
    ASSERT_EQ(root.size(), 11u);
    screen.check(root, [&] { ui->draw_overlay(console, app); }, true, "menu at " + at);
    for (const Menu* m : menus)
      if (m != menu) screen.check(menuRows(style("hud_menu"), *m), nullptr, true, "menu \"" + m->label + "\" at " + at);
  }
}

TEST_F(TextLayoutGl, Scoreboard) {
  board->shown = true;
  for (const int spectators : {0, 2}) {
    fillGame(spectators);
    for (const Size size : kSizes) {
      Screen screen(size);
      ASSERT_TRUE(screen.ready());
      const std::vector<Row> rows = scoreboardRows();
      ASSERT_EQ(rows.size(), 9u);
      screen.check(rows, [&] { board->draw(console, app, context()); }, true,
                   "scoreboard with " + std::to_string(spectators) + " spectators at " + std::to_string(size.w) +
                       "x" + std::to_string(size.h));
    }
  }
}

TEST_F(TextLayoutGl, Hud) {
  fillGame(0);
  viewer = 2;
  auto& me = gs->ents[viewer].player;
  me.health = 200, me.armour = 200, me.rockets = 100, me.cells = 200, me.slugs = 100;
  me.vel[0] = 320;
  gs->rules.map_start_time = gs->game_time - 3599000;
  app.fpsValue = 1000;
  console.execute("showspeed 1", true);
  const std::string clock = clockText(static_cast<int32_t>(gs->game_time - gs->rules.map_start_time));
  for (const Size size : kSizes) {
    Screen screen(size);
    ASSERT_TRUE(screen.ready());
    // One row each; besides not touching, the three ammunition counters 1
    // unit apart must stack.
    const std::vector<Row> rows = {
        {{{style("hud_timer"), clock}}},
        {{{style("hud_fps"), std::to_string(app.fps())}}},
        {{{style("hud_health"), std::to_string(me.health)}}},
        {{{style("hud_armor"), std::to_string(me.armour)}}},
        {{{style("hud_rockets"), std::to_string(me.rockets)}}},
        {{{style("hud_cells"), std::to_string(me.cells)}}},
        {{{style("hud_slugs"), std::to_string(me.slugs)}}},
        {{{style("hud_score"), scoreText(me.frags, bestOtherFrags(*gs, viewer))}}},
        {{{style("hud_speed"), std::to_string(horizontalSpeed(me.vel))}}},
        {{{style("hud_following"), std::string(gs->players[viewer].name_view())}}},
    };
    const std::string at = std::to_string(size.w) + "x" + std::to_string(size.h);
    screen.check(rows, [&] { hud->draw(console, app, context(1)); }, false, "hud at " + at);
    const std::vector<Row> counters(rows.begin() + 4, rows.begin() + 7);
    screen.check(counters, [&] {
      for (const Row& r : counters) drawText(r.texts[0].style, r.texts[0].text);
    }, true, "ammunition counters at " + at);
  }
}

}  // namespace
}  // namespace zk
