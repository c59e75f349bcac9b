/*
 * Serves game states to one client through a FakeGameServer. The feed's handler records each input
 * and every other message and keeps the client's address. Each send copies the kept state under
 * the next sequence number, XORs it against the held copy that the client's newest input
 * acknowledges, compresses it and lets the peer fragment it. All data sits in one shared Impl
 * under a single mutex, which the server's thread, the optional ticker thread and the test thread
 * all use. The handler and the ticker hold the Impl by shared pointer, and the destructor stops
 * ticking before it removes the handler.
 */
#include "tests/support/FakeGameServerStates.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "connection/GameMessages.h"
#include "connection/RunLength.h"
#include "core/Clock.h"
#include "game/GameLogic.h"
#include "net/Protocol.h"

namespace zk::test {

struct FakeStateFeed::Impl {
  FakeGameServer* server;
  uint32_t local;
  mutable std::mutex mutex;  // everything below
  std::condition_variable changed;
  std::unique_ptr<GameState> state = std::make_unique<GameState>();
  std::map<uint32_t, std::unique_ptr<GameState>> sent;  // by sequence number, the last 64
  uint32_t seq = 0;
  std::optional<sockaddr_in> client;
  std::vector<GameInput> inputs;
  // Raw payloads of every message that is not an input, disconnects included.
  std::vector<std::vector<uint8_t>> others;
  Next next = Next::Normal;
  size_t pieceSize = 1200;
  bool ticking = false;
  std::thread ticker;

  void onMessage(const ReceivedDatagram& d) {
    const auto p = d.payload();
    std::lock_guard lock(mutex);
    // A goodbye may arrive late from a client already replaced by another.
    if (p.empty() || p[0] != protocol::C2S_DISCONNECT) client = d.from;
    // The size must match exactly: one type byte followed by a GameInput.
    if (p.size() == kInputMessageSize && p[0] == protocol::C2S_INPUT) {
      GameInput in;
      std::memcpy(&in, p.data() + 1, sizeof in);
      inputs.push_back(in);
      // Before ticking starts, an input goes straight into the kept state; once ticking, the
      // ticker copies the newest input itself on each tick. Slots 8 and above are never written.
      if (!ticking && local < 8) state->inputs[local] = in;
    } else {
      others.emplace_back(p.begin(), p.end());
    }
    changed.notify_all();
  }

  // Builds the next state message; caller holds the lock.
  std::vector<uint8_t> buildLocked(Sent& info) {
    // The sequence number is raised before the copy, so the stored copy carries its own number.
    state->game_seq = ++seq;
    auto copy = std::make_unique<GameState>(*state);
    // Only the newest input's ack counts; an ack of 0, or one no longer among the 64 held copies,
    // gives a full state.
    const uint32_t ack = inputs.empty() ? 0 : inputs.back().ack;
    const GameState* base = nullptr;
    if (ack != 0) {
      auto it = sent.find(ack);
      if (it != sent.end()) base = it->second.get();
    }
    const Next kind = next;
    // A knob applies to one message only.
    next = Next::Normal;
    // OutOfOrder and Truncated always go out as full states, even when a base exists.
    if (kind == Next::OutOfOrder || kind == Next::Truncated) base = nullptr;

    std::vector<uint8_t> raw(sizeof(GameState));
    std::memcpy(raw.data(), copy.get(), raw.size());
    // Bytes unchanged since the base become 0.
    if (base)
      for (size_t i = 0; i < raw.size(); ++i) raw[i] ^= reinterpret_cast<const uint8_t*>(base)[i];
    // Leaves the compressor room for up to twice the raw size; the buffer is then cut to the n
    // bytes it wrote.
    std::vector<uint8_t> m(GameStateHeader::kSize + 2 * raw.size());
    const uint32_t n = compress(raw.data(), static_cast<uint32_t>(raw.size()), m.data() + GameStateHeader::kSize);
    m.resize(GameStateHeader::kSize + n);
    // The size field covers the whole message, header included.
    GameStateHeader h{protocol::S2C_GAMESTATE, static_cast<uint32_t>(m.size()), seq, base ? 1u : 0u,
                      base ? base->game_seq : 0u};
    switch (kind) {
      case Next::MissingBase:
        h.delta = 1;
        // Names a base far above any number sent, e.g. seq 5 gives 100005, which is never in
        // `sent`.
        h.delta_seq = seq + 100000;
        break;
      case Next::OutOfOrder:
        h.seq = 0;
        break;
      case Next::Short20:
        // h.size still holds the length before cutting, so the header claims a payload that does
        // not arrive; Truncated likewise claims one byte more.
        m.resize(GameStateHeader::kSize);
        break;
      case Next::Truncated:
        m.pop_back();
        break;
      case Next::Normal:
        break;
    }
    h.write(m.data());
    info = {seq, h.delta != 0, m.size(), 0};
    // The copy is kept even for broken messages, so a later ack of that number can still base a
    // delta on it.
    sent[seq] = std::move(copy);
    while (sent.size() > 64) sent.erase(sent.begin());
    return m;
  }

