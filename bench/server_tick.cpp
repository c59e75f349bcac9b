// Server cost per tick with eight bots fighting, with eight clients fighting
// (each on its own delta base), and the state bytes one client receives per
// tick (deltas: median and p99; full states).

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

// The fight goes on for the whole run: the ticks measured are those of play,
// not of match ends and map restarts.
void noMatchEnd(Console& console) {
  console.variables.set("sv_fraglimit", "0");
  console.variables.set("sv_timelimit", "0");
}

void BM_TickEightBots(benchmark::State& state) {
  Console console(200);
  GameServer server(console, [](const Endpoint&, std::span<const uint8_t>) {}, [](const std::string&) {});
  server.startMap(zk::testworld::makeArena(1), "arena");
  noMatchEnd(console);
  server.setBotCount(8);
  int64_t now = 1000;
  for (int i = 0; i < 500; ++i) server.runTick(now += server.tickMs());  // into the fight
  for (auto _ : state) server.runTick(now += server.tickMs());
  state.counters["ticks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TickEightBots)->Unit(benchmark::kMicrosecond);

// Eight clients moving, turning and firing; client k acknowledges the state
// k + 1 ticks old, so every tick encodes eight deltas on eight different bases.
// A tick here includes taking in the eight input datagrams.
void BM_TickEightClients(benchmark::State& state) {
  Console console(200);
  size_t sent = 0;
  GameServer server(console, [&](const Endpoint&, std::span<const uint8_t> d) { sent += d.size(); },
                    [](const std::string&) {});
  server.startMap(zk::testworld::makeArena(1), "arena");
  noMatchEnd(console);
  std::vector<Endpoint> eps;
  for (int k = 0; k < 8; ++k) {
    eps.push_back({0x7f000001, uint16_t(5000 + k)});
    Parameters p;
    p.set("name", "client" + std::to_string(k));
    p.set("version", "2");
    std::vector<uint8_t> msg(1 + p.size());
    msg[0] = zk::protocol::C2S_CONNECT;
    p.write(msg.data() + 1);
    server.handleDatagram(eps.back(), zk::protocol::datagram(uint32_t(k + 1), msg), 1000);
  }
  namespace gl = zk::gamelogic;
  constexpr uint8_t kMoves[4] = {gl::button_forward, gl::button_forward | gl::button_right, gl::button_back,
                                 gl::button_left};
  constexpr uint8_t kFire[3] = {gl::button_rail, gl::button_rocket, gl::button_shaft};
  std::vector<uint32_t> seqs;  // game sequence numbers of the ticks run so far
  uint32_t inputSeq = 0;
  int64_t now = 1000;
  auto tick = [&] {
    ++inputSeq;
    for (int k = 0; k < 8; ++k) {
      zk::GameInput in{};
      in.sequence = inputSeq;
      const size_t lag = size_t(k) + 1;
      in.ack = seqs.size() >= lag ? seqs[seqs.size() - lag] : 0;
      in.time = server.state().game_time;
      in.yaw = uint16_t(inputSeq * 97 + uint32_t(k) * 8192);
      in.buttons = uint8_t(kMoves[(inputSeq / 50 + uint32_t(k)) % 4] |
                           kFire[(inputSeq / 30 + uint32_t(k)) % 3]);
      in.flags = gl::input_ready;
      std::vector<uint8_t> im(1 + sizeof in);
      im[0] = zk::protocol::C2S_INPUT;
      std::memcpy(im.data() + 1, &in, sizeof in);
      server.handleDatagram(eps[size_t(k)], zk::protocol::datagram(uint32_t(k + 1), im), now);
    }
    server.runTick(now += server.tickMs());
    seqs.push_back(server.state().game_seq);
  };
  for (int i = 0; i < 500; ++i) tick();  // into the fight
  const uint64_t fulls0 = server.stats().fullStatesSent;
  sent = 0;
  for (auto _ : state) tick();
  state.counters["ticks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes_per_tick"] = double(sent) / double(state.iterations());
  state.counters["fulls"] = double(server.stats().fullStatesSent - fulls0);
}
BENCHMARK(BM_TickEightClients)->Unit(benchmark::kMicrosecond);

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
