/*
 * Plays a demo file as a stream of client events. open checks the version, world and first
 * whole-state units; the constructor seeds the current, previous and delta-base states from that
 * state and queues the first world load. Each getRenderContext advances a demo clock by real
 * elapsed time times demoscale, reads due units through readAhead and handleUnit into three
 * pending queues, releases due entries as events in time order, and builds a view interpolated
 * between the previous and current state. Once the file ends or fails and the queues drain, one
 * DemoFinished is posted.
 */
#include "connection/Playback.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "connection/RenderContextBuilder.h"
#include "connection/Timeline.h"
#include "core/Clock.h"

namespace zk {

using namespace demo_protocol;

namespace {

// Far beyond any game time (about 140 years in microseconds), and far from
// overflowing when a huge `demoscale` pushes the clock.
constexpr int64_t kClockLimitUs = int64_t(1) << 52;

}  // namespace

Playback::Opened Playback::open(const std::string& name) {
  Opened o;
  o.file = std::make_unique<RegularInFile>(name);
  // A name not found as given is retried under demo/.
  if (!o.file->is_open()) o.file->open("demo/" + name);
  if (!o.file->is_open()) throw Error("couldn't load demo file");
  std::istream& in = *o.file;

  try {
    const Unit version = readUnit(in, kMaxVersionData);
    if (!version.data.empty()) throw Error("invalid demo header: nonempty data");
    if (version.tag1 != DEMOH_VERSION)
      throw Error("incompatible DEMOH_VERSION : expected " + std::to_string(DEMOH_VERSION) + ", found " +
                  std::to_string(version.tag1));
    if (version.tag2 != DEMO_VERSION)
      throw Error("incompatible DEMO_VERSION : expected " + std::to_string(DEMO_VERSION) + ", found " +
                  std::to_string(version.tag2));

    const Unit world = readUnit(in, kMaxWorldData);
    if (world.tag1 != DEMOH_WORLD)
      throw Error("incompatible DEMOH_WORLD : expected " + std::to_string(DEMOH_WORLD) + ", found " +
                  std::to_string(world.tag1));
    o.map.assign(world.data.begin(), world.data.end());
    if (o.map.find('\0') != std::string::npos) throw Error("corrupted demo: world name holds a NUL byte");

    // decodeGameState also refuses a third unit that is not DEMOH_GS or whose tag2 differs from
    // its game_time.
    o.first = decodeGameState(readUnit(in, kMaxStateData));

    // The recording player becomes the slot followed by default, so it must be a real slot.
    if (world.tag2 >= static_cast<uint32_t>(gamelogic::kMaxPlayers)) throw Error("invalid localid");
    o.player = world.tag2;
  } catch (const ReadError& e) {
    throw Error(e.what());
  } catch (const EndOfFile&) {
    throw Error("unexpected EOF");
  }
  return o;
}

// Delegating through open reads and checks the header before any member is built, so a bad file
// throws before construction.
Playback::Playback(Console& console, const std::string& name) : Playback(console, name, open(name)) {}

Playback::Playback(Console& console, const std::string& name, Opened opened)
    : print_(console.constream_factory()),
      file_(std::move(opened.file)),
      player_(opened.player),
      current_(opened.first),
      previous_(opened.first),
      deltaBase_(opened.first) {
  events_.push_back(client_event::LoadWorld{std::move(opened.map)});
  // Clock and stopwatch start at the first state's time, so the first frame's d is the real time
  // since construction.
  const int32_t startMs = static_cast<int32_t>(current_.game_time);
  demoClockUs_ = int64_t(startMs) * 1000;
  stopwatch_.resetMs(startMs);
  console.variables.set("cl_follow", static_cast<int>(player_));
  print("Playing demo '" + name + "'.");
}

Playback::~Playback() {
  try {
    print("Demo playback complete.");
  } catch (...) {
  }
}

std::optional<ClientEvent> Playback::pollEvent() {
  if (events_.empty()) return std::nullopt;
  std::optional<ClientEvent> e(std::move(events_.front()));
  events_.pop_front();
  return e;
}

std::optional<GameState> Playback::getGameState() { return current_; }

std::optional<RenderContext> Playback::getRenderContext(Console& console, const std::optional<World>&) {
  // Demo clock.
  stopwatch_.lap();
  // The stopwatch is reset to demoClockUs_ at the end of each frame, so d is the real microseconds
  // since then; a negative d skips the frame without touching the clock.
  const int64_t d = stopwatch_.lapUs() - demoClockUs_;
  if (d < 0) return std::nullopt;
  double scale = std::strtod(console.variables.get("demoscale").c_str(), nullptr);
  // demoscale zero, negative, NaN or unparsable freezes the clock. Scale 2 with d = 16667 advances
  // it 33334 us.
  if (!(scale > 0)) scale = 0;  // also NaN
  // No time passed means no step, also for an infinite scale (inf * 0 is NaN).
  double step = d > 0 ? std::floor(scale * static_cast<double>(d)) : 0.0;
  if (!(step >= 0)) step = 0;
  // Clamping to room keeps demoClockUs_ at or below kClockLimitUs however large the scale.
  const double room = static_cast<double>(std::max<int64_t>(kClockLimitUs - demoClockUs_, 0));
  demoClockUs_ += static_cast<int64_t>(std::min(step, room));
  const int64_t demoTimeMs = demoClockUs_ / 1000;

  const bool readingFinished = readAhead(demoTimeMs);

  // Deliver what is due, earliest time first; at one time map changes, then
  // states, then messages.
  bool mapChangeNow = false;
  // Each pass picks the earliest due time among the queue fronts; each queue is appended in file
  // order and only its front is checked. With demo time 500, a message at 400 goes out first, then
  // a map change and a state at 500, in that order.
  for (;;) {
    std::optional<int64_t> t;
    auto consider = [&](int64_t x) {
      if (x <= demoTimeMs && (!t || x < *t)) t = x;
    };
    if (!pendingMapChanges_.empty()) consider(pendingMapChanges_.front().time);
    if (!pendingStates_.empty()) consider(static_cast<int32_t>(pendingStates_.front().game_time));
    if (!pendingMessages_.empty()) consider(pendingMessages_.front().time);
    if (!t) break;

    while (!pendingMapChanges_.empty() && pendingMapChanges_.front().time == *t) {
      events_.push_back(client_event::LoadWorld{std::move(pendingMapChanges_.front().text)});
      pendingMapChanges_.pop_front();
      mapChanged_ = true;
      mapChangeNow = true;
    }
    while (!pendingStates_.empty() && static_cast<int32_t>(pendingStates_.front().game_time) == *t) {
      const GameState& s = pendingStates_.front();
      const int32_t seq = static_cast<int32_t>(s.game_seq);
      const int32_t currentSeq = static_cast<int32_t>(current_.game_seq);
      // A state older than the current one is reported on standard error and dropped.
      if (seq < currentSeq) {
        std::cerr << "order messed up: " << seq << " < " << currentSeq << std::endl;
      } else {
        // After a map change the view must not glide from the old map.
        previous_ = mapChanged_ ? s : current_;
        current_ = s;
        mapChanged_ = false;
        events_.push_back(client_event::NewGameState{current_, player_, true, Clock::nowUs()});
      }
      pendingStates_.pop_front();
    }
    while (!pendingMessages_.empty() && pendingMessages_.front().time == *t) {
      events_.push_back(client_event::Print{std::move(pendingMessages_.front().text), false, false});
      pendingMessages_.pop_front();
    }
  }

  // readingFinished with eof_ means no pending states; the other queues and any held unit must
  // also be empty, and finished_ posts DemoFinished once.
  if (!finished_ && readingFinished && eof_ && pendingStates_.empty() && pendingMessages_.empty() &&
      pendingMapChanges_.empty() && !pendingUnit_) {
    events_.push_back(client_event::DemoFinished{});
    finished_ = true;
    return std::nullopt;
  }

  // The next frame's d is the real time elapsed from now.
  stopwatch_.resetUs(demoClockUs_);

  // The client loads the new world first.
  if (mapChangeNow) return std::nullopt;

  // Viewed player: cl_follow, else the next player slot cyclically.
  const long f = std::strtol(console.variables.get("cl_follow").c_str(), nullptr, 10) & 7;
  // Only the low three bits of cl_follow count, and the search walks slots from there with
  // wraparound: cl_follow 6, with slot 6 not a player and slot 7 a player, views 7, which is
  // written back.
  std::optional<uint32_t> viewed;
  for (long k = 0; k < gamelogic::kMaxPlayers && !viewed; ++k) {
    const auto slot = static_cast<uint32_t>((f + k) & 7);
    if (current_.ents[slot].type == EntityType::player) viewed = slot;
  }
  if (!viewed) return std::nullopt;
  const uint32_t v = *viewed;
  console.variables.set("cl_follow", static_cast<int>(v));

  // One tick behind the current state.
  const int32_t tick = tickMs(current_);
  // Fraction of a tick since the current state's time, clamped to 0..1: with a 50 ms tick, demo
  // time 1025 and game_time 1000 give 0.5.
  const double frac = static_cast<double>(demoTimeMs - static_cast<int32_t>(current_.game_time)) / tick;
  const float t = static_cast<float>(std::clamp(frac, 0.0, 1.0));

  const ViewPose pose = interpolateView(previous_, current_, v, t);
  return RenderContext(current_, pose.eye, pose.yaw, pose.pitch, v, 1, static_cast<int32_t>(demoTimeMs), 0, 0, 0);
}

bool Playback::readAhead(int64_t demoTimeMs) {
  if (eof_) return pendingStates_.empty();
  try {
    int read = 0;
    for (;;) {
      if (!pendingUnit_) {
        // Work per call is bounded: at most kMaxUnitsPerFrame units, and none once
        // kMaxPendingStates states wait.
        if (read == kMaxUnitsPerFrame || pendingStates_.size() >= kMaxPendingStates) return false;
        pendingUnit_ = readUnit(*file_, kMaxUnitData);
        ++read;
      }
      // A unit not yet due stays in pendingUnit_ and is tried first next call, so it is never read
      // twice.
      if (static_cast<int64_t>(pendingUnit_->tag2) > demoTimeMs) return false;
      Unit unit = std::move(*pendingUnit_);
      pendingUnit_.reset();
      handleUnit(std::move(unit));
    }
  } catch (const EndOfFile&) {
    eof_ = true;
    // Reading counts as finished only once the pending states are also delivered.
    return pendingStates_.empty();
  } catch (const ReadError& e) {
    // The stream may be misaligned, or the delta chain broken: nothing after
    // this point can be trusted. What was read before is still played.
    print(std::string("Demo playback: demo_protocol::ReadError: ") + e.what());
    eof_ = true;
    pendingUnit_.reset();
    return pendingStates_.empty();
  }
}

void Playback::handleUnit(Unit unit) {
  switch (unit.tag1) {
    case DEMOH_GSDELTA:
      // Deltas chain from the last decoded state, not the last delivered one; deltaBase_ changes
      // only if decoding succeeds.
      deltaBase_ = decodeGameStateDelta(deltaBase_, unit);
      pendingStates_.push_back(deltaBase_);
      break;
    case DEMOH_MSG:
      pendingMessages_.push_back({std::string(unit.data.begin(), unit.data.end()), unit.tag2});
      break;
    case DEMOH_MAPCHANGE: {
      std::string map(unit.data.begin(), unit.data.end());
      // Thrown as a ReadError so readAhead stops reading here.
      if (map.find('\0') != std::string::npos) throw ReadError("corrupted demo: map name holds a NUL byte");
      pendingMapChanges_.push_back({std::move(map), unit.tag2});
      break;
    }
    default:
      // Any other tag, including a repeated version, world or whole-state unit, is reported and
      // skipped.
      print("Demo playback: unrecognized tag1 = " + std::to_string(unit.tag1) +
            ", suggesting corrupted demofile.");
  }
}

void Playback::print(const std::string& line) {
  auto s = print_();
  *s << line << std::endl;
}

}  // namespace zk
