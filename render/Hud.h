#pragma once
// The heads-up display: clock, frame rate, health, armour, ammunition, score
// and lead, speed and the followed player's name, each placed by a text style
// held in a console variable.

#include <string>

#include "core/Console.h"
#include "game/RenderContext.h"
#include "gfx/GlApp.h"

namespace zk {

class Hud {
 public:
  explicit Hud(Console& console);
  void draw(Console& console, GlApp& app, const RenderContext& context);
  void drawCounter(Console& console, const std::string& key, int value);
};

}  // namespace zk
