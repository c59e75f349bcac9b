#pragma once
// What the editor may do to the world: pick, count, read, move, add and delete
// polygons and points, and draw its overlay primitives. The editor's
// selection logic never sees a zk::World.

#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "editor/Vec3.h"

namespace zk {
class World;
}

class IEditorClient {
 public:
  using VertSelection = std::set<std::pair<uint32_t, uint32_t>>;  // (poly, vert)

  virtual ~IEditorClient() = default;
  // Fills the view ray; on a hit also `poly`, and returns the contact point.
  virtual std::optional<zk::vec3> pick(zk::vec3& origin, zk::vec3& direction, uint32_t& poly) = 0;
  virtual uint32_t poly_count() = 0;
  virtual uint32_t add_poly() = 0;
  virtual void delete_polys(const std::set<uint32_t>& polys) = 0;
  virtual void add_vert(uint32_t poly, const zk::vec3& pos) = 0;
  virtual uint32_t vert_count(uint32_t poly) = 0;
  virtual void get_vert(uint32_t poly, uint32_t vert, zk::vec3& out) = 0;
  virtual void set_vert(uint32_t poly, uint32_t vert, const zk::vec3& pos) = 0;
  virtual void delete_selection(const VertSelection& selection) = 0;
  virtual void erase_vert(uint32_t poly, uint32_t vert) = 0;
  virtual void insert_vert() = 0;
  virtual void draw_line(const float rgb[3], const zk::vec3& a, const zk::vec3& b) = 0;
  virtual void draw_sphere(const float rgb[3], const zk::vec3& centre, float radius) = 0;
  virtual zk::World* world() = 0;
};
