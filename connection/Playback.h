#pragma once
// Plays a demo file back as a game source. A demo clock runs at `demoscale`
// times real time; each frame reads the file only as far as that clock needs,
// delivers the due map changes, states and messages in time order, and views
// the followed player interpolated between the two newest states. Main thread
// only, so the event queue has no lock.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "connection/ClientSource.h"
#include "connection/DemoProtocol.h"
#include "core/Console.h"
#include "core/LockedRef.h"
#include "core/RegularFile.h"
#include "core/Stopwatch.h"
#include "game/GameState.h"

namespace zk {

class Playback : public ClientSource {
 public:
  class Error : public std::runtime_error {
   public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
  };

  // Units read ahead per frame at most, so a huge `demoscale` cannot stall a
  // frame; the reading catches up with the clock on later frames.
  static constexpr int kMaxUnitsPerFrame = 256;
  // Decoded states held before they are due. A sound file never holds more
  // than one frame's worth; a damaged one whose states lie far ahead of their
  // units' times would otherwise turn every few bytes of file into a whole
  // state in memory. Reading waits until the clock reaches them.
  static constexpr size_t kMaxPendingStates = 600;

  // A demo file opened and its header read, not yet played.
  struct Opened {
    std::unique_ptr<RegularInFile> file;
    std::string map;
    uint32_t player = 0;
    GameState first{};
  };

  // Opens `name`, else "demo/" + name, and reads the header and the first
  // state. Nothing else is touched, so a caller can try a name before it
  // ends what is playing. Throws Error.
  static Opened open(const std::string& name);

  // Starts playing the demo opened from `name`: queues the world load, sets
  // `cl_follow` and prints the playing line. The first form opens it and
  // throws Error.
  Playback(Console& console, const std::string& name);
  Playback(Console& console, const std::string& name, Opened opened);
  // Prints "Demo playback complete.".
  ~Playback() override;

  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Advances the playback by one frame; the world is not used.
  std::optional<RenderContext> getRenderContext(Console& console, const std::optional<World>& world) override;
  std::optional<ClientEvent> pollEvent() override;
  // Always engaged: the newest delivered state (the file's first at start).
  std::optional<GameState> getGameState() override;

 private:
  struct Timed {
    std::string text;
    uint32_t time;  // game milliseconds
  };

  bool readAhead(int64_t demoTimeMs);
  void handleUnit(demo_protocol::Unit unit);
  void print(const std::string& line);

  std::function<LockedRef<std::ostream>()> print_;
  std::deque<ClientEvent> events_;
  std::unique_ptr<RegularInFile> file_;
  uint32_t player_ = 0;
  GameState current_{};
  GameState previous_{};
  GameState deltaBase_{};
  std::deque<GameState> pendingStates_;
  Stopwatch stopwatch_;
  int64_t demoClockUs_ = 0;
  std::optional<demo_protocol::Unit> pendingUnit_;
  bool eof_ = false;  // also set when a damaged file ends the reading early
  bool finished_ = false;
  std::deque<Timed> pendingMessages_;
  std::deque<Timed> pendingMapChanges_;
  bool mapChanged_ = false;
};

}  // namespace zk
