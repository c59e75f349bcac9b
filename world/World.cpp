/*
 * Keeps each surface's derived data (plane, bounds, solid flag and generated texture coordinates)
 * in step with its points and texture settings, and implements the world's editing calls. Every
 * Surface setter stores its value and then calls recompute. World's addSurface and eraseSurface
 * rebuild the collision grid themselves, while point edits leave that to the caller.
 */
#include "world/World.h"

#include <cfloat>
#include <cmath>

namespace zk {

namespace {

// Marks the surface as having no plane; callers set the bounds themselves.
void setZeroPlane(Surface& s) {
  s.normal[0] = s.normal[1] = s.normal[2] = 0;
  s.solid = false;
  s.planeDist = 0;
}

}  // namespace

void Surface::recompute() {
  const size_t n = points.size();
  // With fewer than three points, bounds collapse to the origin and the stored s, t are left as
  // they are.
  if (n <= 2) {
    setZeroPlane(*this);
    for (int k = 0; k < 3; ++k) boundsMin[k] = boundsMax[k] = 0;
    return;
  }

  const Vertex& p0 = points[0];
  const Vertex& p1 = points[1];
  const Vertex& p2 = points[2];
  const float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
  const float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
  // (p1 - p0) x (p2 - p0): the winding of the first three points fixes which way the normal faces.
  const float cx = ay * bz - az * by;
  const float cy = az * bx - ax * bz;
  const float cz = ax * by - ay * bx;

  const float len = std::sqrt(cx * cx + cy * cy + cz * cz);
  // Collinear or repeated first points, overflow and NaN all leave the surface non-solid, yet
  // bounds and texture coordinates are still derived below.
  if ((cx == 0 && cy == 0 && cz == 0) || len > FLT_MAX || std::isnan(len) || len == 0) {
    setZeroPlane(*this);
  } else {
    const float inv = 1.0f / len;
    const float nx = cx * inv, ny = cy * inv, nz = cz * inv;
    if (!std::isfinite(nx) || !std::isfinite(ny) || !std::isfinite(nz)) {
      setZeroPlane(*this);
    } else {
      normal[0] = nx;
      normal[1] = ny;
      normal[2] = nz;
      solid = true;
      // Chosen so that normal . p0 + planeDist == 0.
      planeDist = -(nx * p0.x + ny * p0.y + nz * p0.z);
    }
  }

  for (int k = 0; k < 3; ++k) {
    boundsMin[k] = FLT_MAX;
    boundsMax[k] = -FLT_MAX;
  }
  for (const Vertex& p : points) {
    const float c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      if (c[k] < boundsMin[k]) boundsMin[k] = c[k];
      if (c[k] > boundsMax[k]) boundsMax[k] = c[k];
    }
  }

  if (forceuv) return;

  // Project on the plane of the two axes other than the dominant one.
  int k = 0;
  // Strict comparisons break ties toward the lower axis: normal (0, 0.7071, 0.7071) gives k = 1,
  // so u = z and v = x. A zero normal gives k = 0.
  const float anx = std::fabs(normal[0]), any = std::fabs(normal[1]), anz = std::fabs(normal[2]);
  if (any > anx) k = 1;
  if (anz > (anx > any ? anx : any)) k = 2;
  const int u = (k + 1) % 3;
  const int v = (k + 2) % 3;
  const float theta = texangle * 0.017453292f;
  const float cs = std::cos(theta);
  const float sn = std::sin(theta);
  for (Vertex& p : points) {
    const float c[3] = {p.x, p.y, p.z};
    // With angle 0, both s and t scales 1 and texscale 512, s = c[u] / 512, so one texture repeat
    // spans 512 units.
    p.s = (c[u] * cs * texscales - sn * c[v] * texscalet) / texscale;
    p.t = (c[u] * sn * texscales + c[v] * cs * texscalet) / texscale;
  }
}

void Surface::setPoint(uint32_t i, const float position[3], const float st[2], const float rgba[4]) {
  // An out-of-range index returns before recompute, leaving everything unchanged.
  if (i >= points.size()) return;
  Vertex& p = points[i];
  p.x = position[0];
  p.y = position[1];
  p.z = position[2];
  p.s = st[0];
  p.t = st[1];
  p.r = rgba[0];
  p.g = rgba[1];
  p.b = rgba[2];
  p.a = rgba[3];
  recompute();
}

void Surface::appendPoint(const float position[3], const float st[2], const float rgba[4]) {
  points.push_back(Vertex{position[0], position[1], position[2], st[0], st[1],
                          rgba[0], rgba[1], rgba[2], rgba[3]});
  recompute();
}

void Surface::erasePoint(uint32_t i) {
  if (i >= points.size()) return;
  points.erase(points.begin() + i);
  recompute();
}

void Surface::clearPoints() {
  points.clear();
  recompute();
}

void Surface::setTexScale(float v) {
  texscale = v;
  recompute();
}

void Surface::setTexScaleS(float v) {
  texscales = v;
  recompute();
}

void Surface::setTexScaleT(float v) {
  texscalet = v;
  recompute();
}

void Surface::setTexAngle(float degrees) {
  texangle = degrees;
  recompute();
}

World::ParseError::ParseError(const std::string& d)
    : std::runtime_error("Error parsing world: " + d + "."), detail(d) {}

World::World() { buildGrid(); }

void World::rebuildGrid() { buildGrid(); }

uint32_t World::addSurface() {
  Surface s;
  if (surfs.empty()) {
    // Same as a polygon read from a file without any fields.
    s.texname = "debug.bmp";
  } else {
    // Copies texture settings and flags from the last surface, so the new one starts without
    // points and non-solid.
    s = surfs.back();
    s.points.clear();
  }
  s.recompute();
  surfs.push_back(std::move(s));
  buildGrid();
  return static_cast<uint32_t>(surfs.size() - 1);
}

void World::eraseSurface(uint32_t i) {
  if (i >= surfs.size()) return;
  // Later surfaces move down one index; colors is not shortened.
  surfs.erase(surfs.begin() + i);
  buildGrid();
}

void World::resetLights() {
  for (Surface& s : surfs) {
    for (Vertex& p : s.points) {
      p.r = p.g = p.b = 0;
      p.a = 1;
    }
  }
}

void World::snapVertices(int32_t step) {
  if (step == 0) return;  // x / 0 would turn every position into inf or NaN
  const float g = static_cast<float>(step);
  for (Surface& s : surfs) {
    for (Vertex& p : s.points) {
      // Halves round away from zero: with step 16, x = 24 becomes 32 and x = 23 becomes 16. A
      // negative step gives the same result.
      p.x = std::round(p.x / g) * g;
      p.y = std::round(p.y / g) * g;
      p.z = std::round(p.z / g) * g;
    }
  }
}

}  // namespace zk
