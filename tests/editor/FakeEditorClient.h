/*
 * Polygons are vectors of vertices addressed by the uint32_t indices the interface passes;
 * add_poly, add_vert, set_vert and delete_polys change that list, while delete_selection,
 * erase_vert and insert_vert only log. Bad indices go through check, which throws
 * std::runtime_error, and calls filters the log by prefix for assertions.
 */
#pragma once
// A recording IEditorClient over a plain list of polygons: the pick answer is
// set by the test, and every call that changes or draws something is logged.

#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/IEditorClient.h"

namespace zk {
// Googletest looks up PrintTo in the type's namespace, so failure messages show a vec3 as (x, y,
// z).
inline void PrintTo(const vec3& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }
}  // namespace zk

struct FakeEditorClient : IEditorClient {
  std::vector<std::vector<zk::vec3>> polys;
  zk::vec3 origin;
  zk::vec3 direction{0, 0, 1};
  std::optional<zk::vec3> hit;  // what pick returns
  // Index reported through pick, only when hit holds a value.
  uint32_t hit_poly = 0;
  std::vector<std::string> log;

  static std::string str(const zk::vec3& v) {
    std::ostringstream o;
    o << v.x << " " << v.y << " " << v.z;
    return o.str();
  }
  static std::string str(const float rgb[3]) {
    std::ostringstream o;
    o << rgb[0] << " " << rgb[1] << " " << rgb[2];
    return o.str();
  }
  void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("verification failed: ") + what);
  }

  // On a miss the caller's poly stays as it was, while o and d are written either way.
  std::optional<zk::vec3> pick(zk::vec3& o, zk::vec3& d, uint32_t& poly) override {
    o = origin;
    d = direction;
    if (hit) poly = hit_poly;
    return hit;
  }
  uint32_t poly_count() override { return static_cast<uint32_t>(polys.size()); }
  uint32_t add_poly() override {
    polys.emplace_back();
    log.push_back("add_poly");
    // Index of the polygon just appended, the last one.
    return poly_count() - 1;
  }
  void delete_polys(const std::set<uint32_t>& s) override {
    std::string line = "delete_polys";
    // A std::set iterates in ascending order, so walking it in reverse erases the highest index
    // first and the indices still to erase do not shift; the log lists them in descending order.
    for (auto i = s.rbegin(); i != s.rend(); ++i) {
      check(*i < polys.size(), "*i < m_world.surfs.size()");
      polys.erase(polys.begin() + *i);
      line += " " + std::to_string(*i);
    }
    log.push_back(line);
  }
  void add_vert(uint32_t p, const zk::vec3& pos) override {
    check(p < poly_count(), "poly < poly_count()");
    polys[p].push_back(pos);
    log.push_back("add_vert " + std::to_string(p) + " " + str(pos));
  }
  uint32_t vert_count(uint32_t p) override {
    check(p < poly_count(), "poly < poly_count()");
    return static_cast<uint32_t>(polys[p].size());
  }
  void get_vert(uint32_t p, uint32_t v, zk::vec3& out) override {
    // vert_count checks the polygon index first, so a bad polygon fails before the vertex index is
    // looked at.
    check(v < vert_count(p), "vert < vert_count(poly)");
    out = polys[p][v];
  }
  void set_vert(uint32_t p, uint32_t v, const zk::vec3& pos) override {
    check(v < vert_count(p), "vert < vert_count(poly)");
    polys[p][v] = pos;
    log.push_back("set_vert " + std::to_string(p) + " " + std::to_string(v) + " " + str(pos));
  }
  void delete_selection(const VertSelection& s) override {
    std::string line = "delete_selection";
    for (const auto& [p, v] : s) line += " " + std::to_string(p) + ":" + std::to_string(v);
    log.push_back(line);
  }
  void erase_vert(uint32_t, uint32_t) override { log.push_back("erase_vert"); }
  void insert_vert() override { log.push_back("insert_vert"); }
  void draw_line(const float rgb[3], const zk::vec3& a, const zk::vec3& b) override {
    log.push_back("line " + str(rgb) + " | " + str(a) + " | " + str(b));
  }
  void draw_sphere(const float rgb[3], const zk::vec3& c, float r) override {
    std::ostringstream o;
    o << "sphere " << str(rgb) << " | " << str(c) << " | " << r;
    log.push_back(o.str());
  }
  // No world backs this fake; callers get a null pointer.
  zk::World* world() override { return nullptr; }

  // Log entries starting with prefix.
  std::vector<std::string> calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : log)
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
  }
};
