/*
 * Builds and parses the client side of game messages. decodeServerMessage dispatches on the first
 * byte; state messages go to decodeGameState, which checks order against the newest stored state,
 * finds a delta's base among the stored states, run-length decodes the payload into zeroed scratch
 * and XORs it onto that base. Problems come back as console lines, error lines and events, except
 * a payload that cannot decode, which throws. The world-number helpers keep a 16-bit count of map
 * loads that skips 0 when it wraps.
 */
#include "connection/GameMessages.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "connection/RunLength.h"
#include "core/Parameters.h"
#include "net/Protocol.h"

namespace zk {

namespace {

// Little-endian; the caller must supply four readable bytes.
uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void writeU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

const char* kMalformed = "error: received malformed state from server";

// Decodes the parameters after the type byte; on failure adds the console
// line "Couldn't read <name> parameters: <why>" and returns empty.
std::optional<Parameters> readParameters(std::span<const uint8_t> message, const char* name,
                                         DecodedMessage& out) {
  Parameters p;
  try {
    p.read(message.data() + 1, message.size() - 1);
  } catch (const std::exception& e) {
    out.console.push_back(std::string("Couldn't read ") + name + " parameters: " + e.what());
    return std::nullopt;
  }
  return p;
}

void decodeGameState(std::span<const uint8_t> message, const std::deque<GameState>& stored, uint32_t local,
                     int64_t receivedUs, DecodedMessage& out) {
  // At least one payload byte must follow the 20-byte header.
  if (message.size() <= GameStateHeader::kSize) throw std::runtime_error(kMalformed);
  const GameStateHeader h = GameStateHeader::read(message);

  // With no stored state there is no base for a delta.
  if (stored.empty() && h.delta != 0) {
    out.errors.push_back("Warning: dropping initial delta packet: " + h.dump());
    return;
  }
  if (!stored.empty()) {
    const int32_t newest = static_cast<int32_t>(stored.back().game_seq);
    // Sequence numbers compare as signed 32-bit values; a seq equal to the newest is kept.
    if (static_cast<int32_t>(h.seq) < newest) {
      std::ostringstream line;
      line << "Warning: s2c out of order (" << static_cast<int32_t>(h.seq) << " < " << newest << "), dropping.";
      out.errors.push_back(line.str());
      out.errors.push_back("Dump of s2c: " + h.dump());
      out.outOfOrder = true;
      return;
    }
  }

  const GameState* base = nullptr;
  if (h.delta != 0) {
    // Linear search, oldest first; stored is non-empty here, since an empty store with a delta
    // returned above.
    for (const GameState& s : stored) {
      if (s.game_seq == h.delta_seq) {
        base = &s;
        break;
      }
    }
    if (!base) {
      const GameState& newest = stored.back();
      out.console.push_back("Warning: dropping delta packet: ");
      out.console.push_back("gsOld seq: [:" + std::to_string(stored.front().game_seq) + ", " +
                            std::to_string(newest.game_seq));
      out.console.push_back("s2c.delta_gameseq = " + std::to_string(h.delta_seq));
      out.console.push_back("s2c.svseq = " + std::to_string(h.seq));
      // Guards the inputs index; a local outside the player slots shows 0.
      const uint32_t ack = local < static_cast<uint32_t>(gamelogic::kMaxPlayers) ? newest.inputs[local].ack : 0;
      out.console.push_back("gs.my lastgameseq = " + std::to_string(ack));
      out.events.emplace_back(client_event::ResetStateAck{});
      return;
    }
  }

  // Decode into zeroed scratch so that a short payload never leaves stale
  // bytes behind, and only a payload of exactly one state is used.
  client_event::NewGameState ev{};
  auto* bytes = reinterpret_cast<uint8_t*>(&ev.state);
  const std::span<const uint8_t> payload = message.subspan(GameStateHeader::kSize);
  const std::optional<uint32_t> n =
      RLE_Uncompress(payload.data(), bytes, static_cast<uint32_t>(payload.size()), sizeof(GameState));
  // Per the header, a payload cut short or decoding past one state gives no value and is thrown as
  // malformed.
  if (!n) throw std::runtime_error(kMalformed);
  // A payload decoding to fewer bytes is only dropped with a warning.
  if (*n != sizeof(GameState)) {
    out.errors.push_back("Warning: dropping state of " + std::to_string(*n) + " bytes instead of " +
                         std::to_string(sizeof(GameState)) + ": " + h.dump());
    return;
  }
  if (base) {
    const auto* b = reinterpret_cast<const uint8_t*>(base);
    // A delta is an XOR against its base; a full state (delta 0) is used as decoded.
    for (size_t i = 0; i < sizeof(GameState); ++i) bytes[i] ^= b[i];
  }
  ev.local = local;
  // Spectating only for a valid slot whose own entity is a spectator.
  ev.spectating = local < static_cast<uint32_t>(gamelogic::kMaxPlayers) &&
                  ev.state.ents[local].type == gamelogic::EntityType::spectator;
  ev.receivedUs = receivedUs;
  out.events.emplace_back(std::move(ev));
}

}  // namespace

GameStateHeader GameStateHeader::read(std::span<const uint8_t> m) {
  return {readU32(m.data()), readU32(m.data() + 4), readU32(m.data() + 8), readU32(m.data() + 12),
          readU32(m.data() + 16)};
}

void GameStateHeader::write(uint8_t* out) const {
  writeU32(out, type);
  writeU32(out + 4, len);
  writeU32(out + 8, seq);
  writeU32(out + 12, delta);
  writeU32(out + 16, delta_seq);
}

std::string GameStateHeader::dump() const {
  return "len:" + std::to_string(len) + " seq:" + std::to_string(seq) + " delta:" + std::to_string(delta) +
         " delta_seq:" + std::to_string(delta_seq);
}

std::optional<uint16_t> parseWorldNumber(const std::string& text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  // from_chars already fails on empty text; the other checks reject trailing text, zero and values
  // past 16 bits. "42" gives 42; "42x", "0" and "70000" give none.
  if (text.empty() || ec != std::errc() || ptr != end || value == 0 || value > 0xffff) return std::nullopt;
  return static_cast<uint16_t>(value);
}

uint16_t nextWorldNumber(uint16_t n) {
  const auto next = static_cast<uint16_t>(n + 1);
  // 65535 wraps to 0, which means no number, so 1 follows instead.
  return next == 0 ? 1 : next;
}

// The difference is taken mod 65536 and read as signed: a=3, b=65534 gives 5, newer; a equal to b
// gives 0, not newer; a difference of exactly 32768 reads as -32768, not newer.
bool worldNumberNewer(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)) > 0; }

