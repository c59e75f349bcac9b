#pragma once
// Helpers for the transport tests: a collecting handler and a client that has
// introduced itself to a fake peer.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "net/NetClient2.h"
#include "tests/support/FakePeer.h"

namespace zk::test {

// Keeps every message; stops at the first empty read (drains what is queued).
struct Collect : NetClientTransport::Handler {
  std::vector<std::vector<uint8_t>> messages;
  int empties = 0;
  bool onReceive(std::optional<std::span<const uint8_t>> m) override {
    if (!m) {
      ++empties;
      return false;
    }
    messages.emplace_back(m->begin(), m->end());
    return true;
  }
};

// Receives until `count` messages arrived or the deadline passed.
inline bool receiveUntil(NetClientTransport& t, Collect& c, size_t count, int timeoutMs = 3000) {
  return FakePeer::waitFor(
      [&] {
        t.receive(c);
        return c.messages.size() >= count;
      },
      timeoutMs);
}

// Sends one byte so that the peer learns the client's address and number;
// returns the client's address as the peer sees it.
inline sockaddr_in introduce(NetClient2& client, FakePeer& peer) {
  const size_t before = peer.receivedCount();
  const uint8_t hello[] = {0};
  client.send(hello);
  FakePeer::waitFor([&] { return peer.receivedCount() > before; });
  return peer.lastSender();
}

inline std::vector<uint8_t> bytesOf(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int v : list) out.push_back(static_cast<uint8_t>(v));
  return out;
}

}  // namespace zk::test
