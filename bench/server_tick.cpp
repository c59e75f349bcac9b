// Server cost per tick with eight bots fighting, and the state bytes one
// client receives per tick (deltas: median and p99; full states).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "net/Fragmenter.h"
#include "net/Protocol.h"
#include "server/GameServer.h"
#include "tests/support/WorldBuilder.h"

namespace {

using zk::server::Endpoint;
using zk::server::GameServer;

void BM_TickEightBots(benchmark::State& state) {
  Console console(200);
  GameServer server(console, [](const Endpoint&, std::span<const uint8_t>) {}, [](const std::string&) {});
  server.startMap(zk::testworld::makeArena(1), "arena");
  server.setBotCount(8);
  int64_t now = 1000;
  for (int i = 0; i < 500; ++i) server.runTick(now += server.tickMs());  // into the fight
  for (auto _ : state) server.runTick(now += server.tickMs());
  state.counters["ticks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TickEightBots)->Unit(benchmark::kMicrosecond);

// Seven bots and one client that acknowledges every state (and now and then
// asks for a full one): the client's state messages per tick.
void BM_StateBytesPerClient(benchmark::State& state) {
  Console console(200);
  const Endpoint ep{0x7f000001, 5000};
  std::vector<size_t> deltas, fulls;
  GameServer* srv = nullptr;
  GameServer server(console, [](const Endpoint&, std::span<const uint8_t>) {}, [](const std::string&) {});
  srv = &server;
  server.startMap(zk::testworld::makeArena(1), "arena");
  server.setBotCount(8);
  Parameters p;
  p.set("name", "watcher");
  p.set("version", "2");
  std::vector<uint8_t> msg(1 + p.size());
  msg[0] = zk::protocol::C2S_CONNECT;
  p.write(msg.data() + 1);
  int64_t now = 1000;
  server.handleDatagram(ep, zk::protocol::datagram(1, msg), now);
  zk::GameInput in{};
  for (auto _ : state) {
    in.sequence++;
    // Every hundredth input asks for a full state.
    in.ack = in.sequence % 100 == 0 ? 0 : srv->state().game_seq;
    in.time = srv->state().game_time;
    std::vector<uint8_t> im(1 + sizeof in);
    im[0] = zk::protocol::C2S_INPUT;
    std::memcpy(im.data() + 1, &in, sizeof in);
    server.handleDatagram(ep, zk::protocol::datagram(1, im), now);
    server.runTick(now += server.tickMs());
    for (size_t s : server.lastDeltaSizes()) deltas.push_back(s);
    for (size_t s : server.lastFullSizes()) fulls.push_back(s);
  }
  std::sort(deltas.begin(), deltas.end());
  std::sort(fulls.begin(), fulls.end());
  if (!deltas.empty()) {
    state.counters["delta_median_B"] = double(deltas[deltas.size() / 2]);
    state.counters["delta_p99_B"] = double(deltas[std::min(deltas.size() - 1, deltas.size() * 99 / 100)]);
  }
  if (!fulls.empty()) state.counters["full_B"] = double(fulls.back());
  state.counters["fulls"] = double(fulls.size());
}
BENCHMARK(BM_StateBytesPerClient)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
