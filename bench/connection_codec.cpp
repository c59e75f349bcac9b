// The run-length codec on what it meets: a whole state of a running match, one
// tick's delta of eight moving players, an unchanged state's delta and random
// bytes; memcpy of the same 16,952 bytes for scale.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/connection_match.h"
#include "connection/RunLength.h"

namespace {

constexpr uint32_t kSize = sizeof(zk::GameState);

enum Input { full_state, tick_delta, zero_delta, random_bytes };

std::vector<uint8_t> make_input(Input kind) {
  std::vector<uint8_t> v(kSize, 0);
  if (kind == zero_delta) return v;
  if (kind == random_bytes) {
    std::mt19937 rng(7);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }
  zk::benchmatch::Match m;
  const zk::GameState before = *m.gs;
  m.tick();
  std::memcpy(v.data(), m.gs.get(), kSize);
  if (kind == tick_delta) {
    const auto* b = reinterpret_cast<const uint8_t*>(&before);
    for (uint32_t i = 0; i < kSize; ++i) v[i] ^= b[i];
  }
  return v;
}

void BM_Compress(benchmark::State& state) {
  const auto in = make_input(static_cast<Input>(state.range(0)));
  std::vector<uint8_t> out(2 * kSize);
  uint32_t n = 0;
  for (auto _ : state) {
    n = compress(in.data(), kSize, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["encoded_bytes"] = n;
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_Uncompress(benchmark::State& state) {
  const auto in = make_input(static_cast<Input>(state.range(0)));
  std::vector<uint8_t> enc(2 * kSize);
  enc.resize(compress(in.data(), kSize, enc.data()));
  std::vector<uint8_t> out(kSize);
  for (auto _ : state) {
    auto n = RLE_Uncompress(enc.data(), out.data(), static_cast<uint32_t>(enc.size()), kSize);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["encoded_bytes"] = double(enc.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_Memcpy(benchmark::State& state) {
  const auto in = make_input(random_bytes);
  std::vector<uint8_t> out(kSize);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kSize);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

// Argument: 0 full state, 1 one tick's delta, 2 all-zero delta, 3 random bytes.
BENCHMARK(BM_Compress)->DenseRange(0, 3);
BENCHMARK(BM_Uncompress)->DenseRange(0, 3);
BENCHMARK(BM_Memcpy);

}  // namespace
