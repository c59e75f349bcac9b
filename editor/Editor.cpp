/*
 * Implements the editor over an IEditorClient, which holds all polygon data while the editor keeps
 * only indices into it, a grid cursor and its modes. input() takes key actions, message() the
 * spacing and mode, updateVertMove() refreshes the hover, the cursor and any running vertex move
 * from the view, and draw() draws the overlay through the client. Exceptions from client calls are
 * caught at each of these and passed to fail(), which reports them through the callback or else to
 * standard error.
 */
#include "editor/Editor.h"

#include <GL/gl.h>

#include <climits>
#include <cmath>
#include <exception>
#include <iostream>
#include <utility>

using zk::vec3;

namespace {

constexpr double kPi = 3.14159265358979323846;

const float kYellow[3] = {1, 1, 0};
const float kCyan[3] = {0, 1, 1};
const float kWideCentre[3] = {0.75f, 0.75f, 0.25f};
const float kWideOther[3] = {0, 0.75f, 0.75f};
const float kRed[3] = {1, 0, 0};
const float kOrange[3] = {1, 0.5f, 0};
const float kBlue[3] = {0, 0, 1};
const float kGreen[3] = {0, 1, 0};
const float kMagenta[3] = {1, 0, 1};

// Grid cell of a floored quotient; positions far off the grid or not numbers
// saturate instead of overflowing the conversion.
int32_t toCell(double x) {
  // x == x is false only for NaN, which maps to cell 0; the bounds are tested before the cast
  // because converting an out-of-range double to int is undefined, so 3e9 gives INT32_MAX.
  if (!(x == x)) return 0;
  if (x <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (x >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(x);
}

}  // namespace

Editor::Editor(IEditorClient& c, EditorReport r) : client(&c), report(std::move(r)) {}

std::unique_ptr<IEditor> createEditor(IEditorClient& client) {
  return std::make_unique<Editor>(client);
}

std::unique_ptr<IEditor> createEditor(IEditorClient& client, EditorReport report) {
  return std::make_unique<Editor>(client, std::move(report));
}

void Editor::fail(const std::exception& e) {
  const std::string line = std::string("Edit failed: ") + e.what();
  if (report)
    report(line);
  else
    std::cerr << line << std::endl;
}

void Editor::updateCursor() {
  for (int i = 0; i < 3; ++i) cursor[i] = static_cast<float>(cell[i]) * spacing;
}

void Editor::snap(const vec3& p) {
  for (int i = 0; i < 3; ++i) {
    const float q = p[i] / spacing;
    // floor(q + 0.5) rounds to the nearest cell with halves going up: at spacing 500, x = 749
    // gives cell 1, 750 gives 2 and -750 gives -1.
    cell[i] = toCell(std::floor(static_cast<double>(q) + 0.5));
  }
  updateCursor();
}

void Editor::viewAxis(const vec3& d, int32_t& ax, int32_t& sign) {
  const double pitch = std::atan2(static_cast<double>(d.y),
                                  std::sqrt(static_cast<double>(d.x) * d.x +
                                            static_cast<double>(d.z) * d.z));
  if (pitch > kPi / 4) {
    ax = 1;
    sign = 1;
    return;
  }
  if (pitch < -kPi / 4) {
    ax = 1;
    sign = -1;
    return;
  }
  // Past 45 degrees of pitch the y axis was taken above; otherwise the yaw atan2(x, z) rounds to a
  // quarter turn and & 3 folds negative turns into 0 to 3: d = (1, 0, 0) gives q = 1, axis 0, sign
  // 1, and d = (-1, 0, 0) gives floor(-0.5) = -1, q = 3, axis 0, sign -1.
  const double f = std::floor(std::atan2(static_cast<double>(d.x), static_cast<double>(d.z)) /
                                  (kPi / 2) +
                              0.5);
  const int q = std::isfinite(f) ? static_cast<int>(f) & 3 : 0;
  static const int32_t kAxis[4] = {2, 0, 2, 0};
  static const int32_t kSign[4] = {1, 1, -1, -1};
  ax = kAxis[q];
  sign = kSign[q];
}

void Editor::input(uint16_t action, bool pressed) {
  // Codes above 15 are ignored; 6 keeps the wide grid on exactly while its key is held, and every
  // other action runs on the press only.
  if (action > 15) return;
  if (action == 6) {
    wide_grid = pressed;
    return;
  }
  if (!pressed) return;
  try {
    act(action);
  } catch (const std::exception& e) {
    fail(e);
  }
}

vec3 Editor::horizontalOffset(uint16_t action) const {
  const vec3& d = ray_direction;
  vec3 h;
  switch (action) {
    case 12: h = {d.z, 0, -d.x}; break;
    case 13: h = {-d.z, 0, d.x}; break;
    case 14: h = {d.x, 0, d.z}; break;
    default: h = {-d.x, 0, -d.z}; break;
  }
  // h is the view flattened onto the horizontal plane, turned a quarter or reversed by the action;
  // the step is one spacing along whichever of x and z dominates h, with its sign and a tie going
  // to x, so h = (0.3, 0, 0.9) gives (0, 0, spacing).
  const int a = std::fabs(h.z) > std::fabs(h.x) ? 2 : 0;
  vec3 off;
  off[a] = h[a] > 0 ? spacing : h[a] < 0 ? -spacing : 0.0f;
  return off;
}

void Editor::act(uint16_t action) {
  switch (action) {
    // In CREATE the cursor becomes a placed point; in MODIFY or VERTEX the hovered polygon or
    // vertex is de-selected when erase finds it and selected otherwise, and nothing happens
    // without a hover.
    case 0:
      if (mode == CREATE) {
        placed.push_back(cursor);
        std::cerr << "placed vertex at " << cursor.x << " " << cursor.y << " " << cursor.z
                  << std::endl;
      } else if (hover && mode == MODIFY) {
        if (selected_polys.erase(hover_poly)) {
          std::cerr << "de-selected polygon " << hover_poly << std::endl;
        } else {
          std::cerr << "selected polygon " << hover_poly << std::endl;
          selected_polys.insert(hover_poly);
        }
      } else if (hover && mode == VERTEX) {
        if (selected_verts.erase({hover_poly, hover_vert})) {
          std::cerr << "de-selected vertex " << hover_vert << " of polygon " << hover_poly
                    << std::endl;
        } else {
          std::cerr << "selected vertex " << hover_vert << " of polygon " << hover_poly
                    << std::endl;
          selected_verts.insert({hover_poly, hover_vert});
        }
      }
      break;
    case 1:
      if (mode == CREATE) {
        if (placed.size() >= 3) {
          const uint32_t p = client->add_poly();
          for (const vec3& pt : placed) client->add_vert(p, pt);
          placed.clear();
        }
      } else if (mode == MODIFY) {
        hidden_polys.insert(selected_polys.begin(), selected_polys.end());
        selected_polys.clear();
      } else if (!moving) {
        std::cerr << "beginning vert move" << std::endl;
        moving = true;
        move_start = move_last = cursor;
      } else {
        std::cerr << "ending vert move" << std::endl;
        finishMove(cursor - move_last);
      }
      break;
    case 2:
      if (mode == CREATE) {
        // CREATE drops the last placed point, MODIFY clears both selection and hiding, and VERTEX
        // cancels a running move or else clears the vertex selection.
        if (!placed.empty()) placed.pop_back();
      } else if (mode == MODIFY) {
        selected_polys.clear();
        hidden_polys.clear();
      } else if (moving) {
        std::cerr << "cancelling vert move" << std::endl;
        // Undo exactly what the move applied: the cursor may have moved since
        // the points last followed it.
        finishMove(move_start - move_last);
      } else {
        selected_verts.clear();
      }
      break;
    case 3:
      cell[axis] = toCell(static_cast<double>(cell[axis]) + step);
      updateCursor();
      break;
    case 4:
      std::cerr << cell[0] << " " << cell[1] << " " << cell[2] << " ";
      cell[axis] = toCell(static_cast<double>(cell[axis]) - step);
      updateCursor();
      std::cerr << cell[0] << " " << cell[1] << " " << cell[2] << " " << std::endl;
      break;
    case 5:
      axis = (axis + 1) % 3;
      break;
    case 7: {
      // Axis and step follow the view, and the cursor snaps to the grid point one spacing past the
      // viewer along that axis: at the origin looking along +x with spacing 500 it lands on cell
      // (1, 0, 0).
      int32_t a = 0, sign = 1;
      viewAxis(ray_direction, a, sign);
      axis = a;
      step = sign;
      vec3 p = ray_origin;
      p[a] += static_cast<float>(sign) * spacing;
      snap(p);
      break;
    }
    case 8:
      if (mode == MODIFY) {
        // Out-of-range indices are the greatest, so the client refuses them
        // before it erases anything.
        client->delete_polys(selected_polys);
        selected_polys.clear();
        hidden_polys.clear();
      } else if (mode == VERTEX) {
        client->delete_selection(selected_verts);
        selected_verts.clear();
      }
      break;
    case 9:
      if (mode == MODIFY) flipSelected();
      break;
    default: {  // 10 to 15: nudges
      // Nudges do nothing in CREATE; MODIFY moves whole selected polygons and VERTEX only the
      // selected points.
      if (mode == CREATE) break;
      vec3 off;
      if (action == 10)
        off.y = spacing;
      else if (action == 11)
        off.y = -spacing;
      else
        off = horizontalOffset(action);
      if (mode == MODIFY)
        moveSelectedPolys(off);
      else
        moveSelectedVerts(off);
      break;
    }
  }
}

// Each mover checks every index it will touch before moving anything, so a
// selection that names a polygon or point that is gone changes nothing.
void Editor::moveSelectedPolys(const vec3& offset) {
  for (uint32_t p : selected_polys) client->vert_count(p);
  for (uint32_t p : selected_polys) {
    const uint32_t n = client->vert_count(p);
    for (uint32_t v = 0; v < n; ++v) {
      vec3 pos;
      client->get_vert(p, v, pos);
      client->set_vert(p, v, pos + offset);
      std::cerr << "moving poly " << p << " vert " << v << std::endl;
    }
  }
}

void Editor::moveSelectedVerts(const vec3& offset) {
  vec3 pos;
  for (const auto& [p, v] : selected_verts) client->get_vert(p, v, pos);
  for (const auto& [p, v] : selected_verts) {
    client->get_vert(p, v, pos);
    client->set_vert(p, v, pos + offset);
    std::cerr << "moving poly " << p << " vert " << v << std::endl;
  }
}

void Editor::flipSelected() {
  for (uint32_t p : selected_polys) client->vert_count(p);
  for (uint32_t p : selected_polys) {
    const uint32_t n = client->vert_count(p);
    // The points are copied out first, since writing in place would read points already
    // overwritten; [A, B, C] becomes [C, B, A].
    std::vector<vec3> old(n);
    for (uint32_t i = 0; i < n; ++i) client->get_vert(p, i, old[i]);
    for (uint32_t i = 0; i < n; ++i) client->set_vert(p, i, old[n - 1 - i]);
  }
}

void Editor::finishMove(const vec3& offset) {
  // Cleared first, so a throw from moveSelectedVerts still leaves the move ended.
  moving = false;
  moveSelectedVerts(offset);
}

void Editor::message(uint16_t kind, uint32_t new_mode, float size) {
  if (kind == 0) {
    // A spacing that is not a positive number would divide by zero or
    // poison the cursor; it gets the default like a negative one.
    spacing = (std::isfinite(size) && size > 0) ? size : 500.0f;
    // The cursor is re-snapped from its old position onto the new grid: 1000 at a new spacing of
    // 300 gives cell 3, cursor 900.
    snap(cursor);
  } else if (kind == 1) {
    // Reselecting the current mode changes nothing. Leaving VERTEX finishes a running move first,
    // and its failure is reported without stopping the change; a mode above 2 keeps the mode
    // though the move is already finished.
    if (new_mode == static_cast<uint32_t>(mode)) return;
    if (mode == VERTEX && moving) {
      std::cerr << "ending vert move" << std::endl;
      try {
        finishMove(cursor - move_last);
      } catch (const std::exception& e) {
        fail(e);
      }
    }
    if (new_mode <= 2) mode = static_cast<int32_t>(new_mode);
  } else {
    std::cerr << "Unexpected enum passed to Editor::message()" << std::endl;
  }
}

void Editor::updateVertMove() {
  try {
    uint32_t poly = hover_poly;
    // pick reads and writes poly, so hover_poly takes whatever it leaves; on a hit the vertex
    // nearest the hit point becomes hover_vert, with i == 0 seeding the search.
    hover = client->pick(ray_origin, ray_direction, poly);
    hover_poly = poly;
    if (hover) {
      const uint32_t n = client->vert_count(hover_poly);
      float best = 0;
      hover_vert = 0;
      for (uint32_t i = 0; i < n; ++i) {
        vec3 p;
        client->get_vert(hover_poly, i, p);
        const vec3 d = p - *hover;
        const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        if (i == 0 || d2 < best) {
          best = d2;
          hover_vert = i;
        }
      }
    }
  } catch (const std::exception& e) {
    hover.reset();
    fail(e);
  }

  // step takes the sign of the view along the push axis. When the cursor's plane on that axis lies
  // ahead, the cursor snaps where the view ray crosses it: origin 0, direction (0.5, 0, 0.866),
  // axis x and cursor x 1000 give the point (1000, 0, 1732) and, at spacing 500, cursor (1000, 0,
  // 1500).
  const float c = ray_direction[axis];
  if (c > 0) step = 1;
  if (c < 0) step = -1;
  if (c != 0) {
    const float d = cursor[axis] - ray_origin[axis];
    if ((d > 0 && c > 0) || (d < 0 && c < 0)) snap(ray_origin + (d / c) * ray_direction);
  }

  if (moving) {
    std::cerr << "updating vert move" << std::endl;
    try {
      // The points follow what the cursor moved since the last call; move_last advances only after
      // that succeeds.
      moveSelectedVerts(cursor - move_last);
      move_last = cursor;
    } catch (const std::exception& e) {
      // Stop here rather than fail again every frame.
      moving = false;
      fail(e);
    }
  }
}

bool Editor::polyHidden(uint32_t poly) const { return hidden_polys.count(poly) != 0; }

bool Editor::polyHighlighted(uint32_t poly) const {
  if (polyHidden(poly)) return true;
  return mode == MODIFY && (selected_polys.count(poly) != 0 || (hover && hover_poly == poly));
}

void Editor::polyHighlightColor(uint32_t poly, float rgb[3]) const {
  // Green marks a selected polygon and blue the hovered one, so both give cyan, and a hidden
  // polygon that is neither gets (0, 0, 0).
  rgb[0] = 0;
  rgb[1] = selected_polys.count(poly) ? 1.0f : 0.0f;
  rgb[2] = (hover && hover_poly == poly) ? 1.0f : 0.0f;
}

void Editor::draw() {
  glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT | GL_DEPTH_BUFFER_BIT);
  try {
    drawOverlay();
  } catch (const std::exception& e) {
    fail(e);
  }
  glPopAttrib();
}

void Editor::drawGridPlane(int u, int v, int radius, const float centre[3], const float other[3]) {
  // A square of 2 * radius cells a side around the cursor in the plane of axes u and v; radius 4
  // draws 9 lines of 8 segments each way, the two through the cursor in the centre colour.
  const float s = spacing;
  auto corner = [&](int i, int j) {
    vec3 p = cursor;
    p[u] += static_cast<float>(i) * s;
    p[v] += static_cast<float>(j) * s;
    return p;
  };
  for (int j = -radius; j <= radius; ++j)
    for (int i = -radius; i < radius; ++i)
      client->draw_line(j == 0 ? centre : other, corner(i, j), corner(i + 1, j));
  for (int i = -radius; i <= radius; ++i)
    for (int j = -radius; j < radius; ++j)
      client->draw_line(i == 0 ? centre : other, corner(i, j), corner(i, j + 1));
}

void Editor::drawCorner(uint32_t poly, uint32_t vert, const float rgb[3], float radius) {
  // A sphere at the point and a triangle from it to spots a third of the way along its two edges;
  // the modulo wraps, so vertex 0's previous point is n - 1.
  const uint32_t n = client->vert_count(poly);
  vec3 p, prev, next;
  client->get_vert(poly, vert, p);
  client->get_vert(poly, (vert + n - 1) % n, prev);
  client->get_vert(poly, (vert + 1) % n, next);
  const vec3 a = (1.0f / 3.0f) * (prev + 2.0f * p);
  const vec3 b = (1.0f / 3.0f) * (2.0f * p + next);
  client->draw_sphere(rgb, p, radius);
  client->draw_line(rgb, a, b);
  client->draw_line(rgb, b, p);
  client->draw_line(rgb, p, a);
}

void Editor::drawOverlay() {
  // The marker is an eighth of a cell; u and v are the two axes other than the push axis, so the
  // main grid lies across it, and the wide grid adds the other two planes at radius 8.
  const float marker = spacing / 8;
  const int n = axis, u = (axis + 1) % 3, v = (axis + 2) % 3;

  glLineWidth(1.5f);
  drawGridPlane(u, v, wide_grid ? 8 : 4, kYellow, kCyan);
  if (wide_grid) {
    drawGridPlane(v, n, 8, kWideCentre, kWideOther);
    drawGridPlane(n, u, 8, kWideCentre, kWideOther);
  }

  glLineWidth(6.0f);
  if (!placed.empty()) {
    for (size_t i = 0; i + 1 < placed.size(); ++i) client->draw_line(kRed, placed[i], placed[i + 1]);
    client->draw_sphere(kOrange, placed.back(), marker);
  }

  // Selections are not renumbered when polygons go away: skip what is gone.
  const uint32_t polys = client->poly_count();
  auto exists = [&](uint32_t p, uint32_t vert) {
    return p < polys && vert < client->vert_count(p);
  };

  glLineWidth(3.0f);
  for (uint32_t p : hidden_polys) {
    if (p >= polys) continue;
    const uint32_t count = client->vert_count(p);
    for (uint32_t i = 0; i < count; ++i) {
      vec3 a, b;
      client->get_vert(p, i, a);
      client->get_vert(p, (i + 1) % count, b);
      client->draw_line(kBlue, a, b);
    }
  }
  client->draw_sphere(kYellow, cursor, marker);

  glLineWidth(6.0f);
  if (mode == VERTEX) {
    if (hover && exists(hover_poly, hover_vert)) {
      const bool sel = selected_verts.count({hover_poly, hover_vert}) != 0;
      drawCorner(hover_poly, hover_vert, sel ? kCyan : kBlue, marker);
    }
    for (const auto& [p, vert] : selected_verts)
      if (exists(p, vert)) drawCorner(p, vert, kGreen, marker);
    if (moving) client->draw_sphere(kMagenta, move_start, marker);
  }
}
