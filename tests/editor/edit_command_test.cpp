/*
 * Drives the "edit" console command through EditFixture. f.edit(line, pressed) runs one command
 * line as a key press or a release and returns the console replies. The effects show in
 * f.ew.world, in f.editor() and on the captured error stream. Most words act only on a press and
 * answer nothing on a release; "grid", "allgrids", "list" and "getitem" are the exceptions shown
 * here. Words that forward to an editor action are checked against a twin editor given that action
 * through input(). The last test runs a whole session and checks that the written world reads back
 * to the same text.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/editor/EditFixture.h"
#include "tests/support/WorldBuilder.h"

using zk::vec3;
using zk::World;
namespace tw = zk::testworld;
using Lines = std::vector<std::string>;

namespace {

// Three floors at heights 0, 100 and 200 over [0, 100] x [0, 100].
World threeFloors() {
  World w;
  // Surfaces are added in height order, so indices 0, 1 and 2 are the floors at 0, 100 and 200,
  // which later checks rely on.
  for (float y : {0.0f, 100.0f, 200.0f}) tw::addFloor(w, y, 0, 0, 100, 100);
  return w;
}

// The rows share one fixture and run in order, so a texture set by one row is still there for the
// final checks below.
TEST(EditCommand, WordsAndReplies) {
  struct Row {
    std::string line;
    bool pressed;
    Lines replies;
  };
  // A word given too few or too many arguments is answered as an unknown command naming the word:
  // "addspawn" with three or five numbers, or "tex" with one. Case counts, as "Push" shows.
  // Polygon indices are range checked against the three surfaces, including negative and overlong
  // numbers, while an index that is not a number ("abc") reads as 0. An empty reply list expects
  // silence: from every release, and from words such as "setitem", "gettrig" and "push" even on a
  // press.
  const std::vector<Row> rows = {
      {"edit mode 1", true, {"Edit mode: 'MODIFY'."}},
      {"edit mode 1", true, {"Edit mode: 'MODIFY'."}},
      {"edit mode 2", true, {"Edit mode: 'VERTEX'."}},
      {"edit mode 0", true, {"Edit mode: 'CREATE'."}},
      {"edit mode 5", true, {"Unknown mode '5'."}},
      {"edit mode -1", true, {"Unknown mode '-1'."}},
      {"edit mode", true, {"unknown editing command 'mode'."}},
      {"edit mode 1", false, {}},
      {"edit frobnicate", true, {"unknown editing command 'frobnicate'."}},
      {"edit frobnicate", false, {}},
      {"edit addspawn 1 2 3", true, {"unknown editing command 'addspawn'."}},
      {"edit addspawn 1 2 3 4 5", true, {"unknown editing command 'addspawn'."}},
      {"edit tex 3 x.bmp", true, {"Invalid polygon index '3'."}},
      {"edit tex -1 x.bmp", true, {"Invalid polygon index '-1'."}},
      {"edit tex 99999999999 x.bmp", true, {"Invalid polygon index '99999999999'."}},
      {"edit tex 2 rock.bmp", true, {"Set surface '2' to texture 'rock.bmp"}},
      {"edit tex abc a.bmp", true, {"Set surface '0' to texture 'a.bmp"}},
      {"edit tex 2 rock.bmp", false, {}},
      {"edit tex 2", true, {"unknown editing command 'tex'."}},
      {"edit tex 1 a#b.bmp", true, {"Invalid texture name 'a#b.bmp'."}},
      {"edit tex 1 <texname>", true, {"Invalid texture name '<texname>'."}},
      {"edit texscale 9 4", true, {"Invalid polygon index '9'."}},
      {"edit texscales 3 4", true, {"Invalid polygon index '3'."}},
      {"edit texscalet 3 4", true, {"Invalid polygon index '3'."}},
      {"edit texangle 3 4", true, {"Invalid polygon index '3'."}},
      {"edit texangle 1", true, {"unknown editing command 'texangle'."}},
      {"edit setitem", true, {}},
      {"edit gettrig 1 2 3", true, {}},
      {"edit settrig", false, {}},
      {"edit grid", true, {"unknown editing command 'grid'."}},
      {"edit light 1 2 3 4", true, {"unknown editing command 'light'."}},
      {"edit lightmul", true, {"unknown editing command 'lightmul'."}},
      {"edit lightclamp 1", true, {"unknown editing command 'lightclamp'."}},
      {"edit Push", true, {"unknown editing command 'Push'."}},
      {"edit push", true, {}},
      {"edit resetlights", true, {}},
      {"edit getspawn", true, {}},  // no spawns
      {"edit getitem", true, {}},   // no items
      {"edit", true, {}},
  };
  EditFixture f(threeFloors());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line + (row.pressed ? " (press)" : " (release)"));
    EXPECT_EQ(f.edit(row.line, row.pressed), row.replies);
  }
  // Surface 2 has the name from its accepted row, and the release row after it changed nothing.
  // Surface 0 got "a.bmp" through the "abc" index. Surface 1 kept its default because both of its
  // rows were refused.
  EXPECT_EQ(f.ew.world.surfs[2].texname, "rock.bmp");
  EXPECT_EQ(f.ew.world.surfs[0].texname, "a.bmp");
  EXPECT_EQ(f.ew.world.surfs[1].texname, "debug.bmp");
  // None of the "addspawn" rows carried the four numbers the word takes, so no spawn was added.
  EXPECT_TRUE(f.ew.world.spawns.empty());
}

TEST(EditCommand, TextureNamesTheWorldFileCannotHoldAreRefused) {
  World w = threeFloors();
  tw::addSpawn(w, 0, 10, 0);
  EditFixture f(w);
  for (const std::string name : {"a b", "", "x#y", "a</texname>", "tab\tname"}) {
    SCOPED_TRACE(name);
    // The words go straight to command() as a list rather than as one line through f.edit, so each
    // name arrives as a single word whatever it holds, even when empty.
    f.ew.command({"edit", "tex", "1", name}, true);
    // Each refusal quotes the name, and surface 1 keeps its default texture.
    EXPECT_EQ(f.console.get_line(0), "Invalid texture name '" + name + "'.");
    EXPECT_EQ(f.ew.world.surfs[1].texname, "debug.bmp");
  }
  // Slashes, hyphens, underscores and dots are accepted, and the name must survive writing the
  // world as text and reading it back with readWorld.
  f.edit("edit tex 1 dir/stone-2_b.jpg");
  std::istringstream in(f.worldText());
  EXPECT_EQ(zk::readWorld(in, "t").surfs[1].texname, "dir/stone-2_b.jpg");
}

// An unknown mode number and a release both leave the mode as it was; only a press with a known
// number changes it.
TEST(EditCommand, ModeReachesTheEditor) {
  EditFixture f(threeFloors());
  f.edit("edit mode 1");
  EXPECT_EQ(f.editor().mode, Editor::MODIFY);
  f.edit("edit mode 7");
  EXPECT_EQ(f.editor().mode, Editor::MODIFY);
  f.edit("edit mode 2", false);
  EXPECT_EQ(f.editor().mode, Editor::MODIFY);
  f.edit("edit mode 2");
  EXPECT_EQ(f.editor().mode, Editor::VERTEX);
}

// Each row pairs a command word with the action number that Editor::input takes for it.
TEST(EditCommand, ForwardedWordsAndKeyReleases) {
  const struct {
    const char* word;
    uint16_t action;
  } words[] = {{"push", 3}, {"pull", 4}, {"next", 5}, {"allgrids", 6}, {"home", 7},
               {"delete", 8}, {"flip", 9}, {"up", 10}, {"down", 11}, {"left", 12},
               {"right", 13}, {"forward", 14}, {"back", 15}};
  // Each word does what its action does: compare with a twin editor.
  for (const auto& w : words) {
    SCOPED_TRACE(w.word);
    // Both fixtures get the same setup: modify mode, polygon 1 selected and the same look
    // direction. updateVertMove is called so the editor takes in that view before the action.
    EditFixture a(threeFloors()), b(threeFloors());
    for (EditFixture* g : {&a, &b}) {
      g->edit("edit mode 1");
      g->editor().selected_polys = {1};
      g->look = {0.6f, 0.2f, -0.8f};
      g->ew.editor()->updateVertMove();
    }
    // Some actions print to the error stream ("pull" writes its cells); capturing and discarding
    // the output keeps it out of the test log.
    testing::internal::CaptureStderr();
    a.edit(std::string("edit ") + w.word);
    b.editor().input(w.action, true);
    testing::internal::GetCapturedStderr();
    // The world text and every editor field an action can change must match between the command
    // and the direct input.
    EXPECT_EQ(a.worldText(), b.worldText());
    EXPECT_EQ(a.editor().cursor, b.editor().cursor);
    EXPECT_EQ(a.editor().axis, b.editor().axis);
    EXPECT_EQ(a.editor().step, b.editor().step);
    EXPECT_EQ(a.editor().wide_grid, b.editor().wide_grid);
    EXPECT_EQ(a.editor().selected_polys, b.editor().selected_polys);
    // ...and does something.
    EditFixture untouched(threeFloors());
    untouched.edit("edit mode 1");
    auto summary = [](EditFixture& g) {
      std::ostringstream o;
      o << g.worldText() << g.editor().cursor.x << g.editor().cursor.y << g.editor().cursor.z
        << g.editor().axis << g.editor().wide_grid << g.editor().selected_polys.size();
      return o.str();
    };
    EXPECT_NE(summary(a), summary(untouched));
  }

  EditFixture f(threeFloors());
  Editor& e = f.editor();
  // A key bound to "up" moves once per press, not on release.
  f.edit("edit mode 1");
  e.selected_polys = {0};
  testing::internal::CaptureStderr();
  // Polygon 0 starts at height 0 and the default cell is 500. A height of 500 after both calls
  // shows that the press moved it one cell and the release did not move it again.
  f.edit("edit up", true);
  f.edit("edit up", false);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.ew.world.surfs[0].points[0].y, 500);

  // "allgrids" shows the wide grid only while held.
  f.edit("edit allgrids", true);
  EXPECT_TRUE(e.wide_grid);
  f.edit("edit allgrids", false);
  EXPECT_FALSE(e.wide_grid);

  // "grid" on press and release alike; strtod reads what it can.
  f.edit("edit grid 250", false);
  EXPECT_EQ(e.spacing, 250);
  f.edit("edit grid 64units");
  EXPECT_EQ(e.spacing, 64);
  f.edit("edit grid 1e300");
  EXPECT_EQ(e.spacing, 500);
  f.edit("edit grid 0");
  EXPECT_EQ(e.spacing, 500);

  // "pull" prints the cells on the error stream.
  e.cell[0] = e.cell[1] = e.cell[2] = 0;
  e.axis = 0;
  e.step = 1;
  testing::internal::CaptureStderr();
  f.edit("edit pull");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "0 0 0 -1 0 0 \n");
}

// The list prints "spawns (n):" and "items (n):" headers with one indexed line per record. Numbers
// use the stream's default float format, so 1e7 shows as "1e+07" and negative zero as "-0".
TEST(EditCommand, ListFormat) {
  World w;
  tw::addSpawn(w, 0, 400, 0, 0);
  {
    EditFixture f(w);
    // The first fixture is scoped so the second can be built from the world after more records are
    // added; the later call also shows that "list" answers on a release.
    EXPECT_EQ(f.edit("edit list"), (Lines{"spawns (1):", "0: 0 400 0 0", "items (0):"}));
  }
  tw::addSpawn(w, 1.5f, -2, 3.25f, -16384);
  tw::addItem(w, "item_health", 10, 20.125f, 30, 4000000000u, 25.5f);
  tw::addItem(w, "item_armor", 1e7f, 0.1f, -0.0f, 0, 100);
  EditFixture f(w);
  EXPECT_EQ(f.edit("edit list", false),
            (Lines{"spawns (2):", "0: 0 400 0 0", "1: 1.5 -2 3.25 -16384", "items (2):",
                   "0: item_health 10 20.125 30 4000000000 25.5", "1: item_armor 1e+07 0.1 -0 0 100"}));
}

// The press adds a spawn from four numbers in x, y, z, yaw order; the release adds none, hence
// exactly one spawn.
TEST(EditCommand, AddSpawnOnPressOnly) {
  EditFixture f(threeFloors());
  EXPECT_EQ(f.edit("edit addspawn 1 2.5 -3 -90"), Lines{});
  EXPECT_EQ(f.edit("edit addspawn 1 2.5 -3 -90", false), Lines{});
  ASSERT_EQ(f.ew.world.spawns.size(), 1u);
  const World::Spawn& s = f.ew.world.spawns[0];
  EXPECT_EQ(s.x, 1);
  EXPECT_EQ(s.y, 2.5f);
  EXPECT_EQ(s.z, -3);
  EXPECT_EQ(s.yaw, -90);
  // Fields that are not numbers read as 0, as the checked x and yaw show.
  f.edit("edit addspawn x 0 0 y");
  ASSERT_EQ(f.ew.world.spawns.size(), 2u);
  EXPECT_EQ(f.ew.world.spawns[1].x, 0);
  EXPECT_EQ(f.ew.world.spawns[1].yaw, 0);
}

// With the eye at (90, 0, 0), spawns 1 and 2 are both 10 away and the earlier one is reported.
// Item 1 at (80, 10, 0) is about 14 away, against 140 for the rocket.
TEST(EditCommand, GetSpawnAndGetItemNearestTheEye) {
  World w;
  tw::addSpawn(w, 0, 0, 0, 0);
  tw::addSpawn(w, 100, 0, 0, 8192);
  tw::addSpawn(w, 100, 0, 0, 0);  // as near as the one before: the first wins
  tw::addItem(w, "item_rocket", -50, 0, 0);
  tw::addItem(w, "item_health", 80, 10, 0);
  EditFixture f(w);
  f.eye = {90, 0, 0};
  // Renders one record with the world file writer and drops its trailing newline, giving the exact
  // reply line expected.
  auto fields = [](auto write, const auto& record) {
    std::ostringstream o;
    write(o, record);
    std::string s = o.str();
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  };
  const std::string spawn1 =
      fields([](std::ostream& o, const World::Spawn& s) { zk::writeSpawn(o, s); }, w.spawns[1]);
  const std::string item1 =
      fields([](std::ostream& o, const World::Item& i) { zk::writeItem(o, i); }, w.items[1]);
  EXPECT_EQ(f.edit("edit getspawn"), Lines{spawn1});
  EXPECT_EQ(f.edit("edit getitem", false), Lines{item1});
  // The reply is the record in the world file's tag form, and x = 100 tells it apart from spawn 0.
  EXPECT_NE(spawn1.find("<x>100</x>"), std::string::npos);
  // From (-1000, 0, 0) the rocket at -50 is 950 away and the health item about 1080, so the
  // nearest item changes.
  f.eye = {-1000, 0, 0};
  EXPECT_NE(f.edit("edit getitem")[0].find("item_rocket"), std::string::npos);
}

TEST(EditCommand, GetIndex) {
  EditFixture f(threeFloors());
  // The eye sits between floor 1 at height 100 and floor 2 at 200. Looking down finds surface 1,
  // looking up finds surface 2, and a level look meets nothing.
  f.eye = {50, 150, 50};
  f.look = {0, -1, 0};
  EXPECT_EQ(f.edit("edit getindex"), Lines{"index: 1"});
  f.look = {0, 1, 0};
  EXPECT_EQ(f.edit("edit getindex"), Lines{"index: 2"});
  f.look = {1, 0, 0};
  EXPECT_EQ(f.edit("edit getindex"), Lines{"index: none"});
  EXPECT_EQ(f.edit("edit getindex", false), Lines{});
}

// Gives every point of every surface the same colour, so one expected colour can be checked on all
// of them.
void setColour(World& w, float r, float g, float b, float a) {
  for (auto& s : w.surfs)
    for (auto& p : s.points) {
      p.r = r;
      p.g = g;
      p.b = b;
      p.a = a;
    }
}

TEST(EditCommand, LightMulAndLightClamp) {
  struct Row {
    std::string line;
    float in[4], out[4];
  };
  // Each row gives the colour put on every point, then the colour every point must have after the
  // press. In all three lightclamp rows the fourth component is left alone, and a factor that is
  // not a number acts as 0.
  const std::vector<Row> rows = {
      {"edit lightmul 2", {1.5f, 0.25f, -1, 1}, {2, 0.5f, 0, 2}},
      {"edit lightmul 0", {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0}},
      {"edit lightmul -1", {0.3f, 2, -0.5f, 1}, {-0.3f, -1, 0, -1}},
      {"edit lightmul x", {0.3f, 0.3f, 0.3f, 1}, {0, 0, 0, 0}},
      {"edit lightclamp 0.2 0.8", {0.1f, 0.5f, 0.9f, 0.7f}, {0.2f, 0.5f, 0.8f, 0.7f}},
      {"edit lightclamp 0.8 0.2", {0.5f, 0.9f, 0.1f, 3}, {0.8f, 0.2f, 0.8f, 3}},
      {"edit lightclamp 0 1", {-2, 0, 1.5f, -1}, {0, 0, 1, -1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EditFixture f(threeFloors());
    setColour(f.ew.world, row.in[0], row.in[1], row.in[2], row.in[3]);
    // The release must leave the colours as set, checked on one point that setColour wrote.
    EXPECT_EQ(f.edit(row.line, false), Lines{});  // press only
    EXPECT_EQ(f.ew.world.surfs[2].points[3].r, row.in[0]);
    EXPECT_EQ(f.edit(row.line), Lines{});
    // FLOAT_EQ allows for rounding in the arithmetic.
    for (const auto& s : f.ew.world.surfs)
      for (const auto& p : s.points) {
        EXPECT_FLOAT_EQ(p.r, row.out[0]);
        EXPECT_FLOAT_EQ(p.g, row.out[1]);
        EXPECT_FLOAT_EQ(p.b, row.out[2]);
        EXPECT_FLOAT_EQ(p.a, row.out[3]);
      }
  }
}

TEST(EditCommand, ResetLightsAndLight) {
  EditFixture f(threeFloors());
  setColour(f.ew.world, 0.5f, 0.6f, 0.7f, 0.2f);
  // After resetlights the colour channels of each point sum to 0 and alpha is 1.
  f.edit("edit resetlights");
  for (const auto& p : f.ew.world.surfs[1].points) {
    EXPECT_EQ(p.r + p.g + p.b, 0);
    EXPECT_EQ(p.a, 1);
  }
  // The expected world is a copy taken after the reset and given the light directly through
  // World::addLight, at (30, 150, 40) with 1000. The red channel of all twelve points must then
  // match.
  World expected = f.ew.world;
  const float L[3] = {30, 150, 40};
  expected.addLight(L, 1000);
  f.edit("edit light 7 1000 30 150 40");
  for (size_t s = 0; s < 3; ++s)
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(f.ew.world.surfs[s].points[i].r, expected.surfs[s].points[i].r);
  // Floor 1 faces up towards the light: it lights, and it shadows floor 0.
  EXPECT_GT(f.ew.world.surfs[1].points[0].r, 0);
  EXPECT_EQ(f.ew.world.surfs[0].points[0].r, 0);
}

TEST(EditCommand, UniqueTexOnTheErrorStream) {
  EditFixture f(threeFloors());
  // Surfaces 0 and 2 share "b.bmp" and surface 1 keeps "debug.bmp", so there are two distinct
  // names.
  f.edit("edit tex 0 b.bmp");
  f.edit("edit tex 2 b.bmp");
  testing::internal::CaptureStderr();
  EXPECT_EQ(f.edit("edit uniquetex"), Lines{});
  f.edit("edit uniquetex", false);
  // Each distinct name is printed once with no separator, the command replies nothing, and the
  // release adds no second copy.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "b.bmpdebug.bmp");
}

// The four words must set the stored scale and angle fields. They must also give surface 1 the
// same texture coordinates as calling the Surface setters in the same order on a fresh world.
TEST(EditCommand, TextureMappingWords) {
  EditFixture f(threeFloors());
  f.edit("edit texscale 1 128");
  f.edit("edit texscales 1 2");
  f.edit("edit texscalet 1 0.5");
  f.edit("edit texangle 1 90");
  World expected = threeFloors();
  expected.surfs[1].setTexScale(128);
  expected.surfs[1].setTexScaleS(2);
  expected.surfs[1].setTexScaleT(0.5f);
  expected.surfs[1].setTexAngle(90);
  const auto& got = f.ew.world.surfs[1];
  EXPECT_EQ(got.texscale, 128);
  EXPECT_EQ(got.texscales, 2);
  EXPECT_EQ(got.texscalet, 0.5f);
  EXPECT_EQ(got.texangle, 90);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got.points[i].s, expected.surfs[1].points[i].s);
    EXPECT_EQ(got.points[i].t, expected.surfs[1].points[i].t);
  }
}

// Builds a world only through commands and editor input, then checks that the written text stays
// the same through a read and a second write.
TEST(EditCommand, FullSessionWritesAWorldThatReadsBack) {
  World base;
  tw::addFloor(base, 0, -2000, -2000, 2000, 2000);
  const std::string baseText = [&] {
    std::ostringstream o;
    o << base;
    return o.str();
  }();
  EditFixture f(base);
  IEditor* ed = f.ew.editor();
  testing::internal::CaptureStderr();

  // A triangle at height 500, placed with the grid cursor.
  f.edit("edit next");  // y
  f.edit("edit push");
  // Action 0 in create mode places a vertex at the grid cursor. Each "push" before it moved the
  // cursor one 500 cell along the axis chosen by "next".
  ed->input(0, true);  // (0, 500, 0)
  f.edit("edit next");  // z
  f.edit("edit push");
  ed->input(0, true);  // (0, 500, 500)
  f.edit("edit next");  // x
  f.edit("edit push");
  ed->input(0, true);  // (500, 500, 500)
  // Action 1 turns the three placed points into a new polygon, which becomes surface 1.
  ed->input(1, true);
  ASSERT_EQ(f.ew.world.surfs.size(), 2u);
  EXPECT_EQ(f.ew.world.surfs[1].points.size(), 3u);

  // Pick its corner (500, 500, 500) from above and lift it by one cell.
  EXPECT_EQ(f.edit("edit mode 2"), Lines{"Edit mode: 'VERTEX'."});
  // The eye above the corner, looking straight down, puts that point under the view ray.
  // updateVertMove makes it the hovered point, so action 0 selects it.
  f.eye = {300, 1500, 450};
  f.look = {0, -1, 0};
  ed->updateVertMove();
  ed->input(0, true);
  // "up" moves the selected point one cell, from 500 to 1000.
  f.edit("edit up");
  EXPECT_EQ(f.ew.world.surfs[1].points[2].y, 1000);

  // A spawn, textures and lights.
  f.edit("edit addspawn 100 50 -100 16384");
  f.edit("edit tex 1 stone.bmp");
  f.edit("edit texscale 1 256");
  f.edit("edit texangle 1 45");
  f.edit("edit resetlights");
  f.edit("edit light 0 50000 0 2000 0");
  f.edit("edit lightmul 0.5");
  f.edit("edit lightclamp 0.1 0.9");
  // Discards the editor's prints collected during the session.
  testing::internal::GetCapturedStderr();

  std::ostringstream written;
  written << f.ew.world;
  std::istringstream in(written.str());
  World back = zk::readWorld(in, "session");
  std::ostringstream again;
  again << back;
  // Writing the loaded world gives the same text, so nothing written is lost or changed on
  // reading.
  EXPECT_EQ(again.str(), written.str());
  ASSERT_EQ(back.surfs.size(), 2u);
  EXPECT_EQ(back.surfs[1].texname, "stone.bmp");
  EXPECT_EQ(back.surfs[1].texscale, 256);
  EXPECT_EQ(back.spawns.size(), 1u);
  // The floor's red channel is at least the lightclamp lower bound of 0.1, with a little float
  // slack. The triangle's raised corner is at most the upper bound of 0.9.
  EXPECT_GT(back.surfs[0].points[0].r, 0.1f - 1e-6f);
  EXPECT_LE(back.surfs[1].points[2].r, 0.9f);

  // The loaded world itself is untouched.
  std::ostringstream after;
  // The fixture's edits did not reach the world it was built from.
  after << base;
  EXPECT_EQ(after.str(), baseText);
}

}  // namespace
