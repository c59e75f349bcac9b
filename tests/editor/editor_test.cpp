/*
 * Tests Editor on its own against FakeEditorClient, which keeps polygons as point lists and logs
 * each changing call as a text line. Keys reach the editor as input(action, pressed) with small
 * action numbers. message(kind, value, size) sets the grid spacing (kind 0) or the mode (kind 1).
 * state() folds the selections, cells, axis, step and grid flag into one line, so one comparison
 * covers every field an action may change. Prints on the error stream are captured beside it. The
 * tests cover the action table per mode, grid snapping, the choice of view axis, hover and cursor
 * updates, and a vertex move from start to end or cancel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "editor/Editor.h"
#include "tests/editor/FakeEditorClient.h"

using zk::vec3;

namespace {

// The parts of the editor's state an action may change.
std::string state(const Editor& e) {
  // Cursor, spacing and mode are not part of the string; the tests check them separately where
  // needed.
  std::ostringstream o;
  o << "placed=" << e.placed.size() << " polys=";
  for (uint32_t p : e.selected_polys) o << p << ",";
  o << " verts=";
  for (const auto& [p, v] : e.selected_verts) o << p << ":" << v << ",";
  o << " hidden=";
  for (uint32_t p : e.hidden_polys) o << p << ",";
  o << " moving=" << e.moving << " cell=" << e.cell[0] << "," << e.cell[1] << "," << e.cell[2]
    << " axis=" << e.axis << " step=" << e.step << " wide=" << e.wide_grid;
  return o.str();
}

// Three polygons are stacked along z at 0, 1000 and 2000, with three placed points and polygon 2
// selected. Point 2 of polygon 1 is selected, polygon 0 is hidden, and the hover rests on that
// same point of polygon 1 with the view along +z.
struct Fixture {
  FakeEditorClient client;
  Editor editor{client};

  explicit Fixture(int32_t mode) {
    client.polys = {{{0, 0, 0}, {500, 0, 0}, {0, 500, 0}},
                    {{0, 0, 1000}, {500, 0, 1000}, {500, 500, 1000}, {0, 500, 1000}},
                    {{0, 0, 2000}, {500, 0, 2000}, {0, 500, 2000}}};
    editor.mode = mode;
    editor.placed = {{0, 0, 0}, {500, 0, 0}, {0, 500, 0}};
    editor.selected_polys = {2};
    editor.selected_verts = {{1, 2}};
    editor.hidden_polys = {0};
    editor.hover = vec3{490, 490, 1000};
    editor.hover_poly = 1;
    editor.hover_vert = 2;
    editor.ray_direction = {0, 0, 1};
  }
};

// state() of a fresh Fixture, which rows with an empty "after" expect.
const char* const kStart = "placed=3 polys=2, verts=1:2, hidden=0, moving=0 cell=0,0,0 axis=0 step=1 wide=0";

// Action 0 places, selects or toggles, and action 1 builds a polygon, hides the selection or
// starts a move. Action 2 drops the last placed point or clears selections. Actions 3 to 7 move
// and steer the grid cursor in every mode. Action 8 deletes, 9 flips, 10 to 15 move the selection,
// and 16 does nothing.
TEST(Editor, ActionsByMode) {
  constexpr int ALL = -1;
  struct Row {
    uint16_t action;
    int mode;
    std::string after;  // state; "" = unchanged
    std::vector<std::string> log;
    std::string err;
  };
  // In create mode the new polygon's points go to index 3, the value add_poly gave. In vertex
  // mode, action 0 on a point that is already selected de-selects it. Flip rewrites polygon 2's
  // points in reverse: (0, 500), (500, 0), (0, 0). "up" adds one 500 cell to y: for every point of
  // polygon 2 in modify mode, and for point (1, 2) in vertex mode. "home" with the view along +z
  // picks axis 2 and sets cell 2 to 1.
  const std::vector<Row> rows = {
      {0, Editor::CREATE, "placed=4 polys=2, verts=1:2, hidden=0, moving=0 cell=0,0,0 axis=0 step=1 wide=0", {},
       "placed vertex at 0 0 0\n"},
      {0, Editor::MODIFY, "placed=3 polys=1,2, verts=1:2, hidden=0, moving=0 cell=0,0,0 axis=0 step=1 wide=0", {},
       "selected polygon 1\n"},
      {0, Editor::VERTEX, "placed=3 polys=2, verts= hidden=0, moving=0 cell=0,0,0 axis=0 step=1 wide=0", {},
       "de-selected vertex 2 of polygon 1\n"},
      {1, Editor::CREATE, "placed=0 polys=2, verts=1:2, hidden=0, moving=0 cell=0,0,0 axis=0 step=1 wide=0",
       {"add_poly", "add_vert 3 0 0 0", "add_vert 3 500 0 0", "add_vert 3 0 500 0"}, ""},
      {1, Editor::MODIFY, "placed=3 polys= verts=1:2, hidden=0,2, moving=0 cell=0,0,0 axis=0 step=1 wide=0", {}, ""},
      {1, Editor::VERTEX, "placed=3 polys=2, verts=1:2, hidden=0, moving=1 cell=0,0,0 axis=0 step=1 wide=0", {},
       "beginning vert move\n"},
      {2, Editor::CREATE, "placed=2 polys=2, verts=1:2, hidden=0, moving=0 cell=0,0,0 axis=0 step=1 wide=0", {}, ""},
      {2, Editor::MODIFY, "placed=3 polys= verts=1:2, hidden= moving=0 cell=0,0,0 axis=0 step=1 wide=0", {}, ""},
      {2, Editor::VERTEX, "placed=3 polys=2, verts= hidden=0, moving=0 cell=0,0,0 axis=0 step=1 wide=0", {}, ""},
      {3, ALL, "placed=3 polys=2, verts=1:2, hidden=0, moving=0 cell=1,0,0 axis=0 step=1 wide=0", {}, ""},
      {4, ALL, "placed=3 polys=2, verts=1:2, hidden=0, moving=0 cell=-1,0,0 axis=0 step=1 wide=0", {},
       "0 0 0 -1 0 0 \n"},
      {5, ALL, "placed=3 polys=2, verts=1:2, hidden=0, moving=0 cell=0,0,0 axis=1 step=1 wide=0", {}, ""},
      {6, ALL, "placed=3 polys=2, verts=1:2, hidden=0, moving=0 cell=0,0,0 axis=0 step=1 wide=1", {}, ""},
      {7, ALL, "placed=3 polys=2, verts=1:2, hidden=0, moving=0 cell=0,0,1 axis=2 step=1 wide=0", {}, ""},
      {8, Editor::CREATE, "", {}, ""},
      {8, Editor::MODIFY, "placed=3 polys= verts=1:2, hidden= moving=0 cell=0,0,0 axis=0 step=1 wide=0",
       {"delete_polys 2"}, ""},
      {8, Editor::VERTEX, "placed=3 polys=2, verts= hidden=0, moving=0 cell=0,0,0 axis=0 step=1 wide=0",
       {"delete_selection 1:2"}, ""},
      {9, Editor::CREATE, "", {}, ""},
      {9, Editor::MODIFY, "", {"set_vert 2 0 0 500 2000", "set_vert 2 1 500 0 2000", "set_vert 2 2 0 0 2000"}, ""},
      {9, Editor::VERTEX, "", {}, ""},
      {10, Editor::CREATE, "", {}, ""},
      {10, Editor::MODIFY, "",
       {"set_vert 2 0 0 500 2000", "set_vert 2 1 500 500 2000", "set_vert 2 2 0 1000 2000"},
       "moving poly 2 vert 0\nmoving poly 2 vert 1\nmoving poly 2 vert 2\n"},
      {10, Editor::VERTEX, "", {"set_vert 1 2 500 1000 1000"}, "moving poly 1 vert 2\n"},
      {11, Editor::VERTEX, "", {"set_vert 1 2 500 0 1000"}, "moving poly 1 vert 2\n"},
      // Looking along +z: left is +x, right -x, forward +z, back -z.
      {12, Editor::VERTEX, "", {"set_vert 1 2 1000 500 1000"}, "moving poly 1 vert 2\n"},
      {13, Editor::VERTEX, "", {"set_vert 1 2 0 500 1000"}, "moving poly 1 vert 2\n"},
      {14, Editor::VERTEX, "", {"set_vert 1 2 500 500 1500"}, "moving poly 1 vert 2\n"},
      {15, Editor::VERTEX, "", {"set_vert 1 2 500 500 500"}, "moving poly 1 vert 2\n"},
      {15, Editor::CREATE, "", {}, ""},
      {16, ALL, "", {}, ""},
  };
  // Each row runs in each mode it names, or in every mode for ALL, on a fresh fixture.
  for (const Row& row : rows) {
    for (int mode = 0; mode < 3; ++mode) {
      if (row.mode != ALL && row.mode != mode) continue;
      SCOPED_TRACE("action " + std::to_string(row.action) + " in mode " + std::to_string(mode));
      Fixture f(mode);
      testing::internal::CaptureStderr();
      f.editor.input(row.action, true);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), row.err);
      EXPECT_EQ(state(f.editor), row.after.empty() ? kStart : row.after);
      EXPECT_EQ(f.client.log, row.log);

      // A release does nothing, except that it lets go of the wide grid.
      Fixture released(mode);
      released.editor.wide_grid = true;
      released.editor.input(row.action, false);
      EXPECT_EQ(released.editor.wide_grid, row.action != 6);
      EXPECT_TRUE(released.client.log.empty());
      EXPECT_EQ(released.editor.placed.size(), 3u);
    }
  }
}

// With only two placed points, action 1 creates nothing and keeps them.
TEST(Editor, CreateNeedsThreePlacedPoints) {
  Fixture f(Editor::CREATE);
  f.editor.placed.pop_back();
  f.editor.input(1, true);
  EXPECT_TRUE(f.client.log.empty());
  EXPECT_EQ(f.editor.placed.size(), 2u);
}

TEST(Editor, SelectThenDeselectAPolygon) {
  Fixture f(Editor::MODIFY);
  f.editor.selected_polys.clear();
  f.editor.hover_poly = 4;
  testing::internal::CaptureStderr();
  // Two clicks on hovered polygon 4 select it and then de-select it.
  f.editor.input(0, true);
  f.editor.input(0, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "selected polygon 4\nde-selected polygon 4\n");
  EXPECT_TRUE(f.editor.selected_polys.empty());

  // Nothing under the view ray: nothing happens, nothing is printed.
  f.editor.hover.reset();
  testing::internal::CaptureStderr();
  f.editor.input(0, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(f.editor.selected_polys.empty());
}

TEST(Editor, PullPrintsTheCellsAndNextCycles) {
  FakeEditorClient client;
  Editor e(client);
  e.cell[1] = 2;
  e.axis = 1;
  testing::internal::CaptureStderr();
  // Pull prints the cells before and after. Cell 1 goes from 2 to 1, so the cursor y becomes 1 ×
  // 500.
  e.input(4, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "0 2 0 0 1 0 \n");
  EXPECT_EQ(e.cursor, (vec3{0, 500, 0}));
  // Next cycles through the three axes, so three steps return to axis 1.
  for (int i = 0; i < 3; ++i) e.input(5, true);
  EXPECT_EQ(e.axis, 1);
}

// Snap divides p by the spacing in float, adds 0.5 and floors in double. It clamps the result to
// the int32 range and maps NaN to 0, and the cursor becomes cell × spacing. For example, 249 / 500
// + 0.5 = 0.998 gives cell 0, and -251 / 500 + 0.5 = -0.002 gives -1.
TEST(Editor, SnapQuotientInSinglePrecisionFloorInDouble) {
  FakeEditorClient client;
  Editor e(client);
  struct Case {
    float spacing, p;
    int32_t cell;
  };
  const Case cases[] = {
      {500, 249, 0},
      {500, 250, 1},
      {500, -250, 0},
      {500, -251, -1},
      // 1.25 / 0.1f is 12.4999998 exactly, but 12.5 once rounded to f32.
      {0.1f, 1.25f, 13},
      // 0.49999997f + 0.5 is 1 in f32 but below 1 in double.
      {1, 0.49999997f, 0},
      {1, 3e9f, INT32_MAX},
      {1, -3e9f, INT32_MIN},
      {1, std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    // A message of kind 0 sets the spacing before each snap.
    e.message(0, 0, c.spacing);
    e.snap({c.p, 0, 0});
    EXPECT_EQ(e.cell[0], c.cell);
    EXPECT_EQ(e.cursor.x, static_cast<float>(c.cell) * e.spacing);
  }
}

// Any size that is not a positive finite number leaves the default 500. The cells are recomputed
// from the unchanged cursor: y 1000 gives cell 4 at spacing 250 and cell 2 at 500.
TEST(Editor, GridSizeThatIsNotPositiveGetsTheDefault) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float size, spacing;
    int32_t cell1;
  };
  const Case cases[] = {{250, 250, 4}, {-1, 500, 2}, {0, 500, 2}, {-0.0f, 500, 2},
                        {nan, 500, 2}, {inf, 500, 2}, {-inf, 500, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    FakeEditorClient client;
    Editor e(client);
    e.cell[0] = 1;
    e.cell[1] = 2;
    e.cursor = {500, 1000, 0};
    e.message(0, 0, c.size);
    EXPECT_EQ(e.spacing, c.spacing);
    EXPECT_EQ(e.cell[1], c.cell1);
    EXPECT_EQ(e.cursor.y, 1000);
  }
}

TEST(Editor, ViewAxisTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    vec3 d;
    int32_t axis, sign;
  };
  // The component with the largest magnitude picks the axis, and its sign gives the step. A zero
  // or NaN direction gives +z, and equal components are settled as the table shows: (1, 0, 1)
  // gives x but (-1, 0, 1) gives z.
  const Case cases[] = {
      {{0, 1, 0}, 1, 1},     {{0, -1, 0}, 1, -1},   {{0.2f, 1, 0.3f}, 1, 1}, {{0, 0, 1}, 2, 1},
      {{1, 0, 0}, 0, 1},     {{0, 0, -1}, 2, -1},   {{-1, 0, 0}, 0, -1},     {{1, 0, 1}, 0, 1},
      {{-1, 0, 1}, 2, 1},    {{0, 1, 1}, 2, 1},     {{0, -1, -1}, 2, -1},    {{0.3f, -0.2f, -1}, 2, -1},
      {{0, 0, 0}, 2, 1},     {{nan, nan, nan}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FakeEditorClient::str(c.d));
    int32_t axis = -1, sign = 0;
    Editor::viewAxis(c.d, axis, sign);
    EXPECT_EQ(axis, c.axis);
    EXPECT_EQ(sign, c.sign);
  }

  // "home" puts the cursor one cell ahead of the eye along that axis.
  FakeEditorClient client;
  Editor e(client);
  e.ray_origin = {1234, 40, -980};
  e.ray_direction = {-1, 0, 0.2f};
  // Home along -x gives axis 0 and step -1 and snaps the point one cell ahead of the eye. x 1234 -
  // 500 = 734 snaps to 500, and y 40 snaps to 0. z -980 snaps to -1000, since -1.96 + 0.5 floors
  // to -2.
  e.input(7, true);
  EXPECT_EQ(e.axis, 0);
  EXPECT_EQ(e.step, -1);
  EXPECT_EQ(e.cursor, (vec3{500, 0, -1000}));  // 1234 - 500 snaps to 500
}

TEST(Editor, UpdateFindsTheNearestPointAndFollowsTheView) {
  FakeEditorClient client;
  client.polys = {{{0, 0, 0}, {500, 0, 0}, {500, 500, 0}, {0, 500, 0}}};
  // The client reports a hit at (400, 450, 0) on polygon 0. The nearest corner is point 2 at (500,
  // 500, 0), about 112 away.
  client.hit = vec3{400, 450, 0};
  client.hit_poly = 0;
  client.origin = {250, 250, -1000};
  client.direction = {0, 0.5f, 1};
  Editor e(client);
  e.axis = 2;
  e.cell[2] = 2;
  e.cursor = {0, 0, 1000};
  // Axis 2 with cell 2 puts the grid plane at z = 1000. The ray's meeting point snaps to (500,
  // 1500), since 250 / 500 + 0.5 = 1 and 1250 / 500 + 0.5 = 3.
  e.updateVertMove();
  ASSERT_TRUE(e.hover);
  EXPECT_EQ(e.hover_vert, 2u);
  EXPECT_EQ(e.step, 1);
  // The ray meets z = 1000 at (250, 1250, 1000).
  EXPECT_EQ(e.cursor, (vec3{500, 1500, 1000}));

  // The grid plane behind the eye: the cursor stays; the step follows the view.
  client.direction = {0, 0, -1};
  client.hit.reset();
  e.updateVertMove();
  EXPECT_FALSE(e.hover);
  EXPECT_EQ(e.step, -1);
  EXPECT_EQ(e.cursor, (vec3{500, 1500, 1000}));
}

// Vertex mode with point 1 of a single triangle selected, (500, 0, 0), and the eye at x = -1000,
// so frameAt aims at the grid plane x = 0.
struct MoveFixture {
  FakeEditorClient client;
  Editor editor{client};
  MoveFixture() {
    client.polys = {{{0, 0, 0}, {500, 0, 0}, {0, 500, 0}}};
    client.origin = {-1000, 0, 0};
    editor.mode = Editor::VERTEX;
    editor.selected_verts = {{0, 1}};
  }
  // Looks at the grid plane x = 0 so that the cursor lands on (0, y, 0).
  void frameAt(float y) {
    // This direction reaches x = 0 after 1000 units, at height y.
    client.direction = {1, y / 1000, 0};
    editor.updateVertMove();
  }
  // The selected point as the client holds it now.
  vec3 point() const { return client.polys[0][1]; }
};

TEST(Editor, VertexMoveFollowsTheCursorThenCancels) {
  MoveFixture f;
  testing::internal::CaptureStderr();
  // Action 1 starts the move. Each frame then shifts the point by the cursor's offset from where
  // the move began, so a cursor at y 500 puts it at (500, 500, 0). Action 2 cancels and puts it
  // back.
  f.editor.input(1, true);
  f.frameAt(500);
  EXPECT_EQ(f.point(), (vec3{500, 500, 0}));
  f.frameAt(1000);
  EXPECT_EQ(f.point(), (vec3{500, 1000, 0}));
  // A frame with the cursor unchanged still prints and sets the point again.
  f.frameAt(1000);
  EXPECT_EQ(f.point(), (vec3{500, 1000, 0}));
  f.editor.input(2, true);
  EXPECT_FALSE(f.editor.moving);
  EXPECT_EQ(f.point(), (vec3{500, 0, 0}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "beginning vert move\n"
            "updating vert move\nmoving poly 0 vert 1\n"
            "updating vert move\nmoving poly 0 vert 1\n"
            "updating vert move\nmoving poly 0 vert 1\n"
            "cancelling vert move\nmoving poly 0 vert 1\n");
  // The selection stays after a cancel; a second cancel clears it.
  EXPECT_EQ(f.editor.selected_verts.size(), 1u);
  // Action 2 with no move running clears the vertex selection, as in the action table.
  f.editor.input(2, true);
  EXPECT_TRUE(f.editor.selected_verts.empty());
}

TEST(Editor, VertexMoveEndsAtTheCursor) {
  MoveFixture f;
  f.editor.input(1, true);
  f.frameAt(500);
  f.editor.axis = 1;
  f.editor.input(3, true);  // push the cursor one more cell up before the next frame
  // Ending the move applies the cursor as it is now, so the extra cell counts: y 1000.
  f.editor.input(1, true);
  EXPECT_FALSE(f.editor.moving);
  EXPECT_EQ(f.point(), (vec3{500, 1000, 0}));
}

// Cancel restores the points from what the frames applied, not from the cursor. Cursor moves that
// no frame passed on leave nothing to undo.
TEST(Editor, CancelUndoesOnlyWhatTheMoveApplied) {
  MoveFixture f;
  f.editor.input(1, true);
  f.frameAt(500);
  f.editor.axis = 1;
  f.editor.input(3, true);  // the cursor moves, the points have not followed yet
  f.editor.input(2, true);
  EXPECT_EQ(f.point(), (vec3{500, 0, 0}));

  // Without any frame in between the points never moved, and stay put.
  MoveFixture g;
  g.editor.input(1, true);
  g.editor.input(3, true);
  g.editor.input(3, true);
  g.editor.input(2, true);
  EXPECT_EQ(g.point(), (vec3{500, 0, 0}));
}

TEST(Editor, ModeChanges) {
  MoveFixture f;
  f.editor.input(1, true);
  f.frameAt(500);
  f.editor.axis = 1;
  f.editor.input(3, true);
  testing::internal::CaptureStderr();
  f.editor.message(1, 2, 0);  // same mode: nothing
  f.editor.message(1, 7, 0);  // leaving nothing, but the move ends
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ending vert move\nmoving poly 0 vert 1\n");
  EXPECT_EQ(f.editor.mode, Editor::VERTEX);
  EXPECT_FALSE(f.editor.moving);
  // The ended move kept the pushed cell: y 1000.
  EXPECT_EQ(f.point(), (vec3{500, 1000, 0}));
  f.editor.message(1, 1, 0);
  EXPECT_EQ(f.editor.mode, Editor::MODIFY);
  EXPECT_EQ(f.editor.selected_verts.size(), 1u);  // sets are kept across modes

  testing::internal::CaptureStderr();
  // Kind 2 is unknown, so the editor prints a message and the mode stays.
  f.editor.message(2, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unexpected enum passed to Editor::message()\n");
  EXPECT_EQ(f.editor.mode, Editor::MODIFY);
}

// Polygons 1 and 2 are selected, 5 is hidden, and 2 is hovered.
TEST(Editor, HighlightQueries) {
  FakeEditorClient client;
  Editor e(client);
  e.selected_polys = {1, 2};
  e.hidden_polys = {5};
  e.hover = vec3{};
  e.hover_poly = 2;
  struct Case {
    uint32_t poly;
    bool hidden, highlightedInModify, highlightedInCreate;
    float rgb[3];
  };
  // In modify mode selected and hidden polygons are highlighted; in create mode only hidden ones
  // are. The colour is green for selected, cyan for selected and hovered, and black otherwise,
  // including hidden polygon 5.
  const Case cases[] = {
      {0, false, false, false, {0, 0, 0}},
      {1, false, true, false, {0, 1, 0}},
      {2, false, true, false, {0, 1, 1}},
      {5, true, true, true, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.poly);
    e.mode = Editor::MODIFY;
    EXPECT_EQ(e.polyHidden(c.poly), c.hidden);
    EXPECT_EQ(e.polyHighlighted(c.poly), c.highlightedInModify);
    e.mode = Editor::CREATE;
    EXPECT_EQ(e.polyHighlighted(c.poly), c.highlightedInCreate);
    // The nines show that the call writes all three channels.
    float rgb[3] = {9, 9, 9};
    e.polyHighlightColor(c.poly, rgb);
    EXPECT_EQ(rgb[0], c.rgb[0]);
    EXPECT_EQ(rgb[1], c.rgb[1]);
    EXPECT_EQ(rgb[2], c.rgb[2]);
  }
  // Only the hovered one, not selected: blue.
  e.hover_poly = 0;
  float rgb[3];
  e.polyHighlightColor(0, rgb);
  EXPECT_EQ(rgb[2], 1.0f);
  EXPECT_EQ(rgb[1], 0.0f);
}

TEST(Editor, CreateEditorStartsInTheInitialState) {
  FakeEditorClient client;
  // createEditor must return an Editor bound to the client, in create mode with spacing 500, and
  // with nothing selected, placed or hovered.
  auto ed = createEditor(client);
  auto* e = dynamic_cast<Editor*>(ed.get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->client, &client);
  EXPECT_EQ(state(*e), "placed=0 polys= verts= hidden= moving=0 cell=0,0,0 axis=0 step=1 wide=0");
  EXPECT_EQ(e->spacing, 500.0f);
  EXPECT_EQ(e->mode, Editor::CREATE);
  EXPECT_FALSE(e->hover);
}

}  // namespace
