#pragma once
// Game messages between client and game server once a connection is live:
// the game-state header, the input message, and the decoder that turns one
// server message into client events. The decoder is a plain function of the
// message and the stored states, so the connection only adds locks and
// threads around it.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "connection/ClientEvent.h"
#include "game/GameState.h"

namespace zk {

// The 20-byte header of a game-state message: five little-endian u32.
struct GameStateHeader {
  static constexpr size_t kSize = 20;

  uint32_t type;       // first byte is the message type
  uint32_t len;        // not checked; shown in dumps
  uint32_t seq;        // game sequence number of the state carried
  uint32_t delta;      // non-zero: the payload is a delta
  uint32_t delta_seq;  // game sequence number of a delta's base

  // Needs at least kSize bytes.
  static GameStateHeader read(std::span<const uint8_t> message);
  void write(uint8_t* out) const;
  // "len:.. seq:.. delta:.. delta_seq:.."
  std::string dump() const;
};

constexpr size_t kInputMessageSize = 1 + sizeof(GameInput);

// The input message: the type byte, then the input record as held in memory.
std::array<uint8_t, kInputMessageSize> buildInputMessage(const GameInput& input);

// World numbers. The server numbers its map loads over its life and sends
// the number beside "g_map" in S2C_INIT and S2C_MAPCHANGE, so that a client
// can tell a new change from a repeat or from an older change that arrives
// late (both carry only a map name otherwise). The client reports the number
// of the world it has loaded in bytes 22 and 23 of its inputs (little-endian);
// 0 there, or no key in a message, means no number.
inline constexpr const char* kWorldNumberKey = "g_mapnum";
// The key's text as a number 1..65535; none for anything else.
std::optional<uint16_t> parseWorldNumber(const std::string& text);
// The number that follows n; 0 is skipped when the count wraps.
uint16_t nextWorldNumber(uint16_t n);
// Whether a comes after b, counting forward through the wrap: a lies within
// the half of the number space that follows b.
bool worldNumberNewer(uint16_t a, uint16_t b);
uint16_t reportedWorld(const GameInput& input);
void setReportedWorld(GameInput& input, uint16_t number);

// What one server message gives: events in posting order, console lines and
// standard-error lines (each without its line end). outOfOrder: the message
// was a state older than the newest stored one, dropped with its warning.
// worldNumber: the valid world number of an S2C_MAPCHANGE, or of an S2C_INIT
// (the server repeating its reply to our join, which gives no event).
struct DecodedMessage {
  std::vector<ClientEvent> events;
  std::vector<std::string> console;
  std::vector<std::string> errors;
  bool outOfOrder = false;
  std::optional<uint16_t> worldNumber;
};

// Decodes one server message against the stored states (oldest first) for
// the local player slot. receivedUs stamps a new state. Throws
// std::runtime_error "error: received malformed state from server" for a
// game-state message that cannot be a state (too short, or a payload that is
// cut short or decodes to more than one state).
DecodedMessage decodeServerMessage(std::span<const uint8_t> message, const std::deque<GameState>& stored,
                                   uint32_t local, int64_t receivedUs);

}  // namespace zk
