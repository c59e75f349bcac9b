#pragma once
// The aiming mark in the middle of the view, in window pixels.

#include "core/Console.h"
#include "gfx/GlApp.h"

namespace zk {

class Crosshair {
 public:
  explicit Crosshair(Console& console);
  // Draws nothing while the console is down; leaves matrices, matrix mode
  // (model-view) and attributes as it found them.
  void draw(Console& console, GlApp& app);
};

}  // namespace zk
