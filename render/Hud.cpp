/*
 * Draws the heads-up display as text overlays, each placed and coloured by a text style parsed
 * from a console variable. The constructor seeds those variables with init. Draw then reads the
 * rendered client's player entity. For the whole pass it turns off the depth test and saves the
 * colour and lighting state, so the texts sit over the 3-D view and the state is left as it was.
 */
#include "render/Hud.h"

#include <GL/gl.h>

#include "gfx/TextStyle.h"
#include "render/HudRules.h"
#include "render/OverlayDepth.h"

namespace zk {

namespace {
// The style is parsed anew on each call, so an edit of the variable shows from the next frame.
void drawStyled(Console& console, const char* key, const std::string& text) {
  drawText(parseTextStyle(console.variables.get(key)), text);
}
}  // namespace

Hud::Hud(Console& console) {
  Parameters& v = console.variables;
  v.init("hud_armor", " 0.35 -7 0.125 0.125 1.0 0.5 0.5 6 0 1");
  v.init("hud_cells", " 7.5 -4.5 0.125 0.125 1.0 0.5 1.0 7 1 1");
  v.init("hud_following", " 0 12 0.03125 0.03125 1 1 1 1 2 1");
  v.init("hud_fps", " 16 -15 0.0625 0.0625 0.5 0.5 0.5 1 1 1");
  v.init("hud_speed", "0 -10 0.0625 0.0625 0.5 0.5 0.5 1 2 1");
  v.init("hud_health", " -0.35 -7 0.125 0.125 0.5 0.5 1.0 6 1 1");
  v.init("hud_rockets", " 7.5 -3.5 0.125 0.125 1.0 1.0 0.5 7 1 1");
  v.init("hud_score", " 16.5 -13 0.0625 0.0625 0.5 0.5 0.5 1 1 1");
  v.init("hud_slugs", " 7.5 -5.5 0.125 0.125 0.5 1.0 0.5 7 1 1");
  v.init("hud_timer", "16 15 0.0625 0.0625 1 0.5 0 1 1 1");
  v.init("showspeed", false);
}

void Hud::drawCounter(Console& console, const std::string& key, int value) {
  drawText(parseTextStyle(console.variables.get(key)), std::to_string(value));
}

void Hud::draw(Console& console, GlApp& app, const RenderContext& context) {
  const GameState& gs = context.state;
  const int P = static_cast<int>(context.client_to_render);
  const gamelogic::PlayerEntity& E = gs.ents[P].player;
  const OverlayDepthOff depthOff;
  glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT);
  // The span is taken in unsigned arithmetic before the signed cast, so a game time just past a
  // wrap still gives a small span.
  drawStyled(console, "hud_timer",
             clockText(static_cast<int32_t>(gs.game_time - gs.rules.map_start_time)));
  drawStyled(console, "hud_fps", std::to_string(static_cast<unsigned>(app.fps())));
  drawCounter(console, "hud_health", E.health);
  drawCounter(console, "hud_armor", E.armour);
  drawCounter(console, "hud_rockets", E.rockets);
  drawCounter(console, "hud_cells", E.cells);
  drawCounter(console, "hud_slugs", E.slugs);
  drawStyled(console, "hud_score", scoreText(E.frags, bestOtherFrags(gs, P)));
  if (parseBool(console.variables.get("showspeed")))
    drawStyled(console, "hud_speed", std::to_string(horizontalSpeed(E.vel)));
  if (context.following) drawStyled(console, "hud_following", std::string(gs.players[P].name_view()));
  glPopAttrib();
}

}  // namespace zk
