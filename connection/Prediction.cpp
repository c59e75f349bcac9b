/*
 * Replays the local player's inputs that the server has not applied yet on a reused copy of the
 * base state. predict starts at the time of the input the server last applied and picks each
 * step's input with chooseInput. It runs gamelogic::predict_step tick by tick up to the target,
 * then one partial step. While the entity's view_lock shows a forced view, the replayed angles are
 * shifted by the gap between the entity's and the input's angles, and forceWaitDeadline carries
 * across calls. Smoothing holds a decaying error between successive predictions, cleared by reset.
 */
#include "connection/Prediction.h"

#include <algorithm>
#include <memory>

#include "connection/Timeline.h"
#include "game/GameLogic.h"

namespace zk {

using gamelogic::EntityType;

namespace {

// Signed difference a - b on the u16 circle: 10 - 65530 wraps to 16, not -65520.
int16_t angleDiff(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

// Game times travel as u32 and are compared as signed values.
int64_t signedTime(uint32_t t) { return static_cast<int32_t>(t); }

}  // namespace

Prediction::Args::Args(const GameState& base_, const World& world_, uint32_t local_,
                       const std::deque<GameInput>& inputs_, int32_t target_,
                       std::optional<int32_t> forceWait_, std::optional<int32_t> maxPredict_)
    : base(base_),
      world(world_),
      local(local_),
      inputs(inputs_),
      target(target_),
      forceWait(forceWait_),
      maxPredict(maxPredict_) {
  if (!base.is_player(local) || base.inputs[local].ack == 0 || inputs.empty()) throw Invalid();
}

// Scans every input. With inputs at 100, 116 (seq 5) and 116 (seq 6) and t = 120, the seq 6 input
// wins; t = 99 gives null, and step then keeps the slot's previous input.
const GameInput* chooseInput(const std::deque<GameInput>& inputs, int64_t t) {
  const GameInput* best = nullptr;
  for (const GameInput& in : inputs) {
    const int64_t time = signedTime(in.time);
    if (time > t) continue;
    if (!best || time > signedTime(best->time) ||
        (time == signedTime(best->time) && in.sequence > best->sequence))
      best = &in;
  }
  return best;
}

Prediction::Result Prediction::predict(const Args& args) {
  const int local = static_cast<int>(args.local);
  // The scratch state is kept between calls: this runs every frame.
  if (m_work)
    *m_work = args.base;
  else
    m_work = std::make_unique<GameState>(args.base);
  GameState* work = m_work.get();
  // The local input slot of the base holds the last input the server applied, so the replay starts
  // from its time.
  const int64_t t0 = signedTime(work->inputs[local].time);
  int64_t target = args.target;
  // Caps the replay at maxPredict ms past t0, a negative cap counting as 0: t0 = 1000, target 1300
  // and maxPredict 200 give 1200.
  if (args.maxPredict) target = std::min<int64_t>(target, t0 + std::max<int32_t>(*args.maxPredict, 0));

  // ent and slot refer into the scratch state, so after each step they show that step's results.
  const gamelogic::PlayerEntity& ent = work->ents[local].player;
  GameInput& slot = work->inputs[local];
  const int counter = ent.view_lock & 3;

  auto result = [&](int16_t pitchOff, int16_t yawOff) {
    Result r{};
    std::copy(ent.pos, ent.pos + 3, r.pos);
    r.yaw = ent.yaw;
    r.pitch = ent.pitch;
    r.pitchCorrection = pitchOff;
    r.yawCorrection = yawOff;
    return r;
  };

  // Nothing to replay: the base position is returned, and under a forced view the corrections are
  // the gap between the entity's and the input's angles.
  if (t0 >= target) {
    if (counter == 0) return result(0, 0);
    return result(angleDiff(ent.pitch, static_cast<uint16_t>(slot.pitch)), angleDiff(ent.yaw, slot.yaw));
  }

  // While the server forces the view, the replayed inputs are turned by the
  // forced amount so that the replay matches what the server applied.
  int16_t pitchOff = 0;
  int16_t yawOff = 0;
  bool waiting = false;
  if (counter == 1) {
    pitchOff = angleDiff(ent.pitch, static_cast<uint16_t>(slot.pitch));
    yawOff = angleDiff(ent.yaw, slot.yaw);
    waiting = true;
    if (args.forceWait) forceWaitDeadline = static_cast<uint32_t>(t0 + *args.forceWait);
  }

  // One step ending at game time t: the slot takes the input chosen for t, turned by the current
  // offsets, then the game step runs for dt ms. A forced view seen after the step recomputes the
  // offsets at once when not yet waiting, otherwise only once t reaches the deadline, which then
  // moves forceWait past t.
  auto step = [&](int64_t t, uint32_t dt) {
    if (const GameInput* in = chooseInput(args.inputs, t)) {
      slot = *in;
      slot.pitch = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(slot.pitch) + pitchOff));
      slot.yaw = static_cast<uint16_t>(slot.yaw + static_cast<uint16_t>(yawOff));
    }
    gamelogic::predict_step(*work, args.world, local, dt);
    if ((ent.view_lock & 3) != 0 && (!waiting || t >= signedTime(forceWaitDeadline))) {
      waiting = true;
      pitchOff = angleDiff(ent.pitch, static_cast<uint16_t>(slot.pitch));
      yawOff = angleDiff(ent.yaw, slot.yaw);
      if (args.forceWait) forceWaitDeadline = static_cast<uint32_t>(t + *args.forceWait);
    }
  };

  // Whole ticks first, then the remainder: t0 = 1000, tick 16 and target 1040 step at 1016 and
  // 1032, then 8 ms at 1040.
  const int32_t tick = tickMs(*work);
  int64_t t = t0 + tick;
  for (; t <= target; t += tick) step(t, static_cast<uint32_t>(tick));
  const int64_t rem = target - (t - tick);
  if (rem > 0) step(target, static_cast<uint32_t>(rem));

  return result(pitchOff, yawOff);
}

// A count that differs from the held one means a new state, so the jump from q to p is added to
// the error; without q the error is dropped. Example: last output 5, q 5, p 3 and decay 0.5 give
// error 2, then 1, and output 4, clamped between the last output and p.
Smoothing::Vec Smoothing::smooth(uint64_t count, const Vec& p, const std::optional<Vec>& q, float decay) {
  if (m_count && *m_count != count) {
    if (q) {
      for (int i = 0; i < 3; ++i) m_error[i] += (*q)[i] - p[i];
    } else {
      m_error = {0, 0, 0};
    }
  }
  m_count = count;
  Vec out;
  for (int i = 0; i < 3; ++i) {
    m_error[i] *= decay;
    out[i] = p[i] + m_error[i];
  }
  if (m_last) {
    for (int i = 0; i < 3; ++i) {
      const float lo = std::min((*m_last)[i], p[i]);
      const float hi = std::max((*m_last)[i], p[i]);
      out[i] = std::clamp(out[i], lo, hi);
    }
  }
  m_last = out;
  return out;
}

// After a reset the next smooth call clamps nothing, because there is no last output.
void Smoothing::reset(uint64_t count) {
  m_count = count;
  m_error = {0, 0, 0};
  m_last.reset();
}

}  // namespace zk
