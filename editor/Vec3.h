#pragma once
// Three f32 coordinates, as the editor passes positions and directions around.

namespace zk {

struct vec3 {
  float x = 0, y = 0, z = 0;

  float& operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }
  float operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }

  friend vec3 operator+(const vec3& a, const vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend vec3 operator-(const vec3& a, const vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend vec3 operator*(float k, const vec3& a) { return {k * a.x, k * a.y, k * a.z}; }
  friend bool operator==(const vec3& a, const vec3& b) = default;
};

}  // namespace zk
