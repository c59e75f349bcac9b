// Selections hold plain indices that other edits do not renumber. An edit
// that meets an index which no longer exists is reported on the console and
// changes nothing; the client keeps running.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/editor/EditFixture.h"
#include "tests/support/WorldBuilder.h"

using zk::vec3;
using zk::World;
namespace tw = zk::testworld;
using Lines = std::vector<std::string>;

namespace {

// Floors 0, 1, 2 at heights 0, 100, 200: 0 and 2 are quads, 1 a triangle.
World floors() {
  World w;
  tw::addFloor(w, 0, 0, 0, 100, 100);
  tw::addPolygon(w, {{0, 100, 0}, {0, 100, 100}, {100, 100, 0}});
  tw::addFloor(w, 200, 0, 0, 100, 100);
  return w;
}

const std::string kPolyFail = "Edit failed: verification failed: poly < poly_count()";
const std::string kVertFail = "Edit failed: verification failed: vert < vert_count(poly)";

struct Stale : testing::Test {
  EditFixture f{floors()};
  Editor& e = f.editor();
  void SetUp() override { testing::internal::CaptureStderr(); }
  void TearDown() override { testing::internal::GetCapturedStderr(); }
};

TEST_F(Stale, VertexSelectionAfterPolygonsWereDeletedInModifyMode) {
  f.edit("edit mode 2");
  e.selected_verts = {{2, 0}, {2, 3}};
  f.edit("edit mode 1");
  e.selected_polys = {0, 1};
  f.edit("edit delete");
  ASSERT_EQ(f.ew.world.surfs.size(), 1u);
  f.edit("edit mode 2");
  const std::string before = f.worldText();

  // Nudges: reported, nothing moves, the selection stays for the user to clear.
  for (const char* word : {"up", "down", "left", "right", "forward", "back"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(f.edit(std::string("edit ") + word), Lines{kPolyFail});
    EXPECT_EQ(f.worldText(), before);
  }
  EXPECT_EQ(e.selected_verts.size(), 2u);

  // A vertex move: the first frame that would move the points reports once
  // and ends the move.
  f.ew.editor()->input(1, true);
  EXPECT_TRUE(e.moving);
  f.eye = {-1000, 0, 0};
  f.look = {1, 1, 0};
  const size_t lines = f.console.line_count();
  for (int frame = 0; frame < 5; ++frame) f.ew.editor()->updateVertMove();
  EXPECT_EQ(f.console.line_count(), lines + 1);
  EXPECT_EQ(f.console.get_line(0), kPolyFail);
  EXPECT_FALSE(e.moving);
  EXPECT_EQ(f.worldText(), before);

  // Delete skips what is gone.
  EXPECT_EQ(f.edit("edit delete"), Lines{});
  EXPECT_EQ(f.worldText(), before);
  EXPECT_TRUE(e.selected_verts.empty());
}

TEST_F(Stale, EndingOrCancellingAMoveOverAVanishedPoint) {
  f.edit("edit mode 2");
  e.selected_verts = {{0, 3}, {2, 0}};
  f.ew.world.surfs[2].points.resize(3);  // as if a point had gone
  f.ew.world.surfs[0].points.resize(3);
  f.ew.world.rebuildGrid();
  const std::string before = f.worldText();

  f.ew.editor()->input(1, true);
  f.edit("edit push");
  f.ew.editor()->input(1, true);  // end
  EXPECT_EQ(f.console.get_line(0), kVertFail);
  EXPECT_FALSE(e.moving);

  f.ew.editor()->input(1, true);
  f.edit("edit push");
  f.ew.editor()->input(2, true);  // cancel
  EXPECT_EQ(f.console.get_line(0), kVertFail);
  EXPECT_FALSE(e.moving);

  // Leaving vertex mode during the move: reported, and the mode changes.
  f.ew.editor()->input(1, true);
  f.edit("edit push");
  EXPECT_EQ(f.edit("edit mode 1"), (Lines{kVertFail, "Edit mode: 'MODIFY'."}));
  EXPECT_EQ(e.mode, Editor::MODIFY);
  EXPECT_FALSE(e.moving);
  EXPECT_EQ(f.worldText(), before);
}

TEST_F(Stale, PolygonSelectionAfterVertexModeErasedAPolygon) {
  f.edit("edit mode 1");
  e.selected_polys = {2};
  e.hidden_polys = {2};
  f.edit("edit mode 2");
  e.selected_verts = {{1, 0}};  // a point of the triangle: the whole polygon goes
  f.edit("edit delete");
  ASSERT_EQ(f.ew.world.surfs.size(), 2u);
  f.edit("edit mode 1");
  const std::string before = f.worldText();

  for (const char* word : {"flip", "up", "back"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(f.edit(std::string("edit ") + word), Lines{kPolyFail});
  }
  EXPECT_EQ(f.edit("edit delete"), Lines{"Edit failed: verification failed: *i < m_world.surfs.size()"});
  EXPECT_EQ(f.worldText(), before);
  EXPECT_EQ(e.selected_polys.size(), 1u);

  // A selection of a live and a gone polygon: still nothing moves.
  e.selected_polys = {0, 2};
  EXPECT_EQ(f.edit("edit up"), Lines{kPolyFail});
  EXPECT_EQ(f.worldText(), before);

  // The queries answer for any index; the cancel clears the selections.
  EXPECT_TRUE(e.polyHidden(2));
  f.ew.editor()->input(2, true);
  EXPECT_TRUE(e.selected_polys.empty());
  EXPECT_TRUE(e.hidden_polys.empty());
  f.ew.editor()->input(0, true);  // nothing under the view: no change
  EXPECT_EQ(f.edit("edit up"), Lines{});
}

TEST(StaleCamera, EmptyCameraCallbacksAreReported) {
  Console console(256);
  zk::EditableWorld ew(console, nullptr, nullptr, floors());
  testing::internal::CaptureStderr();
  ew.command({"edit", "getindex"}, true);
  ew.command({"edit", "getspawn"}, true);  // no spawns: the camera is not asked
  ew.editor()->updateVertMove();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(console.line_count(), 2u);
  EXPECT_EQ(console.get_line(1), "Edit failed: bad_function_call");
  EXPECT_EQ(console.get_line(0), "Edit failed: bad_function_call");
}

}  // namespace
