/*
 * Draws two timed HUD texts. BigMessage shows the text given to set until ui_bigmsgtime
 * milliseconds have passed, then clears it on the next draw. CrosshairName shows the name of the
 * player picked by chooseTarget for one second after the last pick. Both draw inside an
 * OverlayDepthOff scope and take their style from a console variable.
 */
#include "render/BigMessage.h"

#include <GL/gl.h>

#include <cstdlib>

#include "core/Clock.h"
#include "gfx/TextStyle.h"
#include "render/HudRules.h"
#include "render/OverlayDepth.h"
#include "world/World.h"

namespace zk {

BigMessage::BigMessage(Console& console) {
  console.variables.init("ui_bigmsgtime", 3000);
  console.variables.init("hud_bigmsg", "0 2 0.046875 0.046875 0 1 0 1 2 1");
}

void BigMessage::set(Console& console, const std::string& message) {
  text = message;
  const long ms = std::strtol(console.variables.get("ui_bigmsgtime").c_str(), nullptr, 10);
  // ms is cut to 32 bits before the addition; with the default 3000, a message set at time T
  // expires at T+3000.
  expiry = Clock::nowMs() + static_cast<int32_t>(ms);
}

void BigMessage::draw(Console& console, GlApp& /*app*/) {
  if (text.empty()) return;
  // Expiry is checked only when drawing, so the text is cleared on the first draw after it runs
  // out.
  if (expiry <= Clock::nowMs()) {
    text.clear();
    return;
  }
  const OverlayDepthOff depthOff;
  drawText(parseTextStyle(console.variables.get("hud_bigmsg")), text);
}

CrosshairName::CrosshairName(Console& console) {
  console.variables.init("hud_crosshairnames", " 0 -8 0.03125 0.03125 1 1 1 1 2 1");
}

void CrosshairName::draw(Console& console, GlApp& /*app*/, const RenderContext& context,
                         const World& world) {
  const GameState& gs = context.state;
  const auto found = chooseTarget(world, gs, context.eye, context.yaw, context.pitch,
                                  static_cast<int>(context.client_to_render));
  // Only a found target refreshes the expiry; with none, the last name stays for up to a second.
  if (found) {
    has_target = true;
    target = static_cast<uint32_t>(*found);
    expiry = Clock::nowMs() + 1000;
  }
  // The stored target is checked with is_player on every draw, since it may no longer be a player.
  if (expiry < Clock::nowMs() || !has_target || !gs.is_player(target) ||
      parseBool(console.variables.get("ui_condown")))
    return;
  const OverlayDepthOff depthOff;
  // Colour and lighting state are saved here and restored by glPopAttrib after the text is drawn.
  glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT);
  drawText(parseTextStyle(console.variables.get("hud_crosshairnames")),
           std::string(gs.players[target].name_view()));
  glPopAttrib();
}

}  // namespace zk
