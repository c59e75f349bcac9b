#pragma once
// The received states of a live connection and the estimate of the server's
// game clock taken from their arrival times. Plain values: the connection
// guards them with its timeline lock and passes the program clock in.

#include <cstdint>
#include <deque>
#include <iosfwd>

#include "game/GameState.h"

namespace zk {

// The settings that steer the clock-offset estimate.
struct ClockSettings {
  bool debugdeltas = false;
  int32_t deltaMin = 0;
  int32_t deltaMax = 0;
  int32_t deltaIncr = 0;
  int32_t deltaDecr = 0;
};

struct ClockSample {
  int64_t wall;  // program clock, ms, at arrival
  int64_t game;  // the state's game time, read as signed 32-bit
  uint64_t seq;  // the state's game sequence number
};

// Offset of the server's game clock from the program clock, smoothed so that
// jitter does not shake the clock while a real jump resets it.
class ClockOffset {
 public:
  static constexpr size_t kMaxSamples = 50;

  // Debug lines (with debugdeltas) go to debugOut.
  void update(const ClockSample& sample, const ClockSettings& settings, std::ostream& debugOut);
  // Estimated server game time at program-clock nowMs; never smaller than a
  // value handed out before, except after a reset by update.
  int64_t gameClock(int64_t nowMs);

  int64_t offset() const { return m_offset; }
  const std::deque<ClockSample>& samples() const { return m_samples; }

 private:
  std::deque<ClockSample> m_samples;
  int64_t m_offset = 0;
  int64_t m_last = 0;
};

// What one frame needs of the timeline, copied under its lock.
struct TimelineSnapshot {
  GameState newest;
  GameState previous;  // the newest again while only one state is stored
  int64_t clock;       // game clock at the snapshot's program time
  uint64_t received;   // states added since the timeline was created
};

struct Timeline {
  static constexpr size_t kMaxStates = 600;

  std::deque<GameState> states;  // oldest first, never empty once created
  ClockOffset clock;
  uint64_t received = 0;

  void add(const GameState& state, int64_t nowMs, const ClockSettings& settings, std::ostream& debugOut);
  // Requires at least one state.
  void snapshot(int64_t nowMs, TimelineSnapshot& out);
};

// Milliseconds of one game tick from a state's tick rate (rate below 1
// counts as 1; at least 1 ms).
int32_t tickMs(const GameState& state);

}  // namespace zk
