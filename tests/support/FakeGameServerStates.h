#pragma once
// Game states for the fake game server: a state kept by the server, the
// client's last input copied into it, full states when the client's
// acknowledged state is 0 or unknown and deltas against it otherwise, large
// states fragmented by the datagram layer, and knobs for broken states and
// the other server messages of a live game.

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Parameters.h"
#include "game/GameState.h"
#include "tests/support/FakePeer.h"
#include "world/World.h"

namespace zk::test {

class FakeStateFeed {
 public:
  // How the next state message goes out.
  enum class Next {
    Normal,
    MissingBase,  // a delta naming a base the client never received
    OutOfOrder,   // a full state with sequence number 0, below every one sent
    Short20,      // the 20-byte header alone
    Truncated,    // a full state with the last byte of its payload cut off
  };

  struct Sent {
    uint32_t seq;
    bool delta;
    size_t bytes;  // message size
    int64_t sentUs;  // program clock, just before the send
  };

  // Installs itself as the server's handler of messages other than connect
  // and server information. `local` is the client's player slot.
  FakeStateFeed(FakeGameServer& server, uint32_t local);
  ~FakeStateFeed();
  FakeStateFeed(const FakeStateFeed&) = delete;
  FakeStateFeed& operator=(const FakeStateFeed&) = delete;

  // The client's address, once it has sent anything but a connect request.
  bool waitForClient(int timeoutMs = 5000);
  // Waits for a new client address (a reconnection from another port).
  void forgetClient();
  // Inputs received, in arrival order.
  std::vector<GameInput> inputs() const;
  size_t inputCount() const;
  // Every message other than inputs, connect and information requests.
  std::vector<std::vector<uint8_t>> otherMessages() const;

  // Changes the kept state under the feed's lock.
  void edit(const std::function<void(GameState&)>& change);
  void setNext(Next next);
  // Payload bytes per datagram (smaller forces fragments).
  void setPieceSize(size_t bytes);

  // Gives the kept state the next sequence number and sends it.
  Sent sendState();
  void sendParams(uint8_t type, const Parameters& params);
  void sendText(const std::string& info, const std::string& msg);
  void sendMapChange(const std::string& map);
  void sendDrop(const std::string& msg);
  void sendRaw(const std::vector<uint8_t>& message);

  // A server loop: every tick of the state's tick rate, the local player's
  // newest input is applied and the state stepped by the game's prediction
  // step (the kept input's time then reads the game time up to which it was
  // applied); every `statesEvery` ticks the state is sent.
  void startTicking(const World& world, int statesEvery);
  void stopTicking();

 private:
  struct Impl;
  std::shared_ptr<Impl> m;
  FakeGameServer& m_server;
};

}  // namespace zk::test
