/*
 * Shows the scoreboard while the scores command's key is held, in one of two layouts chosen by
 * ui_oldscoreboard: fixed-width bitmap lines or four columns of styled text. Both layouts start
 * from an origin derived from the viewport. The old layout moves down through the shared raster
 * globals, while the new one advances all four column styles together so the rows line up.
 */
#include "render/Scoreboard.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glut.h>

#include "gfx/TextStyle.h"
#include "render/HudRules.h"
#include "render/OverlayDepth.h"

namespace zk {

// Raster position of the next old-layout line, set by draw and moved down by printLine.
int scoreboardRasterX = 0;
int scoreboardRasterY = 0;

namespace {

void printLine(const std::string& line) {
  for (char c : line) {
    if (c == '\t') {
      // A tab prints as four spaces.
      for (int i = 0; i < 4; ++i) glutBitmapCharacter(GLUT_BITMAP_8_BY_13, ' ');
    } else {
      glutBitmapCharacter(GLUT_BITMAP_8_BY_13, static_cast<unsigned char>(c));
    }
  }
  // Each line moves the raster 16 pixels down, leaving space under the 13-pixel-high font.
  scoreboardRasterY -= 16;
  glRasterPos2i(scoreboardRasterX, scoreboardRasterY);
}

}  // namespace

Scoreboard::Scoreboard(Console& console) {
  bool* flag = &shown;
  console.add_command("scores", {"Usage: scores", "Displays the scoreboard."},
                      [flag](Console&, const std::vector<std::string>&, bool pressed) { *flag = pressed; });
  Parameters& v = console.variables;
  v.init("ui_oldscoreboard", false);
  v.init("hud_scoreboard_name", " -9 8 0.0625 0.0625 0 1 1 1 0 1");
  v.init("hud_scoreboard_ping", " 10 8 0.0625 0.0625 0 1 1 1 1 1");
  v.init("hud_scoreboard_score", " -10 8 0.0625 0.0625 0 1 1 1 1 1");
  v.init("hud_scoreboard_time", " 15 8 0.0625 0.0625 0 1 1 1 1 1");
}

void Scoreboard::draw(Console& console, GlApp& /*app*/, const RenderContext& context) {
  if (!shown) return;
  const GameState& gs = context.state;
  // The depth flag and then the current and lighting state are saved here and restored in reverse
  // order when draw ends.
  const OverlayDepthOff depthOff;
  glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT);
  glColor3f(1, 0, 0);
  glDisable(GL_LIGHTING);
  int vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  const auto origin = scoreboardOrigin(vp);
  scoreboardRasterX = origin[0];
  scoreboardRasterY = origin[1];
  const std::vector<int> players = scoreboardPlayers(gs);

  if (parseBool(console.variables.get("ui_oldscoreboard"))) {
    // The raster positions are window pixels: give them a pixel projection
    // instead of the 3-D view's matrices.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(vp[0], vp[0] + vp[2], vp[1], vp[1] + vp[3]);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glRasterPos2i(scoreboardRasterX, scoreboardRasterY);
    printLine("score name         ping  time");
    // The 29 dashes span the header line above.
    printLine(std::string(29, '-'));
    for (int i : players) {
      const auto& p = gs.ents[i].player;
      printLine(oldScoreboardLine(p.frags, std::string(gs.players[i].name_view()),
                                  static_cast<int16_t>(gs.players[i].ping),
                                  scoreboardTimeText(gs.game_time, p.join_time)));
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
  } else {
    glRasterPos2i(scoreboardRasterX, scoreboardRasterY);
    const Parameters& v = console.variables;
    TextStyle score = parseTextStyle(v.get("hud_scoreboard_score"));
    TextStyle name = parseTextStyle(v.get("hud_scoreboard_name"));
    TextStyle ping = parseTextStyle(v.get("hud_scoreboard_ping"));
    TextStyle time = parseTextStyle(v.get("hud_scoreboard_time"));
    auto next = [&](unsigned n) {
      score.nextLine(n);
      name.nextLine(n);
      ping.nextLine(n);
      time.nextLine(n);
    };
    drawText(score, "score");
    drawText(name, "name");
    drawText(ping, "ping");
    drawText(time, "time");
    // The rows advance two lines after the header, one after each player and one more before the
    // spectators, who get SPEC and no time.
    next(2);
    for (int i : players) {
      const auto& p = gs.ents[i].player;
      drawText(score, std::to_string(p.frags));
      drawText(name, std::string(gs.players[i].name_view()));
      drawText(ping, std::to_string(static_cast<int16_t>(gs.players[i].ping)));
      drawText(time, scoreboardTimeText(gs.game_time, p.join_time));
      next(1);
    }
    next(1);
    for (int i : scoreboardSpectators(gs)) {
      drawText(score, "SPEC");
      drawText(name, std::string(gs.players[i].name_view()));
      drawText(ping, std::to_string(static_cast<int16_t>(gs.players[i].ping)));
      next(1);
    }
  }
  glPopAttrib();
}

}  // namespace zk
