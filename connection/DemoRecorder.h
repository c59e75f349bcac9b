#pragma once
// Writes a demo file while the client follows a game: the version unit at
// once, the world and the first whole state at init, then one delta per
// state and the server's messages and map changes. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "connection/DemoProtocol.h"
#include "core/Console.h"
#include "core/LockedRef.h"
#include "core/RegularFile.h"
#include "game/GameState.h"
#include "world/World.h"

namespace zk {

class DemoRecorder {
 public:
  class Error : public std::runtime_error {
   public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
  };

  // Creates or truncates exactly `file`, a regular file, and writes the
  // version unit.
  DemoRecorder(Console& console, const std::string& file);
  // Prints "Demo recording complete." and closes the file.
  ~DemoRecorder();

  DemoRecorder(const DemoRecorder&) = delete;
  DemoRecorder& operator=(const DemoRecorder&) = delete;

  // The world unit and the first whole state; the caller calls it once,
  // while not initialised.
  void init(const zk::World& world, uint32_t player, zk::GameState state);
  // One state as a delta against the last state written.
  void write_gs(const zk::GameState& state);
  void write_msg(const std::string& text);
  void write_map_change(const std::string& map);

  // Hands what is written so far to the file, so that it can be read.
  void flush() { out_.flush(); }

  // True once init has run: from then on states go out as deltas, and
  // messages and map changes are written.
  bool initialised() const { return initialised_; }

 private:
  void write(const demo_protocol::Unit& unit);
  void writeText(uint32_t tag1, const std::string& text, const char* caller);
  void print(const std::string& line);

  std::function<LockedRef<std::ostream>()> print_;
  bool initialised_ = false;
  GameState last_{};            // base of the next delta
  uint32_t lastTime_ = 0;       // tag2 of messages and map changes
  RegularOutFile out_;
  std::string name_;
  std::array<uint8_t, sizeof(GameState)> xor_{};  // scratch: state XOR last_
  demo_protocol::Unit unit_{};  // reused, so a delta allocates nothing
};

}  // namespace zk
