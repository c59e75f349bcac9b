// World-level sphere queries: candidates from the grid, exact tests from
// Primitives. Every query keeps the nearest hit so far and passes its time on
// as the limit of the next test, so candidates are visited in ascending index
// order and ties resolve the same way on every machine. The segment queries,
// which walk the grid along the segment, are in Grid.cpp.

#include <cfloat>
#include <cmath>
#include <vector>

#include "world/Primitives.h"
#include "world/World.h"

namespace zk {

namespace {

// Candidate lists are reused per thread: the queries run every tick for every
// player and projectile.
std::vector<uint32_t>& scratch() {
  thread_local std::vector<uint32_t> v;
  return v;
}

void sphereBox(const Sphere& s, float bmin[3], float bmax[3]) {
  const float c[3] = {s.x, s.y, s.z};
  for (int a = 0; a < 3; ++a) {
    bmin[a] = c[a] - s.r;
    bmax[a] = c[a] + s.r;
  }
}

// The nearest hit among the candidates: `test`(S, best, limit) is tried on
// each in ascending index order with the time of the best hit so far as its
// limit, and fills `best` only when it reports a hit.
template <class Test>
bool nearestHit(const World& w, const std::vector<uint32_t>& cand, float tmax, Hit& out, Test test) {
  Hit best;
  float limit = tmax;
  for (uint32_t i : cand)
    if (test(w.surfs[i], best, limit)) limit = best.t;
  if (!(best.t < FLT_MAX)) return false;
  out = best;
  return true;
}

}  // namespace

bool World::sweepSphere(const Sphere& s, const float v[3], Hit& out, float tmax) const {
  float bmin[3], bmax[3];
  sphereBox(s, bmin, bmax);
  for (int a = 0; a < 3; ++a) {
    if (v[a] > 0) bmax[a] = bmax[a] + v[a] * tmax;
    else if (v[a] < 0) bmin[a] = bmin[a] + v[a] * tmax;
  }
  std::vector<uint32_t>& cand = scratch();
  collectSurfacesInBox(bmin, bmax, cand);
  return nearestHit(*this, cand, tmax, out, [&](const Surface& S, Hit& h, float limit) {
    return S.solid && sweep_sphere_surface(S, s, v, h, limit);
  });
}

void World::pushSphereOut(Sphere& s, float margin, float limit) const {
  std::vector<uint32_t>& cand = scratch();
  for (int passes = 12; passes > 0; --passes) {
    float bmin[3], bmax[3];
    sphereBox(s, bmin, bmax);
    collectSurfacesInBox(bmin, bmax, cand);
    if (cand.empty()) return;
    bool moved = false;
    for (uint32_t i : cand) {
      const Surface& S = surfs[i];
      if (!S.solid || !sphere_touches_surface(S, s)) continue;
      float N[3];
      const float depth = sphere_surface_penetration(S, s, N);
      if (!(depth <= limit)) continue;  // too deep (or NaN): leave it alone
      const float k = depth + margin;
      const float d[3] = {k * N[0], k * N[1], k * N[2]};
      s.x = s.x + d[0];
      s.y = s.y + d[1];
      s.z = s.z + d[2];
      if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > 1e-5f) moved = true;
    }
    if (!moved) return;
  }
}

}  // namespace zk
