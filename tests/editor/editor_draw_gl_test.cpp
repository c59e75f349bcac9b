// The editor overlay drawn into a real window (run under a virtual X display).

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "editor/EditorClient.h"
#include "editor/Editor.h"
#include "editor/SphereDraw.h"
#include "tests/editor/FakeEditorClient.h"
#include "tests/support/WorldBuilder.h"
#include "world/World.h"

using zk::vec3;
namespace tw = zk::testworld;

namespace {

// The window comes from GLUT, looked up at run time.
bool openWindow() {
  // The result is cached, so only the first call tries to open a window. A failure is remembered
  // and later tests skip at once.
  static int state = 0;  // 0 not tried, 1 open, -1 failed
  if (state != 0) return state > 0;
  state = -1;
  void* glut = nullptr;
  // Tries the library names in turn and stops at the first that loads.
  for (const char* name : {"libglut.so.3", "libglut.so.3.12", "libglut.so"})
    if ((glut = dlopen(name, RTLD_NOW | RTLD_GLOBAL))) break;
  if (!glut) return false;
  auto init = reinterpret_cast<void (*)(int*, char**)>(dlsym(glut, "glutInit"));
  auto mode = reinterpret_cast<void (*)(unsigned)>(dlsym(glut, "glutInitDisplayMode"));
  auto size = reinterpret_cast<void (*)(int, int)>(dlsym(glut, "glutInitWindowSize"));
  auto create = reinterpret_cast<int (*)(const char*)>(dlsym(glut, "glutCreateWindow"));
  // A missing entry point leaves the state at -1, so the suite skips.
  if (!init || !mode || !size || !create) return false;
  int argc = 1;
  char arg0[] = "test_editor_gl";
  // glutInit takes a writable argc and argv, hence the local array.
  char* argv[] = {arg0, nullptr};
  init(&argc, argv);
  mode(0x0000 | 0x0002 | 0x0010);  // GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH
  size(256, 256);
  // A non-positive window id counts as failure. A created window's GL context is current, which
  // every gl call below needs.
  if (create("editor") <= 0) return false;
  state = 1;
  return true;
}

// A snapshot of the matrix and attribute stack depths, the current colour and the line width.
// expectSame compares each field, so a draw that leaves a push without its pop, or changes the
// colour or width, fails.
struct GlState {
  GLint modelview = 0, projection = 0, attrib = 0;
  GLfloat colour[4] = {0, 0, 0, 0};
  GLfloat width = 0;
  static GlState now() {
    GlState s;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelview);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projection);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &s.attrib);
    glGetFloatv(GL_CURRENT_COLOR, s.colour);
    glGetFloatv(GL_LINE_WIDTH, &s.width);
    return s;
  }
  void expectSame(const GlState& o) const {
    EXPECT_EQ(modelview, o.modelview);
    EXPECT_EQ(projection, o.projection);
    EXPECT_EQ(attrib, o.attrib);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(colour[i], o.colour[i]);
    EXPECT_EQ(width, o.width);
  }
};

