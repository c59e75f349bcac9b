/*
 * Turns the two newest states into one frame's render context. buildRenderContext chooses the slot
 * to view: the local player, or, while spectating, the first player found from cl_follow onwards.
 * It finds how far renderTime lies past the newest game time in ticks and asks interpolateView for
 * the eye and angles. For a local player, the input's angles replace the interpolated ones; under
 * a forced view the entity's angles are shown instead, with the gap to the input returned as
 * corrections.
 */
#include "connection/RenderContextBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "connection/Timeline.h"

namespace zk {

using gamelogic::EntityType;

namespace {

// Rounds down, not towards zero: -1 and 0 at t = 0.5 give -1.
int32_t lerpFloor(int32_t a, int32_t b, float t) {
  return static_cast<int32_t>(std::floor((1.0f - t) * static_cast<float>(a) + t * static_cast<float>(b)));
}

}  // namespace

uint16_t interpolateAngle(uint16_t a, uint16_t b, float t) {
  int32_t sa = static_cast<int16_t>(a);
  int32_t sb = static_cast<int16_t>(b);
  // Within half a circle as signed values plain interpolation works: 65000 (-536) and 1000 pass
  // through 0.
  if (std::abs(sa - sb) <= 32768) return static_cast<uint16_t>(lerpFloor(sa, sb, t));
  // Across the wrap at +-32768: turn both by half a circle, where the
  // shorter arc does not cross it, and turn the result back.
  sa = static_cast<int16_t>(static_cast<uint16_t>(a + 32768));
  // Example: 30000 and 35536 (-30000) differ by 60000; shifted they become -2768 and 2768, whose
  // midpoint 0 shifts back to 32768.
  sb = static_cast<int16_t>(static_cast<uint16_t>(b + 32768));
  return static_cast<uint16_t>(static_cast<uint16_t>(lerpFloor(sa, sb, t)) + 32768);
}

ViewPose interpolateView(const GameState& previous, const GameState& current, uint32_t v, float t) {
  const gamelogic::PlayerEntity& now = current.ents[v].player;
  const gamelogic::PlayerEntity& before = previous.ents[v].player;
  ViewPose pose{{now.pos[0], now.pos[1], now.pos[2]}, now.yaw, now.pitch};
  // Interpolates only when neither state marks a teleport and the previous state holds a player in
  // the slot; otherwise the current pose stands.
  if (now.teleported == 0 && before.type == EntityType::player && before.teleported == 0) {
    for (int i = 0; i < 3; ++i) pose.eye[i] = t * now.pos[i] + (1.0f - t) * before.pos[i];
    pose.yaw = interpolateAngle(before.yaw, now.yaw, t);
    pose.pitch = static_cast<uint16_t>(
        lerpFloor(static_cast<int16_t>(before.pitch), static_cast<int16_t>(now.pitch), t));
  }
  return pose;
}

std::optional<RenderContext> buildRenderContext(const GameState& newest, const GameState& previous,
                                                int32_t renderTime, uint32_t local,
                                                const GameInput& input, Parameters& vars) {
  if (local >= static_cast<uint32_t>(gamelogic::kMaxPlayers)) return std::nullopt;

  // Which player's eye.
  const long f = std::strtol(vars.get("cl_follow").c_str(), nullptr, 10);
  uint32_t v = local;
  bool following = false;
  const EntityType localType = newest.ents[local].type;
  if (localType == EntityType::player) {
    following = false;
  } else if (localType == EntityType::spectator) {
    bool found = false;
    // Tries eight slots starting at cl_follow and wrapping: cl_follow 6 gives 6, 7, 0 … 5, and & 7
    // folds any value into 0..7.
    for (long k = 0; k < 8 && !found; ++k) {
      const uint32_t slot = static_cast<uint32_t>((f + k) & 7);
      if (newest.ents[slot].type == EntityType::player) {
        v = slot;
        found = true;
      }
    }
    if (!found) return std::nullopt;
    following = true;
  } else {
    return std::nullopt;
  }
  // Stores the chosen slot so that the next frame's search starts there.
  vars.set("cl_follow", static_cast<int>(v));

  // One tick behind the newest state.
  const int32_t tick = tickMs(newest);
  // With 16 ms ticks, a renderTime 8 ms past the newest state gives 0.5; times at or before it
  // give 0, the previous pose, and a tick or more after gives 1, the newest.
  float t = static_cast<float>(static_cast<double>(static_cast<int64_t>(renderTime) -
                                                   static_cast<int32_t>(newest.game_time)) /
                               tick);
  t = std::clamp(t, 0.0f, 1.0f);

  const gamelogic::PlayerEntity& now = newest.ents[v].player;
  const ViewPose pose = interpolateView(previous, newest, v, t);
  uint16_t yaw = pose.yaw;
  uint16_t pitch = pose.pitch;

  int16_t pitchCorrection = 0;
  int16_t yawCorrection = 0;
  if (!following) {
    if ((now.view_lock & 3) != 0) {
      // The server forces the view: show its angles and turn the input there.
      yaw = now.yaw;
      pitch = now.pitch;
      // Entity angle minus input angle, wrapped to signed 16 bits.
      pitchCorrection = static_cast<int16_t>(static_cast<uint16_t>(now.pitch - static_cast<uint16_t>(input.pitch)));
      yawCorrection = static_cast<int16_t>(static_cast<uint16_t>(now.yaw - input.yaw));
    } else {
      // Not under a forced view, the local view takes the input's angles directly instead of the
      // interpolated ones.
      yaw = input.yaw;
      pitch = static_cast<uint16_t>(input.pitch);
    }
  }

  return RenderContext(newest, pose.eye, yaw, pitch, v, following ? 1 : 0, renderTime, 1, pitchCorrection,
                       yawCorrection);
}

}  // namespace zk
