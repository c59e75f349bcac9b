// Reading and writing generated worlds: one of about 20,000 polygons (a file
// of about 12 MB), read beside a general XML DOM parser followed by strtof of
// every number on the same text, and one of 240,000 polygons loaded from a file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef ZK_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

#include "world/WorldFile.h"

namespace {

// Lays quads out row by row on a lattice 142 wide, so gx = i % 142 and gz = i / 142; for example i
// = 143 gives gx = 1, gz = 1 and a corner at (-1120, -1120). Counts above 20164 keep adding rows
// along z.
zk::World makeWorld(int polygons) {
  zk::World w;
  const float st[2] = {0, 0};
  const float rgba[4] = {0.5f, 0.5f, 0.5f, 1};
  // A terrain of quads on a 16-unit lattice with varying heights.
  const int side = 142;  // 142 * 142 = 20164 quads
  for (int i = 0; i < polygons; ++i) {
    const int gx = i % side, gz = i / side;
    const float x0 = gx * 16.0f - 1136, z0 = gz * 16.0f - 1136;
    // The height runs from 0 to 7.75 in quarter steps; for gx = 1, gz = 1, (7 + 13) % 32 = 20
    // gives 5.0.
    const float h = static_cast<float>((gx * 7 + gz * 13) % 32) * 0.25f;
    zk::Surface s;
    // Polygons whose index divides by 3 get the second texture name, and all others get the first.
    s.texname = (i % 3) ? "floor.bmp" : "wall.jpg";
    // The far edge sits 1.5 units higher, so every quad slopes.
    const float pts[4][3] = {{x0, h, z0}, {x0, h, z0 + 16}, {x0 + 16, h + 1.5f, z0 + 16},
                             {x0 + 16, h + 1.5f, z0}};
    for (const auto& p : pts) s.appendPoint(p, st, rgba);
    w.surfs.push_back(std::move(s));
  }
  // There are 32 spawns and 32 items whatever the polygon count.
  for (int i = 0; i < 32; ++i) {
    w.spawns.push_back({i * 10.0f, 8, -i * 10.0f, static_cast<int16_t>(i * 2000)});
    w.items.push_back({"item_health", i * 12.5f, 4, i * 3.0f, 30000, 25});
  }
  // One colour entry per surface is set up before the grid is built.
  w.colors.resize(w.surfs.size());
  w.buildGrid();
  return w;
}

const zk::World& sampleWorld() {
  // Built once, on first use, as a function-local static and shared by the benchmarks that follow.
  static const zk::World w = makeWorld(20000);
  return w;
}

const std::string& sampleText() {
  // Serialised once, so every read benchmark parses the same text.
  static const std::string text = [] {
    std::ostringstream os;
    os << sampleWorld();
    return os.str();
  }();
  return text;
}

void BM_WriteWorld(benchmark::State& state) {
  const zk::World& w = sampleWorld();
  size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream os;
    os << w;
    // Every pass writes the same world, so the size from the last pass times the iteration count
    // gives the throughput.
    bytes = os.str().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["polygons"] = static_cast<double>(w.surfs.size());
}
BENCHMARK(BM_WriteWorld)->Unit(benchmark::kMillisecond);

void BM_ReadWorld(benchmark::State& state) {
  const std::string& text = sampleText();
  for (auto _ : state) {
    std::istringstream in(text);
    zk::World w = zk::readWorld(in, "bench");
    benchmark::DoNotOptimize(w.surfs.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadWorld)->Unit(benchmark::kMillisecond);

#ifdef ZK_HAVE_PUGIXML
// The yardstick for BM_ReadWorld: a DOM of the same text, then strtof of the
// text of every element.
void BM_PugixmlDomStrtof(benchmark::State& state) {
  const std::string& text = sampleText();
  size_t numbers = 0;
  for (auto _ : state) {
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size())) {
      state.SkipWithError("pugixml could not parse the world text");
      return;
    }
    float sum = 0;
    numbers = 0;
    // An iterative depth-first walk from the document element. Text children are parsed as
    // numbers, and element children are pushed onto the stack to be visited later.
    std::vector<pugi::xml_node> stack{doc.document_element()};
    while (!stack.empty()) {
      const pugi::xml_node n = stack.back();
      stack.pop_back();
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata) {
          // The sum is kept only so that the parsing is not optimised away.
          sum += std::strtof(c.value(), nullptr);
          ++numbers;
        } else if (c.type() == pugi::node_element) {
          stack.push_back(c);
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  // The count is reset each pass, so the counter reports the numbers in one parse.
  state.counters["numbers"] = static_cast<double>(numbers);
}
BENCHMARK(BM_PugixmlDomStrtof)->Unit(benchmark::kMillisecond);
#endif

// Loading a map of 240,000 polygons from its file, grid included.
void BM_LoadLargeWorld(benchmark::State& state) {
  // mkstemp replaces the X characters, creates the file and returns a descriptor. The descriptor
  // is closed here and the file is reopened by path.
  char path[] = "/tmp/zk_bench_world_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("cannot create a temporary file");
    return;
  }
  ::close(fd);
  size_t bytes = 0;
  {
    std::ofstream out(path, std::ios::trunc);
    out << makeWorld(240000);
    // Read before the stream closes at the end of the block; this is the size of the written text.
    bytes = static_cast<size_t>(out.tellp());
  }
  for (auto _ : state) {
    const zk::WorldLoadResult r = zk::loadWorld(path);
    if (!r.world) {
      state.SkipWithError(r.error.c_str());
      // Break rather than return, so that the temporary file is still removed below.
      break;
    }
    benchmark::DoNotOptimize(r.world->cells.data());
  }
  std::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
// A fixed three iterations, since each one loads a 240,000-polygon file.
BENCHMARK(BM_LoadLargeWorld)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildGrid(benchmark::State& state) {
  // A mutable copy of the sample world, so that buildGrid can rebuild its grid on every pass.
  zk::World w = sampleWorld();
  for (auto _ : state) {
    w.buildGrid();
    benchmark::DoNotOptimize(w.cells.data());
  }
}
BENCHMARK(BM_BuildGrid)->Unit(benchmark::kMillisecond);

}  // namespace
