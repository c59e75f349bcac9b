/*
 * Turns the editor's requests into operations on one World. Picking casts a ray, built from the
 * two camera callbacks, against the world's surfaces. Polygon and point edits go through World and
 * Surface calls, and point edits then call rebuildGrid so the grid follows the geometry. Bad
 * indices are caught by verify, which prints the failed condition and throws std::runtime_error.
 * The two drawing helpers use immediate-mode GL and put back the current colour, and for spheres
 * the matrix, when they finish.
 */
#include "editor/EditorClient.h"

#include <GL/gl.h>

#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "editor/SphereDraw.h"
#include "world/World.h"

namespace zk {

namespace {

// A failed check is printed and thrown with the text of the condition.
void verify(bool ok, const char* expression) {
  if (ok) return;
  const std::string text = std::string("verification failed: ") + expression;
  std::cerr << text << std::endl;
  throw std::runtime_error(text);
}

const float kNoTexCoord[2] = {0, 0};
const float kWhite[4] = {1, 1, 1, 1};

}  // namespace

EditorClient::EditorClient(Camera origin, Camera direction, World* world)
    : ray_origin(std::move(origin)), ray_direction(std::move(direction)), m_world(world) {}

// The ray is written to origin and direction before the cast, so the caller gets it even when
// nothing is hit and nullopt comes back.
std::optional<vec3> EditorClient::pick(vec3& origin, vec3& direction, uint32_t& poly) {
  origin = ray_origin();
  direction = ray_direction();
  const float start[3] = {origin.x, origin.y, origin.z};
  const float dir[3] = {direction.x, direction.y, direction.z};
  Hit hit;
  if (!m_world->pickSurface(start, dir, hit, poly, 100000.0f)) return std::nullopt;
  return vec3{hit.point[0], hit.point[1], hit.point[2]};
}

uint32_t EditorClient::poly_count() { return static_cast<uint32_t>(m_world->surfs.size()); }

// A grey colour entry is pushed with each new surface; the editor_command check requires colors to
// be at least as long as surfs.
uint32_t EditorClient::add_poly() {
  m_world->colors.push_back({0.4f, 0.4f, 0.4f});
  return m_world->addSurface();
}

void EditorClient::delete_polys(const std::set<uint32_t>& polys) {
  // The set is walked from its largest index, so erasing one surface never shifts an index still
  // to be erased: for {1, 3}, surface 3 goes first and then 1.
  for (auto i = polys.rbegin(); i != polys.rend(); ++i) {
    // Because the largest index comes first, any out-of-range index is met and throws before
    // anything has been erased.
    verify(*i < m_world->surfs.size(), "*i < m_world.surfs.size()");
    m_world->eraseSurface(*i);
  }
}

void EditorClient::add_vert(uint32_t poly, const vec3& pos) {
  verify(poly < poly_count(), "poly < poly_count()");
  const float p[3] = {pos.x, pos.y, pos.z};
  m_world->surfs[poly].appendPoint(p, kNoTexCoord, kWhite);
  m_world->rebuildGrid();
}

uint32_t EditorClient::vert_count(uint32_t poly) {
  verify(poly < poly_count(), "poly < poly_count()");
  return static_cast<uint32_t>(m_world->surfs[poly].points.size());
}

void EditorClient::get_vert(uint32_t poly, uint32_t vert, vec3& out) {
  // vert_count checks poly first, so both indices are verified here.
  verify(vert < vert_count(poly), "vert < vert_count(poly)");
  const Vertex& v = m_world->surfs[poly].points[vert];
  out = {v.x, v.y, v.z};
}

void EditorClient::set_vert(uint32_t poly, uint32_t vert, const vec3& pos) {
  verify(vert < vert_count(poly), "vert < vert_count(poly)");
  const float p[3] = {pos.x, pos.y, pos.z};
  m_world->surfs[poly].setPoint(vert, p, kNoTexCoord, kWhite);
  m_world->rebuildGrid();
}

void EditorClient::delete_selection(const VertSelection& selection) {
  // Downwards, so that no erase shifts an index still to be visited.
  bool erased_any = false;
  uint32_t erased = 0;  // the polygon last erased whole
  auto& surfs = m_world->surfs;
  for (auto it = selection.rbegin(); it != selection.rend(); ++it) {
    const auto [poly, vert] = *it;
    // After a whole polygon is erased, the remaining pairs with its index would name the polygon
    // that moved down into its place. For a triangle 2 selected as {(2,0),(2,1),(2,2)}, (2,2)
    // erases the polygon and (2,1) and (2,0) are skipped.
    if (erased_any && poly == erased) continue;
    // A selection is not renumbered when other edits remove polygons or
    // points; what it names may be gone.
    if (poly >= surfs.size() || vert >= surfs[poly].points.size()) continue;
    // A polygon keeps at least three points, so removing a point from a triangle removes the whole
    // polygon instead.
    if (surfs[poly].points.size() > 3) {
      surfs[poly].erasePoint(vert);
    } else {
      surfs.erase(surfs.begin() + poly);
      erased_any = true;
      erased = poly;
    }
  }
  // The grid is rebuilt once, after all the erasures.
  m_world->rebuildGrid();
}

void EditorClient::erase_vert(uint32_t poly, uint32_t vert) {
  verify(vert < vert_count(poly), "vert < vert_count(poly)");
  m_world->surfs[poly].erasePoint(vert);
  m_world->rebuildGrid();
}

void EditorClient::insert_vert() {
  std::cerr << "insert vert not implemented" << std::endl;
  throw std::runtime_error("insert vert not implemented");
}

void EditorClient::draw_line(const float rgb[3], const vec3& a, const vec3& b) {
  // Saving GL_CURRENT_BIT keeps the line colour from staying set after the call.
  glPushAttrib(GL_CURRENT_BIT);
  glColor3fv(rgb);
  glBegin(GL_LINES);
  glVertex3f(a.x, a.y, a.z);
  glVertex3f(b.x, b.y, b.z);
  glEnd();
  glPopAttrib();
}

void EditorClient::draw_sphere(const float rgb[3], const vec3& centre, float radius) {
  glPushAttrib(GL_CURRENT_BIT);
  glPushMatrix();
  glColor3fv(rgb);
  glTranslatef(centre.x, centre.y, centre.z);
  // Restoring before rethrowing keeps the attribute and matrix stacks balanced when the sphere
  // routine throws.
  try {
    drawEditorSphere(radius, 16, 16);
  } catch (...) {
    // A sphere that cannot be drawn leaves the stacks as they were.
    glPopMatrix();
    glPopAttrib();
    throw;
  }
  glPopMatrix();
  glPopAttrib();
}

World* EditorClient::world() { return m_world; }

}  // namespace zk
