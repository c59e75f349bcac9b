// One server message through the live connection's decoder, against three
// stored states (or none). The first byte picks the local slot (8 is out of
// range on purpose) and, with bit 7, an empty store; the rest is the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <span>
#include <stdexcept>

#include "connection/GameMessages.h"

namespace {

const std::deque<zk::GameState>& storedStates() {
  static const std::deque<zk::GameState> states = [] {
    std::deque<zk::GameState> s;
    for (uint32_t seq = 1; seq <= 3; ++seq) {
      zk::GameState gs;
      std::memset(&gs, 0, sizeof gs);
      gs.game_seq = seq;
      gs.game_time = 1000 * seq;
      gs.ents[1].type = zk::gamelogic::EntityType::player;
      gs.ents[2].type = zk::gamelogic::EntityType::spectator;
      gs.inputs[1].ack = seq;
      s.push_back(gs);
    }
    return s;
  }();
  return states;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  static const std::deque<zk::GameState> none;
  const uint32_t local = data[0] % 9;
  const auto& stored = (data[0] & 0x80) ? none : storedStates();
  try {
    const zk::DecodedMessage d = zk::decodeServerMessage(std::span<const uint8_t>(data + 1, size - 1), stored, local, 0);
    if (d.events.size() > 1) std::abort();  // one message, at most one event
    for (const zk::ClientEvent& e : d.events)
      if (auto* s = std::get_if<zk::client_event::NewGameState>(&e))
        if (s->local != local) std::abort();
  } catch (const std::runtime_error&) {
    // A malformed state: the connection ends.
  }
  return 0;
}
