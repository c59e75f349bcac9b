// Reassembly of a 17 KB message (about a full game state) from 1,200-byte
// fragments, through the transport's receive checks.

#include <benchmark/benchmark.h>

#include "net/Fragmenter.h"
#include "net/NetClient2.h"

static void BM_Reassemble17K(benchmark::State& state) {
  NetClient2 client("127.0.0.1", 9);
  std::vector<uint8_t> message(17 * 1024);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 31);
  uint32_t id = 0;
  size_t delivered = 0;
  for (auto _ : state) {
    const auto parts = zk::protocol::fragment(client.connectionNumber(), ++id, message, 1200);
    for (const auto& d : parts)
      if (auto m = client.acceptDatagram(d)) delivered += m->size();
  }
  benchmark::DoNotOptimize(delivered);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size()));
}
BENCHMARK(BM_Reassemble17K);

// The fragments alone, prepared once: only the receive side is timed.
static void BM_Reassemble17KReceiveOnly(benchmark::State& state) {
  NetClient2 client("127.0.0.1", 9);
  std::vector<uint8_t> message(17 * 1024, 7);
  const auto parts = zk::protocol::fragment(client.connectionNumber(), 1, message, 1200);
  size_t delivered = 0;
  for (auto _ : state)
    for (const auto& d : parts)
      if (auto m = client.acceptDatagram(d)) delivered += m->size();
  benchmark::DoNotOptimize(delivered);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size()));
}
BENCHMARK(BM_Reassemble17KReceiveOnly);
