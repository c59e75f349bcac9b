#pragma once
// The editor's state: a grid cursor that follows the view, three modes, the
// selections, the points placed for a new polygon and a running vertex move.
// Status lines go to the standard error stream.

#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "editor/IEditor.h"
#include "editor/IEditorClient.h"

class Editor : public IEditor {
 public:
  enum Mode : int32_t { CREATE = 0, MODIFY = 1, VERTEX = 2 };

  explicit Editor(IEditorClient& client, EditorReport report = {});

  void input(uint16_t action, bool pressed) override;
  void message(uint16_t kind, uint32_t mode, float size) override;
  void updateVertMove() override;
  void draw() override;
  bool polyHidden(uint32_t poly) const override;
  bool polyHighlighted(uint32_t poly) const override;
  void polyHighlightColor(uint32_t poly, float rgb[3]) const override;

  // Moves the cursor to the grid point nearest to p.
  void snap(const zk::vec3& p);
  // Axis and sign of "home" for a view direction.
  static void viewAxis(const zk::vec3& d, int32_t& axis, int32_t& sign);

  IEditorClient* client;
  std::optional<zk::vec3> hover;
  zk::vec3 ray_origin, ray_direction;
  uint32_t hover_poly = 0, hover_vert = 0;
  std::vector<zk::vec3> placed;
  int32_t mode = CREATE;
  int32_t axis = 0;
  int32_t step = 1;
  float spacing = 500.0f;
  int32_t cell[3] = {0, 0, 0};
  zk::vec3 cursor;
  std::set<uint32_t> selected_polys;
  IEditorClient::VertSelection selected_verts;
  std::set<uint32_t> hidden_polys;
  bool wide_grid = false;
  bool moving = false;
  zk::vec3 move_start, move_last;

 private:
  void act(uint16_t action);
  void updateCursor();
  void moveSelectedPolys(const zk::vec3& offset);
  void moveSelectedVerts(const zk::vec3& offset);
  void flipSelected();
  // Ends the running move with the selected points moved by offset; when a
  // point no longer exists the move is dropped and nothing moves.
  void finishMove(const zk::vec3& offset);
  zk::vec3 horizontalOffset(uint16_t action) const;
  void fail(const std::exception& e);
  void drawOverlay();
  void drawGridPlane(int u, int v, int radius, const float centre[3], const float other[3]);
  void drawCorner(uint32_t poly, uint32_t vert, const float rgb[3], float radius);

  EditorReport report;
};