class EditorDraw : public testing::Test {
 protected:
  // The orthographic box of ±3000 holds the test geometry. The colour and line width are set to
  // values other than GL's defaults, so a draw that resets them instead of restoring them is
  // caught.
  void SetUp() override {
    if (!openWindow()) GTEST_SKIP() << "no GL window";
    glViewport(0, 0, 256, 256);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-3000, 3000, -3000, 3000, -10000, 10000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(0.2f, 0.3f, 0.4f, 0.5f);
    glLineWidth(2.0f);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
};

int litPixels() {
  std::vector<unsigned char> px(256 * 256 * 3);
  // Rows are read tightly packed into the 256 × 256 × 3 byte buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 256, 256, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  int lit = 0;
  // Counts pixels with any channel above 0 against the cleared black.
  for (size_t i = 0; i < px.size(); i += 3) lit += (px[i] | px[i + 1] | px[i + 2]) != 0;
  return lit;
}

TEST_F(EditorDraw, RealClientDrawsAndRestoresTheGlState) {
  zk::World w;
  tw::addFloor(w, 0, -1000, -1000, 1000, 1000);
  tw::addPolygon(w, {{0, 0, 0}, {500, 0, 0}, {0, 500, 0}});
  // The eye at z = 2000 looks straight down onto the floor and the triangle, so updateVertMove
  // finds a hovered point.
  zk::EditorClient client([] { return vec3{100, 100, 2000}; }, [] { return vec3{0, 0, -1}; }, &w);
  Editor e(client);
  e.updateVertMove();
  ASSERT_TRUE(e.hover);
  e.mode = Editor::VERTEX;
  e.axis = 2;
  e.wide_grid = true;
  e.placed = {{0, 0, 0}, {500, 500, 0}};
  // Entries for polygons and points that do not exist must be skipped without a GL error.
  e.hidden_polys = {0, 7};               // 7 does not exist
  e.selected_verts = {{1, 0}, {9, 9}};  // nor does (9, 9)
  e.moving = true;

  const GlState before = GlState::now();
  e.draw();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  before.expectSame(GlState::now());
  EXPECT_GT(litPixels(), 1000);
}

TEST_F(EditorDraw, ASphereThatFailsLeavesTheStacksBalanced) {
  zk::World w;
  tw::addFloor(w, 0, -1000, -1000, 1000, 1000);
  zk::EditorClient client([] { return vec3{0, 0, 2000}; }, [] { return vec3{0, 0, -1}; }, &w);
  std::vector<std::string> reports;
  Editor e(client, [&](const std::string& line) { reports.push_back(line); });
  // The sphere drawer is replaced by one that always throws. draw must report "Edit failed: " plus
  // the exception text through the editor's callback and still leave the stacks as they were.
  zk::setEditorSphereDrawer([](double, int, int) { throw std::runtime_error("no quadric"); });
  const GlState before = GlState::now();
  e.draw();
  // Cleared again so the throwing drawer does not reach later tests.
  zk::setEditorSphereDrawer(nullptr);
  before.expectSame(GlState::now());
  EXPECT_EQ(reports, std::vector<std::string>{"Edit failed: no quadric"});
}

TEST_F(EditorDraw, OverlayPrimitives) {
  // The client logs each line and sphere as text with its colour, points and radius, and calls()
  // filters the log by prefix.
  FakeEditorClient client;
  client.polys = {{{0, 0, 0}, {500, 0, 0}, {0, 500, 0}}, {{0, 0, 9}, {1, 0, 9}, {1, 1, 9}, {0, 1, 9}}};
  Editor e(client);

  e.draw();
  // 4 cells each way: 2 * 9 * 8 edges, 16 of them on the lines through the cursor.
  EXPECT_EQ(client.calls("line").size(), 144u);
  // The lines through the cursor are told apart from the rest by their colour, 1 1 0.
  EXPECT_EQ(client.calls("line 1 1 0").size(), 16u);
  EXPECT_EQ(client.calls("sphere"), std::vector<std::string>{"sphere 1 1 0 | 0 0 0 | 62.5"});

  client.log.clear();
  e.wide_grid = true;
  e.draw();
  EXPECT_EQ(client.calls("line").size(), 3u * 544u);
  EXPECT_EQ(client.calls("line 0.75 0.75 0.25").size(), 64u);

  // Vertex mode: the hovered point in blue, each selected point in green,
  // with its corner triangle; the start of a move in magenta.
  client.log.clear();
  e.wide_grid = false;
  e.mode = Editor::VERTEX;
  e.hover = vec3{10, 10, 0};
  e.hover_poly = 0;
  e.hover_vert = 0;
  e.selected_verts = {{0, 0}, {1, 2}, {5, 0}};
  e.hidden_polys = {1, 8};
  e.placed = {{0, 0, 0}, {500, 0, 0}, {500, 500, 0}};
  e.moving = true;
  e.move_start = {1000, 0, 0};
  e.draw();
  EXPECT_EQ(client.calls("line 1 0 0").size(), 2u);            // placed, not closed
  EXPECT_EQ(client.calls("sphere 1 0.5 0").size(), 1u);        // last placed point
  EXPECT_EQ(client.calls("line 0 0 1").size(), 4u);            // hidden quad outline
  EXPECT_EQ(client.calls("sphere 0 1 1 | 0 0 0").size(), 1u);  // hovered and selected
  EXPECT_EQ(client.calls("sphere 0 1 0").size(), 2u);
  EXPECT_EQ(client.calls("sphere 1 0 1 | 1000 0 0").size(), 1u);
  // Point 0 of the triangle: its previous point is point 2, (0, 500, 0).
  const std::vector<std::string> corner = client.calls("line 0 1 0");
  // Six lines are green, and the first three belong to point 0 of polygon 0.
  ASSERT_EQ(corner.size(), 6u);
  // The corner triangle joins the points a third of the way from point 0 towards each neighbour
  // (500 / 3 = 166.667), then runs through point 0 itself.
  EXPECT_EQ(corner[0], "line 0 1 0 | 0 166.667 0 | 166.667 0 0");
  EXPECT_EQ(corner[1], "line 0 1 0 | 166.667 0 0 | 0 0 0");
  EXPECT_EQ(corner[2], "line 0 1 0 | 0 0 0 | 0 166.667 0");
}

}  // namespace
