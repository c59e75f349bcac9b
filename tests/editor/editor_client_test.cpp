/*
 * Tests EditorClient, which gives the editor read and write access to one World through a pointer.
 * It learns the eye position and view direction from two callables given at construction. Polygon
 * layouts are compared through shape(), a list of "texture:point count" entries, and whole worlds
 * through their written text. An invalid index prints "verification failed: " and the checked
 * expression to the error stream, then throws runtime_error before anything changes.
 * delete_selection instead skips entries that do not exist. Picking along the view ray is checked
 * for hits, misses and empty callables.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "editor/EditorClient.h"
#include "tests/support/WorldBuilder.h"
#include "world/World.h"
#include "world/WorldFile.h"

using zk::EditorClient;
using zk::vec3;
using zk::World;
namespace tw = zk::testworld;

namespace {

// Polygon i lies in the plane z = i and has the texture "p<i>".
World numberedWorld(const std::vector<int>& pointCounts) {
  World w;
  for (size_t i = 0; i < pointCounts.size(); ++i) {
    const float z = static_cast<float>(i);
    std::vector<tw::P3> pts = {{0, 0, z}, {10, 0, z}, {10, 10, z}, {0, 10, z}, {-5, 5, z}};
    // A three-point polygon takes its own right triangle. Four and five points take the first ones
    // of the list, four giving the square.
    if (pointCounts[i] == 3) pts = {{0, 0, z}, {10, 0, z}, {0, 10, z}};
    pts.resize(static_cast<size_t>(pointCounts[i]));
    tw::addPolygon(w, pts, "p" + std::to_string(i));
  }
  return w;
}

// "texture:points" of every polygon.
std::vector<std::string> shape(const World& w) {
  std::vector<std::string> out;
  // For example, a triangle textured "p0" gives "p0:3".
  for (const auto& s : w.surfs) out.push_back(s.texname + ":" + std::to_string(s.points.size()));
  return out;
}

std::string text(const World& w) {
  std::ostringstream o;
  o << w;
  return o.str();
}

EditorClient clientFor(World& w, vec3 origin = {}, vec3 dir = {0, 0, 1}) {
  // The callables capture copies, so each client reports a fixed eye and direction.
  return EditorClient([origin] { return origin; }, [dir] { return dir; }, &w);
}

// A point is erased only from a polygon with more than three points; removing a point from a
// triangle erases the whole polygon. Entries are handled from the highest polygon down, so erasing
// polygon 3 does not shift polygon 5 before its own point is removed. Indices that do not exist
// are skipped without an error.
TEST(EditorClient, DeleteSelectionWalksDownwards) {
  using Sel = IEditorClient::VertSelection;
  struct Case {
    const char* name;
    Sel selection;
    std::vector<std::string> after;
  };
  // Point counts 3, 3, 4, 3, 4, 4.
  const std::vector<Case> cases = {
      {"two points of a quad: one point, then the whole polygon",
       {{2, 0}, {2, 1}},
       {"p0:3", "p1:3", "p3:3", "p4:4", "p5:4"}},
      {"every point of a quad", {{2, 0}, {2, 1}, {2, 2}, {2, 3}}, {"p0:3", "p1:3", "p3:3", "p4:4", "p5:4"}},
      {"higher polygon first keeps the lower indices valid",
       {{3, 0}, {5, 1}},
       {"p0:3", "p1:3", "p2:4", "p4:4", "p5:3"}},
      {"one point of a triangle erases it", {{0, 1}}, {"p1:3", "p2:4", "p3:3", "p4:4", "p5:4"}},
      {"one point of a quad", {{4, 2}}, {"p0:3", "p1:3", "p2:4", "p3:3", "p4:3", "p5:4"}},
      {"polygon that is gone", {{9, 0}}, {"p0:3", "p1:3", "p2:4", "p3:3", "p4:4", "p5:4"}},
      {"point that is gone, of a triangle", {{0, 5}}, {"p0:3", "p1:3", "p2:4", "p3:3", "p4:4", "p5:4"}},
      {"point that is gone, of a quad, beside a real one",
       {{4, 1}, {4, 7}},
       {"p0:3", "p1:3", "p2:4", "p3:3", "p4:3", "p5:4"}},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh world with point counts 3, 3, 4, 3, 4, 4.
    SCOPED_TRACE(c.name);
    World w = numberedWorld({3, 3, 4, 3, 4, 4});
    EditorClient client = clientFor(w);
    client.delete_selection(c.selection);
    EXPECT_EQ(shape(w), c.after);
    // The grid matches the polygons: rebuilding it changes nothing.
    World rebuilt = w;
    rebuilt.rebuildGrid();
    EXPECT_EQ(w.cells, rebuilt.cells);
  }

  // The right point goes: (4, 2) was (10, 10, 4).
  World w = numberedWorld({3, 3, 4, 3, 4, 4});
  EditorClient client = clientFor(w);
  client.delete_selection({{4, 2}});
  for (const auto& p : w.surfs[4].points) EXPECT_FALSE(p.x == 10 && p.y == 10);
}

// Each call breaks one range check on a world of one triangle and two quads. Polygon 3 is out of
// range, as are point 3 of polygon 0 and point 4 of polygons 1 and 2.
TEST(EditorClient, RangeChecksPrintAndThrowWithoutChanges) {
  struct Case {
    const char* expr;
    std::function<void(EditorClient&)> call;
  };
  // out starts with known values so the last check can show that a failing get_vert writes nothing
  // to it.
  vec3 out{7, 8, 9};
  const std::vector<Case> cases = {
      {"poly < poly_count()", [&](EditorClient& c) { c.get_vert(3, 0, out); }},
      {"vert < vert_count(poly)", [&](EditorClient& c) { c.get_vert(0, 3, out); }},
      {"vert < vert_count(poly)", [](EditorClient& c) { c.set_vert(1, 4, {1, 1, 1}); }},
      {"poly < poly_count()", [](EditorClient& c) { c.set_vert(4000000000u, 0, {1, 1, 1}); }},
      {"poly < poly_count()", [](EditorClient& c) { c.add_vert(3, {1, 1, 1}); }},
      {"poly < poly_count()", [](EditorClient& c) { c.vert_count(3); }},
      {"vert < vert_count(poly)", [](EditorClient& c) { c.erase_vert(2, 4); }},
      {"*i < m_world.surfs.size()", [](EditorClient& c) { c.delete_polys({0, 3}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    World w = numberedWorld({3, 4, 4});
    const std::string before = text(w);
    EditorClient client = clientFor(w);
    testing::internal::CaptureStderr();
    try {
      c.call(client);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      // The exception message carries the exact expression that failed, and the same text plus a
      // newline goes to the error stream.
      EXPECT_EQ(std::string(e.what()), std::string("verification failed: ") + c.expr);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("verification failed: ") + c.expr + "\n");
    // In the delete_polys({0, 3}) case polygon 0 also stays, so the whole list is checked before
    // anything is erased.
    EXPECT_EQ(text(w), before);
  }
  EXPECT_EQ(out, (vec3{7, 8, 9}));
}

TEST(EditorClient, DeletePolysErasesFromTheTop) {
  World w = numberedWorld({3, 3, 4, 3});
  EditorClient client = clientFor(w);
  client.delete_polys({1, 3});
  // Polygons 1 and 3 go, and polygons 0 and 2 keep their order.
  EXPECT_EQ(shape(w), (std::vector<std::string>{"p0:3", "p2:4"}));
  EXPECT_EQ(w.colors.size(), 4u);  // the colour list keeps its length
}

// add_poly returns the new index and copies the texture name, mapping, flat flag and colour from
// the last polygon. w.colors gains an entry of 0.4 in each channel.
TEST(EditorClient, AddPolyInheritsTheLastPolygon) {
  World w = numberedWorld({3, 4});
  w.surfs[1].texname = "stone.bmp";
  w.surfs[1].setTexScale(128);
  w.surfs[1].setTexAngle(30);
  w.surfs[1].flat = true;
  w.surfs[1].color[0] = 0.25f;
  EditorClient client = clientFor(w);
  EXPECT_EQ(client.add_poly(), 2u);
  ASSERT_EQ(w.surfs.size(), 3u);
  const zk::Surface& s = w.surfs[2];
  EXPECT_TRUE(s.points.empty());
  EXPECT_EQ(s.texname, "stone.bmp");
  EXPECT_EQ(s.texscale, 128);
  EXPECT_EQ(s.texangle, 30);
  EXPECT_TRUE(s.flat);
  EXPECT_EQ(s.color[0], 0.25f);
  ASSERT_EQ(w.colors.size(), 3u);
  EXPECT_EQ(w.colors[2], (std::array<float, 3>{0.4f, 0.4f, 0.4f}));
}

// With no polygon to copy from, the new polygon gets the defaults checked here.
TEST(EditorClient, AddPolyOnAnEmptyWorldGetsTheFileDefaults) {
  World w;
  EditorClient client = clientFor(w);
  EXPECT_EQ(client.add_poly(), 0u);
  ASSERT_EQ(w.surfs.size(), 1u);
  EXPECT_EQ(w.surfs[0].texname, "debug.bmp");
  EXPECT_EQ(w.surfs[0].texscale, 512);
  EXPECT_TRUE(w.surfs[0].visible);
}

TEST(EditorClient, AddVertAndSetVertGiveWhiteUntexturedPoints) {
  World w = numberedWorld({3});
  w.surfs[0].forceuv = true;  // keeps the stored texture coordinates
  for (auto& p : w.surfs[0].points) p.s = p.t = p.r = p.g = p.b = p.a = 0.5f;
  EditorClient client = clientFor(w);
  // Setting a point resets its texture coordinates to 0 and its colour to white, even with forceuv
  // set. It touches no other point and recomputes the bounds, whose maximum x grows from 10 to 20.
  client.set_vert(0, 1, {20, 0, 0});
  const zk::Vertex& v = w.surfs[0].points[1];
  EXPECT_EQ(v.x, 20);
  EXPECT_EQ(v.s, 0);
  EXPECT_EQ(v.t, 0);
  EXPECT_EQ(v.r, 1);
  EXPECT_EQ(v.g, 1);
  EXPECT_EQ(v.b, 1);
  EXPECT_EQ(v.a, 1);
  EXPECT_EQ(w.surfs[0].points[0].r, 0.5f);  // the others keep their light
  EXPECT_EQ(w.surfs[0].boundsMax[0], 20);   // recomputed

  // A polygon grown point by point becomes pickable (grid rebuilt).
  const uint32_t p = client.add_poly();
  for (vec3 pt : {vec3{0, 0, 50}, vec3{0, 10, 50}, vec3{10, 0, 50}}) client.add_vert(p, pt);
  EXPECT_EQ(client.vert_count(p), 3u);
  EXPECT_EQ(w.surfs[p].points[2].a, 1);
  // The eye looks down from z = 100 at (2, 2), which lies inside the new triangle in the plane z =
  // 50. The pick must report that polygon and the exact contact point.
  EditorClient viewer = clientFor(w, {2, 2, 100}, {0, 0, -1});
  vec3 o, d;
  uint32_t hit = 99;
  auto contact = viewer.pick(o, d, hit);
  ASSERT_TRUE(contact);
  EXPECT_EQ(hit, p);
  EXPECT_EQ(*contact, (vec3{2, 2, 50}));
}

TEST(EditorClient, PickMissFillsTheRayAndLeavesTheIndex) {
  World w = numberedWorld({3});
  EditorClient client = clientFor(w, {2, 2, 5}, {0, 0, 1});  // looks away
  vec3 o, d;
  uint32_t hit = 42;
  // A miss returns no contact but still fills the ray from the callables, and the polygon index
  // keeps its old value.
  EXPECT_FALSE(client.pick(o, d, hit));
  EXPECT_EQ(o, (vec3{2, 2, 5}));
  EXPECT_EQ(d, (vec3{0, 0, 1}));
  EXPECT_EQ(hit, 42u);

  // Beyond 100000 along the direction: no hit either.
  EditorClient far = clientFor(w, {2, 2, 200000}, {0, 0, -1});
  // The polygon at z = 0 is 200000 away.
  EXPECT_FALSE(far.pick(o, d, hit));

  // With empty callables, pick throws std::bad_function_call when it calls them.
  EditorClient empty(nullptr, nullptr, &w);
  EXPECT_THROW(empty.pick(o, d, hit), std::bad_function_call);
}

TEST(EditorClient, EraseVertAndInsertVert) {
  World w = numberedWorld({4});
  EditorClient client = clientFor(w);
  // Erasing point 0 leaves three of the four points.
  client.erase_vert(0, 0);
  EXPECT_EQ(client.vert_count(0), 3u);
  EXPECT_EQ(client.world(), &w);
  testing::internal::CaptureStderr();
  // insert_vert prints a message and throws.
  EXPECT_THROW(client.insert_vert(), std::runtime_error);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "insert vert not implemented\n");
}

}  // namespace
