#pragma once
// The table of players and spectators, shown while the key bound to "scores"
// is held. Two presentations: styled columns, or (ui_oldscoreboard) fixed-width
// bitmap lines.

#include "core/Console.h"
#include "game/RenderContext.h"
#include "gfx/GlApp.h"

namespace zk {

class Scoreboard {
 public:
  explicit Scoreboard(Console& console);
  Scoreboard(const Scoreboard&) = delete;
  Scoreboard& operator=(const Scoreboard&) = delete;
  void draw(Console& console, GlApp& app, const RenderContext& context);

  bool shown = false;
};

// Raster origin of the last drawn scoreboard; the old presentation moves Y down.
extern int scoreboardRasterX;
extern int scoreboardRasterY;

}  // namespace zk
