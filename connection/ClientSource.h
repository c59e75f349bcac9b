#pragma once
// The game the client shows comes from one source at a time: a live server or
// a demo file. The application asks it, on the main thread, once a frame for
// the picture and drains its events; results are copies.

#include <optional>

#include "connection/ClientEvent.h"
#include "core/Console.h"
#include "game/GameState.h"
#include "game/RenderContext.h"
#include "world/World.h"

namespace zk {

class ClientSource {
 public:
  virtual ~ClientSource() = default;

  // This frame's view, or empty when there is nothing to show. Reads (and may
  // write back) `cl_follow` and other client variables through the console;
  // the world, when loaded, is what prediction collides with.
  virtual std::optional<zk::RenderContext> getRenderContext(Console& console,
                                                            const std::optional<zk::World>& world) = 0;
  // The oldest pending event, in posting order.
  virtual std::optional<zk::ClientEvent> pollEvent() = 0;
  // The source's current state, empty before the first one.
  virtual std::optional<zk::GameState> getGameState() = 0;
};

}  // namespace zk
