/*
 * Estimates the server's game clock from state arrivals and keeps the received states.
 * Timeline::add passes each state's game time and the program clock to ClockOffset::update, which
 * keeps the newest 50 samples and adjusts the offset between the two clocks. snapshot copies the
 * two newest states and reads gameClock, which adds the offset to the program time and does not
 * fall below the last value it returned, unless an update reset has lowered that value.
 */
#include "connection/Timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>

namespace zk {

void ClockOffset::update(const ClockSample& sample, const ClockSettings& settings, std::ostream& debugOut) {
  const int64_t candidate = sample.game - sample.wall;
  const bool first = m_samples.empty();
  if (first) m_offset = candidate;
  m_samples.push_back(sample);
  while (m_samples.size() > kMaxSamples) m_samples.pop_front();

  // The gap between this arrival's offset and the current estimate.
  const int64_t delta = candidate - m_offset;
  if (settings.debugdeltas)
    debugOut << "\ndelta:" << delta << "\nold offset:" << m_offset << "\nnew offset:" << candidate << "\n";

  // Setting m_last to the sample's game time lets gameClock go back after a jump.
  if (first || std::llabs(delta) > 500) {
    // A jump: take the new offset outright, even if the clock goes back.
    m_offset = candidate;
    m_last = sample.game;
  } else if (std::llabs(delta) >= 31) {
    m_offset = (candidate + m_offset) / 2;
  } else if (delta > settings.deltaMax) {
    m_offset += settings.deltaDecr;
  } else if (delta < settings.deltaMin) {
    m_offset -= settings.deltaIncr;
  }

  if (settings.debugdeltas) {
    debugOut << "set offset:" << m_offset << "\n";
    if (m_samples.size() >= 2) {
      const ClockSample& a = m_samples[m_samples.size() - 2];
      const ClockSample& b = m_samples.back();
      double sum = 0;
      // RMS of how much each arrival gap differs from its game-time gap, over the stored samples.
      for (size_t i = 1; i < m_samples.size(); ++i) {
        const double d = static_cast<double>((m_samples[i].wall - m_samples[i - 1].wall) -
                                             (m_samples[i].game - m_samples[i - 1].game));
        sum += d * d;
      }
      debugOut << "deltas: wall=" << (b.wall - a.wall) << " game=" << (b.game - a.game)
               << " seq=" << b.seq << " RMS=" << std::sqrt(sum / static_cast<double>(m_samples.size() - 1))
               << "\n";
    }
  }
}

int64_t ClockOffset::gameClock(int64_t nowMs) {
  const int64_t value = nowMs + m_offset;
  if (m_last > value) return m_last;
  m_last = value;
  return value;
}

void Timeline::add(const GameState& state, int64_t nowMs, const ClockSettings& settings,
                   std::ostream& debugOut) {
  // The game time is read as signed 32-bit, matching the game times compared in prediction.
  clock.update({nowMs, static_cast<int32_t>(state.game_time), state.game_seq}, settings, debugOut);
  ++received;
  states.push_back(state);
  while (states.size() > kMaxStates) states.pop_front();
}

void Timeline::snapshot(int64_t nowMs, TimelineSnapshot& out) {
  out.newest = states.back();
  out.previous = states.size() >= 2 ? states[states.size() - 2] : states.back();
  out.clock = clock.gameClock(nowMs);
  out.received = received;
}

int32_t tickMs(const GameState& state) {
  // tick_rate 60 gives 1000 / 60 = 16 ms; rates above 1000 still give 1.
  const int32_t r = std::max<int32_t>(state.rules.tick_rate, 1);
  return std::max<int32_t>(1000 / r, 1);
}

}  // namespace zk
