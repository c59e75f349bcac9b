#pragma once
// One frame's view: the state to draw and the eye to draw it from. Built by a
// game source (live connection or demo playback), read by the scene, the HUD
// and the sound system. The constructor checks the invariants, so a render
// context that exists always views a player slot 0..7.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "game/GameState.h"

namespace zk {

class RenderContext {
 public:
  class Error : public std::runtime_error {
   public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
  };

  RenderContext(const GameState& state, const float eye[3], uint16_t yaw, uint16_t pitch,
                uint32_t client_to_render, uint8_t following, int32_t render_time,
                uint8_t correction, int16_t pitch_correction, int16_t yaw_correction);

  GameState state;
  float eye[3];
  uint16_t yaw, pitch;
  uint32_t client_to_render;
  uint8_t following;
  int32_t render_time;
  uint8_t correction;
  int16_t pitch_correction, yaw_correction;
};

}  // namespace zk
