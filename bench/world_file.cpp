// Reading and writing a generated world of about 20,000 polygons.
#include <benchmark/benchmark.h>

#include <sstream>

#include "world/WorldFile.h"

namespace {

zk::World makeWorld(int polygons) {
  zk::World w;
  const float st[2] = {0, 0};
  const float rgba[4] = {0.5f, 0.5f, 0.5f, 1};
  // A terrain of quads on a 16-unit lattice with varying heights.
  const int side = 142;  // 142 * 142 = 20164 quads
  for (int i = 0; i < polygons; ++i) {
    const int gx = i % side, gz = i / side;
    const float x0 = gx * 16.0f - 1136, z0 = gz * 16.0f - 1136;
    const float h = static_cast<float>((gx * 7 + gz * 13) % 32) * 0.25f;
    zk::Surface s;
    s.texname = (i % 3) ? "floor.bmp" : "wall.jpg";
    const float pts[4][3] = {{x0, h, z0}, {x0, h, z0 + 16}, {x0 + 16, h + 1.5f, z0 + 16},
                             {x0 + 16, h + 1.5f, z0}};
    for (const auto& p : pts) s.appendPoint(p, st, rgba);
    w.surfs.push_back(std::move(s));
  }
  for (int i = 0; i < 32; ++i) {
    w.spawns.push_back({i * 10.0f, 8, -i * 10.0f, static_cast<int16_t>(i * 2000)});
    w.items.push_back({"item_health", i * 12.5f, 4, i * 3.0f, 30000, 25});
  }
  w.colors.resize(w.surfs.size());
  w.buildGrid();
  return w;
}

const zk::World& sampleWorld() {
  static const zk::World w = makeWorld(20000);
  return w;
}

void BM_WriteWorld(benchmark::State& state) {
  const zk::World& w = sampleWorld();
  size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream os;
    os << w;
    bytes = os.str().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["polygons"] = static_cast<double>(w.surfs.size());
}
BENCHMARK(BM_WriteWorld)->Unit(benchmark::kMillisecond);

void BM_ReadWorld(benchmark::State& state) {
  std::ostringstream os;
  os << sampleWorld();
  const std::string text = os.str();
  for (auto _ : state) {
    std::istringstream in(text);
    zk::World w = zk::readWorld(in, "bench");
    benchmark::DoNotOptimize(w.surfs.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadWorld)->Unit(benchmark::kMillisecond);

void BM_BuildGrid(benchmark::State& state) {
  zk::World w = sampleWorld();
  for (auto _ : state) {
    w.buildGrid();
    benchmark::DoNotOptimize(w.cells.data());
  }
}
BENCHMARK(BM_BuildGrid)->Unit(benchmark::kMillisecond);

}  // namespace
