/*
 * Builds one frame's view by copying the given game state, eye and angle values into the members,
 * then rejects with Error any view whose client_to_render is not a slot 0..7 holding a player
 * entity.
 */
#include "game/RenderContext.h"

namespace zk {

RenderContext::RenderContext(const GameState& state_, const float eye_[3], uint16_t yaw_,
                             uint16_t pitch_, uint32_t client_to_render_, uint8_t following_,
                             int32_t render_time_, uint8_t correction_, int16_t pitch_correction_,
                             int16_t yaw_correction_)
    : state(state_),
      eye{eye_[0], eye_[1], eye_[2]},
      yaw(yaw_),
      pitch(pitch_),
      client_to_render(client_to_render_),
      following(following_),
      render_time(render_time_),
      correction(correction_),
      pitch_correction(pitch_correction_),
      yaw_correction(yaw_correction_) {
  // The range test has to come first, because the next line indexes ents with client_to_render.
  if (client_to_render > 7) throw Error("invalid client_to_render");
  if (state.ents[client_to_render].type != EntityType::player)
    throw Error("gs.ent(client_to_render) != EntityType::player");
}

}  // namespace zk
