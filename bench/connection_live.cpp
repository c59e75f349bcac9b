// The live connection's per-message and per-frame costs: decoding a state
// message (full and delta) into a new-state event, predicting the local player
// over 4, 16 and 31 ticks, and the loopback latency from the fake server's
// send to the client's new-state event (p50, p99 in microseconds).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "bench/connection_match.h"
#include "connection/Connection.h"
#include "connection/GameMessages.h"
#include "connection/Prediction.h"
#include "connection/RunLength.h"
#include "core/Clock.h"
#include "net/ConnectAttempt.h"
#include "net/Protocol.h"
#include "tests/support/FakeGameServerStates.h"
#include "tests/support/FakePeer.h"

namespace {

using namespace zk;

// Copies the state's bytes, XORs them with `base` when one is given to form a delta, and
// compresses them after room left for the header. The header is written last because its size
// field needs the compressed length.
std::vector<uint8_t> stateMessage(const GameState& gs, const GameState* base) {
  std::vector<uint8_t> raw(sizeof(GameState));
  std::memcpy(raw.data(), &gs, raw.size());
  if (base)
    for (size_t i = 0; i < raw.size(); ++i) raw[i] ^= reinterpret_cast<const uint8_t*>(base)[i];
  // Two bytes per raw byte leaves room for the codec's worst case. The resize then trims the
  // message to the header plus the bytes `compress` actually wrote.
  std::vector<uint8_t> m(GameStateHeader::kSize + 2 * raw.size());
  m.resize(GameStateHeader::kSize +
           compress(raw.data(), static_cast<uint32_t>(raw.size()), m.data() + GameStateHeader::kSize));
  // The header holds the message type, the total size, this state's sequence, 1 for a delta or 0
  // for a full state, and the base's sequence (0 when there is no base).
  GameStateHeader{protocol::S2C_GAMESTATE, static_cast<uint32_t>(m.size()), gs.game_seq, base ? 1u : 0u,
                  base ? base->game_seq : 0u}
      .write(m.data());
  return m;
}

// range(0): 0 full state, 1 delta of one tick of an eight-bot match.
void BM_DecodeStateMessage(benchmark::State& state) {
  // The state stored with sequence 1 is the base the decoder finds in `stored`. After one tick the
  // state gets sequence 2, so the delta message refers to sequence 1.
  benchmatch::Match match;
  match.gs->game_seq = 1;
  std::deque<GameState> stored(1, *match.gs);
  match.tick();
  match.gs->game_seq = 2;
  const bool delta = state.range(0) == 1;
  const auto message = stateMessage(*match.gs, delta ? &stored.back() : nullptr);
  for (auto _ : state) {
    // The same message is decoded against the same stored base on every iteration, so each pass
    // does identical work.
    DecodedMessage d = decodeServerMessage(message, stored, 0, 0);
    benchmark::DoNotOptimize(d.events.data());
  }
  state.counters["message_bytes"] = static_cast<double>(message.size());
}
BENCHMARK(BM_DecodeStateMessage)->Arg(0)->Arg(1);

// One frame's prediction of a running bot over range(0) ticks of 10 ms.
void BM_PredictFrame(benchmark::State& state) {
  benchmatch::Match match;
  GameState& base = *match.gs;
  const int local = 0;
  // The forty queued inputs are 10 ms apart, with sequences from 100 and yaw growing by 300 per
  // input. They switch between left and right every four inputs, and forty inputs cover the
  // longest run of 31 ticks.
  base.inputs[local].ack = 1;
  base.inputs[local].time = base.game_time;
  std::deque<GameInput> inputs;
  for (int i = 0; i < 40; ++i) {
    GameInput in = base.inputs[local];
    in.time = base.game_time + 10 * i;
    in.sequence = 100 + i;
    in.buttons = gamelogic::button_forward | (i % 8 < 4 ? gamelogic::button_left : gamelogic::button_right);
    in.yaw = static_cast<uint16_t>(in.yaw + 300 * i);
    inputs.push_back(in);
  }
  // The prediction target is this many 10 ms ticks past the base: with an argument of 16, that is
  // 160 ms after `game_time`.
  const int32_t target = static_cast<int32_t>(base.game_time + 10 * state.range(0));
  Prediction prediction;
  for (auto _ : state) {
    const Prediction::Result r =
        prediction.predict(Prediction::Args(base, match.world, local, inputs, target, std::nullopt, 500));
    benchmark::DoNotOptimize(r.pos[0]);
  }
}
BENCHMARK(BM_PredictFrame)->Arg(4)->Arg(16)->Arg(31);

// Fake server's send to the client's new-state event, on 127.0.0.1.
void BM_LoopbackStateLatency(benchmark::State& state) {
  test::FakeGameServer server;
  server.script([](test::FakeGameServer::Script& s) { s.init.set("localid", 0); });
  test::FakeStateFeed feed(server, 0);
  {
    benchmatch::Match match;
    feed.edit([&](GameState& gs) { gs = *match.gs; });
  }
  Console console(256);
  Guarded<GameInput> input;
  ConnectAttempt attempt(console, server.address(), 3000);
  // The benchmark is skipped if the handshake gets no answer within 5000 ms or the server does not
  // accept the connection.
  if (!test::FakePeer::waitFor([&] { return attempt.checkQuery() != 0; }, 5000)) {
    state.SkipWithError("no handshake");
    return;
  }
  auto result = attempt.getResult();
  if (!result || !std::holds_alternative<ConnectAccepted>(*result)) {
    state.SkipWithError("refused");
    return;
  }
  auto& accepted = std::get<ConnectAccepted>(*result);
  Connection conn(console, input, 10, std::move(accepted.transport), accepted.params);
  // Waiting for the client here lets the first timed send reach a connected client.
  feed.waitForClient();

  std::vector<double> latencies;
  for (auto _ : state) {
    // Moving player 0 by one unit makes each sent state differ from the one before.
    feed.edit([](GameState& gs) { gs.ents[0].player.pos[0] += 1; });
    const auto sent = feed.sendState();
    int64_t received = 0;
    test::FakePeer::waitFor([&] {
      while (auto e = conn.pollEvent()) {
        if (auto* s = std::get_if<client_event::NewGameState>(&*e)) {
          // Each received state is acknowledged through the shared input. Older states drained in
          // the same poll do not count: only the one whose sequence matches the send gives the
          // receive time.
          input.lock()->ack = s->state.game_seq;
          if (s->state.game_seq == sent.seq) received = s->receivedUs;
        }
      }
      return received != 0;
    });
    latencies.push_back(static_cast<double>(received - sent.sentUs));
  }
  // After sorting, p50 is at index size/2 and p99 at min(size-1, size*99/100). With 300 samples
  // these are indices 150 and 297.
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  }
}
// The number of iterations is fixed so there are always 300 samples. Real time is measured because
// the wait happens on the connection's and the fake server's threads.
BENCHMARK(BM_LoopbackStateLatency)->Iterations(300)->UseRealTime();

}  // namespace
