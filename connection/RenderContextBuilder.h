#pragma once
// Builds one frame's render context from the two newest states of a game
// source, before any prediction refines the eye. Shared by the live
// connection and the demo playback.

#include <cstdint>
#include <optional>

#include "core/Parameters.h"
#include "game/GameState.h"
#include "game/RenderContext.h"

namespace zk {

// u16 angle a..b at fraction t along the shorter arc of the circle.
uint16_t interpolateAngle(uint16_t a, uint16_t b, float t);

// Where slot v looks from, a fraction t (0..1) of the way from `previous` to
// `current`: current's own eye and angles when either state has the player
// teleported or `previous` has no player in that slot.
struct ViewPose {
  float eye[3];
  uint16_t yaw;
  uint16_t pitch;
};
ViewPose interpolateView(const GameState& previous, const GameState& current, uint32_t v, float t);

// The view of the local player, or of a followed player while the local one
// spectates, interpolated one tick behind `newest`. `previous` is the state
// before it (newest again when only one exists). `input` is a copy of the
// shared input (the local player's view angles). Reads `cl_follow` from vars
// and writes the viewed slot back into it. Empty when there is no player to
// view (or `local` is not a player index).
std::optional<RenderContext> buildRenderContext(const GameState& newest, const GameState& previous,
                                                int32_t renderTime, uint32_t local,
                                                const GameInput& input, Parameters& vars);

}  // namespace zk
