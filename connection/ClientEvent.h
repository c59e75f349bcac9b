#pragma once
// What a game source (live connection, demo playback) and the client
// application tell the main loop. Tags 0..6 come from game sources, 7..9 from
// the application itself; the order of the alternatives is the tag order.

#include <cstdint>
#include <string>
#include <variant>

#include "core/Parameters.h"
#include "game/GameState.h"

namespace zk {

namespace client_event {

// A server text: a chat line when chat is set, a prominent message when major is.
struct Print {
  std::string text;
  bool chat;
  bool major;
};

struct LoadWorld {
  std::string map;
};

// The next input must acknowledge no state, so that the server sends a full one.
struct ResetStateAck {};

struct ForceReady {};

struct DemoFinished {};

struct Disconnected {};

struct NewGameState {
  zk::GameState state;
  uint32_t local;      // the local player's slot, 0..7
  bool spectating;     // the local slot holds a spectator
  int64_t receivedUs;  // program clock, microseconds
};

struct SettingChanged {
  std::string name;
  std::string value;
};

struct ServerCommand {
  uint16_t type;
  Parameters params;
};

struct ListClients {};

}  // namespace client_event

using ClientEvent =
    std::variant<client_event::Print, client_event::LoadWorld, client_event::ResetStateAck,
                 client_event::ForceReady, client_event::DemoFinished, client_event::Disconnected,
                 client_event::NewGameState, client_event::SettingChanged,
                 client_event::ServerCommand, client_event::ListClients>;

}  // namespace zk
