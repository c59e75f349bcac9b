#pragma once
// The editing service over one zk::World: every editor request becomes a
// world operation, with range checks on the indices it is given.

#include <functional>

#include "editor/IEditorClient.h"

namespace zk {

class EditorClient : public IEditorClient {
 public:
  using Camera = std::function<vec3()>;

  EditorClient(Camera ray_origin, Camera ray_direction, World* world);

  std::optional<vec3> pick(vec3& origin, vec3& direction, uint32_t& poly) override;
  uint32_t poly_count() override;
  uint32_t add_poly() override;
  void delete_polys(const std::set<uint32_t>& polys) override;
  void add_vert(uint32_t poly, const vec3& pos) override;
  uint32_t vert_count(uint32_t poly) override;
  void get_vert(uint32_t poly, uint32_t vert, vec3& out) override;
  void set_vert(uint32_t poly, uint32_t vert, const vec3& pos) override;
  // Pairs whose polygon or point no longer exists are skipped.
  void delete_selection(const VertSelection& selection) override;
  void erase_vert(uint32_t poly, uint32_t vert) override;
  // Not supported: throws std::runtime_error.
  void insert_vert() override;
  void draw_line(const float rgb[3], const vec3& a, const vec3& b) override;
  void draw_sphere(const float rgb[3], const vec3& centre, float radius) override;
  World* world() override;

  Camera ray_origin;
  Camera ray_direction;
  World* m_world;
};

}  // namespace zk
