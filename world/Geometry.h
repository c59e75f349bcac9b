#pragma once
// Small shared geometry records of the collision queries and primitives.

#include <cfloat>

namespace zk {

// A sphere: centre (x, y, z) and radius r.
struct Sphere {
  float x = 0, y = 0, z = 0;
  float r = 0;
};

// Result of a collision query. t == FLT_MAX means no contact; `normal` points
// from the contact point towards the moving object.
struct Hit {
  float point[3] = {0, 0, 0};
  float normal[3] = {0, 0, 0};
  float t = FLT_MAX;
};

}  // namespace zk
