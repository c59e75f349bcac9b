// Editor vertex lighting. Colours only grow here; clamping and scaling are
// separate editor operations. The map writer saves whatever ends up in the
// vertices, so no operation here may store an infinite or NaN colour.

#include <cmath>
#include <vector>

#include "world/Geometry.h"
#include "world/World.h"

namespace zk {

namespace {

// Adds delta to r, g and b, unless that would make any of them non-finite.
void addToColour(Vertex& p, float delta) {
  const float r = p.r + delta, g = p.g + delta, b = p.b + delta;
  if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) return;
  p.r = r;
  p.g = g;
  p.b = b;
}

}  // namespace

void World::addLight(const float L[3], float k) {
  for (Surface& surf : surfs) {
    for (Vertex& P : surf.points) {
      // Any solid face turned towards the light across the first 99 % of the
      // way shadows the point; the point's own surface lies beyond that.
      const float dv[3] = {P.x - L[0], P.y - L[1], P.z - L[2]};
      Hit h;
      if (traceSegment(L, dv, h, 0.99f)) continue;

      const float dist = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
      // A light sitting exactly on the point would add k / 0.
      if (!(dist > 0)) continue;
      addToColour(P, k / dist);
    }
  }
}

void World::addLight(float /*a*/, float k, const float L[3]) { addLight(L, k); }

void World::paintLight(const float start[3], const float dir[3], float amount) {
  Hit h;
  uint32_t index = 0;
  if (!pickSurface(start, dir, h, index, 512)) return;
  Surface& S = surfs[index];

  std::vector<float> w(S.points.size());
  float W = 0;
  for (size_t j = 0; j < S.points.size(); ++j) {
    const Vertex& P = S.points[j];
    const float d[3] = {h.point[0] - P.x, h.point[1] - P.y, h.point[2] - P.z};
    w[j] = 1.0f / (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1.0f);
    W += w[j];
  }
  if (!(W > 0)) return;  // every point infinitely far: nothing sensible to share out
  for (size_t j = 0; j < S.points.size(); ++j) addToColour(S.points[j], (amount * w[j]) / W);
}

}  // namespace zk
