#pragma once
// Two timed text overlays on the program clock: the big centred server
// message and the name of the player under the crosshair.

#include <cstdint>
#include <string>

#include "core/Console.h"
#include "game/RenderContext.h"
#include "gfx/GlApp.h"

namespace zk {

class World;

class BigMessage {
 public:
  explicit BigMessage(Console& console);
  void set(Console& console, const std::string& text);
  void draw(Console& console, GlApp& app);

  std::string text;
  int64_t expiry = 0;
};

class CrosshairName {
 public:
  explicit CrosshairName(Console& console);
  void draw(Console& console, GlApp& app, const RenderContext& context, const World& world);

  uint32_t target = 0;
  bool has_target = false;
  int64_t expiry = 0;
};

}  // namespace zk