uint16_t reportedWorld(const GameInput& input) {
  return static_cast<uint16_t>(input.pad1[0] | input.pad1[1] << 8);
}

void setReportedWorld(GameInput& input, uint16_t number) {
  input.pad1[0] = static_cast<uint8_t>(number);
  input.pad1[1] = static_cast<uint8_t>(number >> 8);
}

std::array<uint8_t, kInputMessageSize> buildInputMessage(const GameInput& input) {
  // Zeroed, then the input copied as its in-memory bytes after the type byte.
  std::array<uint8_t, kInputMessageSize> m{};
  m[0] = protocol::C2S_INPUT;
  std::memcpy(m.data() + 1, &input, sizeof input);
  return m;
}

DecodedMessage decodeServerMessage(std::span<const uint8_t> message, const std::deque<GameState>& stored,
                                   uint32_t local, int64_t receivedUs) {
  DecodedMessage out;
  // An empty message has no type byte and gives an empty result.
  if (message.empty()) return out;
  switch (message[0]) {
    case protocol::S2C_INIT: {
      // A numbered reply is our server answering our join once more (its
      // first answer was slow, or a datagram was doubled): nothing to say.
      Parameters p;
      // Any parse failure leaves worldNumber empty, which leads to the Unexpected line.
      try {
        p.read(message.data() + 1, message.size() - 1);
        out.worldNumber = parseWorldNumber(p.get(kWorldNumberKey));
      } catch (const std::exception&) {
      }
      if (!out.worldNumber) out.console.push_back("Unexpected S2C_INIT.");
      break;
    }
    case protocol::S2C_PARAMS:
      out.console.push_back("Unexpected S2C_PARAMS.");
      break;
    case protocol::S2C_DROP: {
      out.console.push_back("Dropped from server:");
      if (auto p = readParameters(message, "S2C_DROP", out)) out.console.push_back("  " + p->get("msg"));
      // Disconnected is posted even when the parameters could not be read.
      out.events.emplace_back(client_event::Disconnected{});
      break;
    }
    case protocol::S2C_GAMESTATE:
      decodeGameState(message, stored, local, receivedUs, out);
      break;
    case protocol::S2C_MSG:
      if (auto p = readParameters(message, "S2C_MSG", out)) {
        const std::string& info = p->get("info");
        // "forceready" is its own event; any other info becomes a Print, flagged chat or major by
        // that value.
        if (info == "forceready")
          out.events.emplace_back(client_event::ForceReady{});
        else
          out.events.emplace_back(client_event::Print{p->get("msg"), info == "chat", info == "major"});
      }
      break;
    case protocol::S2C_MAPCHANGE:
      if (auto p = readParameters(message, "S2C_MAPCHANGE", out)) {
        out.events.emplace_back(client_event::LoadWorld{p->get("g_map")});
        // worldNumber stays empty when the value does not parse.
        out.worldNumber = parseWorldNumber(p->get(kWorldNumberKey));
      }
      break;
    // Other message types give an empty result.
    default:
      break;
  }
  return out;
}

}  // namespace zk