  Sent send() {
    Sent info{};
    std::vector<uint8_t> m;
    sockaddr_in to;
    SendOptions options;
    {
      std::lock_guard lock(mutex);
      // With no client known, nothing is built, the sequence number stays put and a zeroed Sent is
      // returned.
      if (!client) return info;
      to = *client;
      m = buildLocked(info);
      options.pieceSize = pieceSize;
    }
    info.sentUs = Clock::nowUs();
    // Sent outside the feed's lock, so the server's thread, whose handler takes that lock, is
    // never kept waiting during the send.
    server->sendMessage(to, m, options);
    return info;
  }

  void sendMessage(const std::vector<uint8_t>& m) {
    sockaddr_in to;
    {
      std::lock_guard lock(mutex);
      if (!client) return;
      to = *client;
    }
    server->sendMessage(to, m);
  }
};

FakeStateFeed::FakeStateFeed(FakeGameServer& server, uint32_t local)
    : m(std::make_shared<Impl>()), m_server(server) {
  m->server = &server;
  m->local = local;
  std::memset(m->state.get(), 0, sizeof(GameState));
  // The handler holds the Impl by shared pointer, keeping it alive for a datagram still being
  // handled while the feed is destroyed.
  server.setOtherHandler([impl = m](FakePeer&, const ReceivedDatagram& d) { impl->onMessage(d); });
}

FakeStateFeed::~FakeStateFeed() {
  stopTicking();
  m_server.setOtherHandler({});
}

bool FakeStateFeed::waitForClient(int timeoutMs) {
  std::unique_lock lock(m->mutex);
  // Returns at once when an address is already known.
  return m->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m->client.has_value(); });
}

std::vector<GameInput> FakeStateFeed::inputs() const {
  std::lock_guard lock(m->mutex);
  return m->inputs;
}

size_t FakeStateFeed::inputCount() const {
  std::lock_guard lock(m->mutex);
  return m->inputs.size();
}

std::vector<std::vector<uint8_t>> FakeStateFeed::otherMessages() const {
  std::lock_guard lock(m->mutex);
  return m->others;
}

void FakeStateFeed::edit(const std::function<void(GameState&)>& change) {
  std::lock_guard lock(m->mutex);
  change(*m->state);
}

void FakeStateFeed::forgetClient() {
  std::lock_guard lock(m->mutex);
  m->client.reset();
}

void FakeStateFeed::setNext(Next next) {
  std::lock_guard lock(m->mutex);
  m->next = next;
}

void FakeStateFeed::setPieceSize(size_t bytes) {
  std::lock_guard lock(m->mutex);
  m->pieceSize = bytes;
}

FakeStateFeed::Sent FakeStateFeed::sendState() { return m->send(); }

void FakeStateFeed::sendParams(uint8_t type, const Parameters& params) {
  std::vector<uint8_t> b(1 + params.size());
  b[0] = type;
  params.write(b.data() + 1);
  m->sendMessage(b);
}

void FakeStateFeed::sendText(const std::string& info, const std::string& msg) {
  Parameters p;
  p.set("info", info);
  p.set("msg", msg);
  sendParams(protocol::S2C_MSG, p);
}

void FakeStateFeed::sendMapChange(const std::string& map) {
  Parameters p;
  p.set("g_map", map);
  sendParams(protocol::S2C_MAPCHANGE, p);
}

void FakeStateFeed::sendDrop(const std::string& msg) {
  Parameters p;
  p.set("msg", msg);
  sendParams(protocol::S2C_DROP, p);
}

void FakeStateFeed::sendRaw(const std::vector<uint8_t>& message) { m->sendMessage(message); }

void FakeStateFeed::startTicking(const World& world, int statesEvery) {
  std::lock_guard lock(m->mutex);
  if (m->ticking) return;
  m->ticking = true;
  // The world is captured by reference and must outlive the ticking.
  m->ticker = std::thread([impl = m, &world, statesEvery] {
    auto at = std::chrono::steady_clock::now();
    for (int tick = 1;; ++tick) {
      {
        std::unique_lock lock(impl->mutex);
        // A rate of 0 or less counts as 100. dt is whole milliseconds: 100 gives 10, 30 gives 33.
        const int rate = impl->state->rules.tick_rate > 0 ? impl->state->rules.tick_rate : 100;
        const uint32_t dt = static_cast<uint32_t>(1000 / rate);
        // The deadline is absolute and adds up, so a late tick does not shift later ones.
        at += std::chrono::milliseconds(dt);
        // Wakes early and ends the thread once stopTicking clears the flag.
        if (impl->changed.wait_until(lock, at, [&] { return !impl->ticking; })) return;
        GameState& gs = *impl->state;
        if (!impl->inputs.empty()) gs.inputs[impl->local] = impl->inputs.back();
        gamelogic::predict_step(gs, world, static_cast<int>(impl->local), dt);
        gs.inputs[impl->local].time = gs.game_time;
      }
      // Called outside the lock, because send takes it.
      if (tick % statesEvery == 0) impl->send();
    }
  });
}

void FakeStateFeed::stopTicking() {
  std::thread t;
  {
    std::lock_guard lock(m->mutex);
    m->ticking = false;
    m->changed.notify_all();
    // The thread is joined outside the lock, because the ticker needs the lock to see the cleared
    // flag.
    t = std::move(m->ticker);
  }
  if (t.joinable()) t.join();
}

}  // namespace zk::test
