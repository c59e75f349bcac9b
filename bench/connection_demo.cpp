// Demo recording and reading on the states of a running eight-bot match:
// the recorder's cost per state, and how many states per second the reader
// turns back into whole states.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/connection_match.h"
#include "connection/DemoProtocol.h"
#include "connection/DemoRecorder.h"
#include "connection/RunLength.h"
#include "core/Console.h"

namespace {

using namespace zk::demo_protocol;

const std::vector<zk::GameState>& matchStates() {
  static const std::vector<zk::GameState> states = [] {
    zk::benchmatch::Match m;
    std::vector<zk::GameState> v;
    for (int i = 0; i < 200; ++i) {
      m.tick();
      v.push_back(*m.gs);
    }
    return v;
  }();
  return states;
}

// XOR with the last state, encode, write a unit (into memory-backed /dev/shm
// where there is one, so the disk barely counts; the recorder takes regular
// files only).
void BM_RecorderWriteGs(benchmark::State& state) {
  const auto& states = matchStates();
  Console console(16);
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dir = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path file = dir / ("zk_bench_demo_" + std::to_string(::getpid()) + ".dem");
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code e;
      fs::remove(p, e);
    }
  } remove{file};
  zk::DemoRecorder rec(console, file.string());
  zk::World world;
  world.name = "arena";
  rec.init(world, 0, states[0]);
  size_t i = 1;
  for (auto _ : state) {
    rec.write_gs(states[i]);
    if (++i == states.size()) i = 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecorderWriteGs);

// readUnit and the strict delta decoder over a recorded stretch of the match.
void BM_PlaybackDecode(benchmark::State& state) {
  const auto& states = matchStates();
  const std::string file = [&] {
    // Record into a string through the same unit writer the recorder uses.
    std::ostringstream out;
    std::vector<uint8_t> x(sizeof(zk::GameState));
    for (size_t k = 1; k < states.size(); ++k) {
      const auto* a = reinterpret_cast<const uint8_t*>(&states[k - 1]);
      const auto* b = reinterpret_cast<const uint8_t*>(&states[k]);
      for (size_t j = 0; j < x.size(); ++j) x[j] = a[j] ^ b[j];
      Unit u{DEMOH_GSDELTA, states[k].game_time, std::vector<uint8_t>(2 * x.size())};
      u.data.resize(compress(x.data(), static_cast<uint32_t>(x.size()), u.data.data()));
      writeUnit(out, u);
    }
    return out.str();
  }();
  int64_t decoded = 0;
  for (auto _ : state) {
    std::istringstream in(file);
    zk::GameState gs = states[0];
    try {
      for (;;) {
        gs = decodeGameStateDelta(gs, readUnit(in, kMaxUnitData));
        ++decoded;
      }
    } catch (const EndOfFile&) {
    }
    benchmark::DoNotOptimize(gs.game_time);
  }
  state.SetItemsProcessed(decoded);
  state.counters["file_bytes_per_state"] = double(file.size()) / double(states.size() - 1);
}
BENCHMARK(BM_PlaybackDecode);

}  // namespace
