#pragma once
// Client-side prediction of the local player: replays the inputs the server
// has not applied yet on a copy of the newest state, through the same game
// step the server runs, and smooths the jump when a new state shows that the
// last prediction was off.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>

#include "game/GameState.h"
#include "world/World.h"

namespace zk {

class Prediction {
 public:
  // One prediction's inputs. Refers to, does not copy, the base state, the
  // world and the input history; they must outlive the predict call.
  struct Args {
    class Invalid : public std::runtime_error {
     public:
      Invalid() : std::runtime_error("invalid prediction arguments") {}
    };

    // Throws Invalid when local is not a player slot holding a player, when
    // the server has not acknowledged a state in the local input yet, or when
    // there is no input to replay.
    Args(const GameState& base, const World& world, uint32_t local, const std::deque<GameInput>& inputs,
         int32_t target, std::optional<int32_t> forceWait, std::optional<int32_t> maxPredict);

    const GameState& base;
    const World& world;
    uint32_t local;
    const std::deque<GameInput>& inputs;  // oldest first
    int32_t target;                       // game ms to predict up to
    std::optional<int32_t> forceWait;     // net_force_wait
    std::optional<int32_t> maxPredict;    // net_maxpredict
  };

  struct Result {
    float pos[3];
    uint16_t yaw;
    uint16_t pitch;
    int16_t pitchCorrection;
    int16_t yawCorrection;
  };

  // Runs the game step from the time of the last input the server applied up
  // to the target, in whole ticks and one partial step. Keeps the force-wait
  // deadline between calls.
  Result predict(const Args& args);

  uint32_t forceWaitDeadline = 0;  // game ms

 private:
  std::unique_ptr<GameState> m_work;
};

// The input replayed at game time t: the greatest time not above t, the
// greater sequence number among equal times. Null when none qualifies.
const GameInput* chooseInput(const std::deque<GameInput>& inputs, int64_t t);

// Spreads a misprediction over several frames: the shown position starts at
// the old prediction and decays towards the new one, never overshooting.
class Smoothing {
 public:
  using Vec = std::array<float, 3>;

  // count: states received so far; p: this frame's prediction; q: the
  // prediction from the previous state, given in the first frame after a new
  // state arrived.
  Vec smooth(uint64_t count, const Vec& p, const std::optional<Vec>& q, float decay);
  void reset(uint64_t count);

  // True when a count is held and differs from count (a state has arrived).
  bool countDiffers(uint64_t count) const { return m_count && *m_count != count; }

 private:
  std::optional<uint64_t> m_count;
  Vec m_error{0, 0, 0};
  std::optional<Vec> m_last;
};

}  // namespace zk
