#pragma once
// What the client, the game server, the master server and the tests agree on:
// message type codes, default ports and the datagram header layout.

#include <cstddef>
#include <cstdint>

namespace zk::protocol {

// First payload byte of every message.
enum MessageType : uint8_t {
  C2S_CONNECT = 1,
  S2C_INIT = 2,
  C2S_DISCONNECT = 3,
  S2C_DROP = 4,
  C2S_SETTING = 5,
  S2C_PARAMS = 6,
  C2S_ADMIN = 7,
  C2S_RC = 8,
  C2S_SPEC = 9,
  C2S_PLAY = 10,
  C2S_VOTE = 11,
  C2S_INPUT = 12,
  S2C_GAMESTATE = 13,
  C2S_SAY = 14,
  S2C_MSG = 15,
  S2C_MAPCHANGE = 16,
  MASTER_LIST = 18,
  SERVER_INFO = 19,
  SERVER_INFO_REPLY = 20,
  C2S_CMD = 21,
  // Game server to master server: Parameters with at least "port" (the
  // server's game port), in one plain datagram whose header is zero after
  // the connection number (heartbeatDatagram builds it); repeated while the
  // server runs, an entry expires 60 s after the last one.
  MASTER_HEARTBEAT = 30,
};

constexpr uint16_t kDefaultMasterPort = 15049;
constexpr uint16_t kDefaultServerPort = 15050;

// Datagram header: 60 bytes, little-endian, payload right after it.
constexpr size_t kHeaderSize = 60;
constexpr size_t kOffConnection = 0;  // u32 connection sequence number
constexpr size_t kOffFragment = 4;    // u8 non-zero: one fragment of a message
constexpr size_t kOffMessageId = 36;  // u32
constexpr size_t kOffFragIndex = 40;  // u32, 0-based
constexpr size_t kOffFragCount = 44;  // u32

}  // namespace zk::protocol
