// Collision queries on the generated closed arena (about 2,000 polygons).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/support/WorldBuilder.h"
#include "world/World.h"

namespace {

namespace tw = zk::testworld;

struct Probe {
  float pos[3];
  float dir[3];  // unit length
};

const zk::World& arena() {
  static const zk::World w = tw::makeArena(1);
  return w;
}

// Deterministic positions inside the room and directions all around.
const std::vector<Probe>& probes() {
  static const std::vector<Probe> p = [] {
    std::vector<Probe> v;
    uint32_t s = 12345;
    auto next = [&] {
      s = s * 1664525u + 1013904223u;
      return static_cast<float>(s >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < 1024; ++i) {
      Probe q;
      q.pos[0] = (next() * 2 - 1) * (tw::kArenaHalf - 64);
      q.pos[1] = 40 + next() * (tw::kArenaHeight - 80);
      q.pos[2] = (next() * 2 - 1) * (tw::kArenaHalf - 64);
      const float yaw = next() * 6.2831853f, pitch = (next() - 0.5f) * 3.0f;
      q.dir[0] = std::sin(yaw) * std::cos(pitch);
      q.dir[1] = std::sin(pitch);
      q.dir[2] = std::cos(yaw) * std::cos(pitch);
      v.push_back(q);
    }
    return v;
  }();
  return p;
}

// A player-sized sphere (radius 32) moving at 800 units per second for one
// 10 ms tick, from spots all over the arena (near and away from geometry).
void BM_SweepSphereOneTick(benchmark::State& state) {
  const zk::World& w = arena();
  const auto& ps = probes();
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    const Probe& p = ps[i++ & 1023];
    const float v[3] = {p.dir[0] * 800, p.dir[1] * 800, p.dir[2] * 800};
    zk::Hit h;
    hits += w.sweepSphere(zk::Sphere{p.pos[0], p.pos[1], p.pos[2], 32}, v, h, 0.01f);
    benchmark::DoNotOptimize(h);
  }
  state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SweepSphereOneTick);

// A player standing on the floor: the ground probe the movement runs every tick.
void BM_SweepSphereGroundProbe(benchmark::State& state) {
  const zk::World& w = arena();
  const auto& sp = w.spawns;
  size_t i = 0;
  for (auto _ : state) {
    const auto& p = sp[i++ % sp.size()];
    const float v[3] = {0, -1, 0};
    zk::Hit h;
    benchmark::DoNotOptimize(w.sweepSphere(zk::Sphere{p.x, 32, p.z, 32}, v, h, 5.0f));
  }
}
BENCHMARK(BM_SweepSphereGroundProbe);

void BM_PushSphereOut(benchmark::State& state) {
  const zk::World& w = arena();
  const auto& ps = probes();
  size_t i = 0;
  for (auto _ : state) {
    const Probe& p = ps[i++ & 1023];
    zk::Sphere s{p.pos[0], 30, p.pos[2], 32};  // slightly sunk into the floor
    w.pushSphereOut(s, 4.0f, 0.99f * 32);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_PushSphereOut);

// One ray query per iteration, from the probes, up to 100000 units.
template <class Query>
void runRays(benchmark::State& state, Query query) {
  const zk::World& w = arena();
  const auto& ps = probes();
  size_t i = 0;
  for (auto _ : state) {
    const Probe& p = ps[i++ & 1023];
    zk::Hit h;
    benchmark::DoNotOptimize(query(w, p, h));
    benchmark::DoNotOptimize(h);
  }
}

// Hitscan across the arena: the rail's trace.
void BM_TraceSegmentAcross(benchmark::State& state) {
  runRays(state, [](const zk::World& w, const Probe& p, zk::Hit& h) {
    return w.traceSegment(p.pos, p.dir, h, 100000.0f);
  });
}
BENCHMARK(BM_TraceSegmentAcross);

// The renderer's and editor's pick along the view ray.
void BM_PickSurface(benchmark::State& state) {
  runRays(state, [](const zk::World& w, const Probe& p, zk::Hit& h) {
    uint32_t index = 0;
    const bool hit = w.pickSurface(p.pos, p.dir, h, index, 100000.0f);
    benchmark::DoNotOptimize(index);
    return hit;
  });
}
BENCHMARK(BM_PickSurface);

}  // namespace
