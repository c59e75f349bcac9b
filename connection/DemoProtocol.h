#pragma once
// Demo files: a plain sequence of tagged units (u32 tag1, u32 tag2, u32 len,
// len data bytes; little-endian), shared by the recorder and the playback.
// The order is a version unit, the world unit, one whole state, then deltas,
// messages and map changes.

#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/GameState.h"

namespace zk::demo_protocol {

enum : uint32_t {
  DEMOH_VERSION = 0,    // tag2: DEMO_VERSION; no data
  DEMOH_WORLD = 1,      // tag2: recording player 0..7; data: world name
  DEMOH_GS = 2,         // tag2: game_time; data: the whole state
  DEMOH_GSDELTA = 3,    // tag2: game_time; data: run-length coded XOR with the previous state
  DEMOH_MSG = 4,        // tag2: game_time of the last state before it; data: message text
  DEMOH_MAPCHANGE = 5,  // tag2: as for DEMOH_MSG; data: map name
};

constexpr uint32_t DEMO_VERSION = 1;

// Largest data the playback accepts for the version, world, first state and
// every later unit.
constexpr uint32_t kMaxVersionData = 4;
constexpr uint32_t kMaxWorldData = 4096;
constexpr uint32_t kMaxStateData = sizeof(GameState);
constexpr uint32_t kMaxUnitData = 2 * sizeof(GameState);

struct Unit {
  uint32_t tag1;
  uint32_t tag2;
  std::vector<uint8_t> data;
};

class WriteError : public std::runtime_error {
 public:
  explicit WriteError(const std::string& what) : std::runtime_error(what) {}
};

class ReadError : public std::runtime_error {
 public:
  explicit ReadError(const std::string& what) : std::runtime_error(what) {}
};

// The stream ended cleanly at a unit boundary.
class EndOfFile {};

// Neither flushes nor closes. Throws WriteError naming the field that failed.
void writeUnit(std::ostream& out, const Unit& unit);

// Reads one unit whose data may hold at most maxlen bytes (checked before any
// allocation). Throws EndOfFile when no byte is left, ReadError otherwise.
Unit readUnit(std::istream& in, uint32_t maxlen);

// The state of a DEMOH_GS unit. Throws ReadError.
GameState decodeGameState(const Unit& unit);

// The state a DEMOH_GSDELTA unit makes of previous; previous is untouched on
// failure. Throws ReadError.
GameState decodeGameStateDelta(const GameState& previous, const Unit& unit);

}  // namespace zk::demo_protocol
