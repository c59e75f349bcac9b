#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gfx/TextStyle.h"
#include "tests/app/OverlayUi.h"
#include "tests/render/GlFixture.h"

namespace {

using rendertest::GlStacks;

struct OverlayFixture : ::testing::Test, OverlayUi {
  OverlayFixture() { open(); }
  // Pixels of one colour (each channel within 40 of the wanted value).
  static int count(const std::vector<unsigned char>& f, int r, int g, int b) {
    int n = 0;
    for (size_t i = 0; i + 2 < f.size(); i += 3)
      if (std::abs(f[i] - r) < 40 && std::abs(f[i + 1] - g) < 40 && std::abs(f[i + 2] - b) < 40) ++n;
    return n;
  }
};

TEST_F(OverlayFixture, ConsolePanelEdgeTextAndStacks) {
  *console.get_stream() << "hello overlay" << std::endl;
  console.execute("ui_condown 1", true);
  const GlStacks before = GlStacks::now();
  ui->draw_overlay(console, app);
  EXPECT_TRUE(GlStacks::now() == before);
  rendertest::expectNoGlError();
  // 240 pixels high: 7 rows, the edge 8 pixels below the input row's baseline.
  const int edge = 240 - 8 - 16 * 7;
  // The cyan edge, dimmed where the panel's translucent quad overlaps it.
  const rendertest::Rgb below = rendertest::pixel(100, edge - 1), on = rendertest::pixel(100, edge);
  const rendertest::Rgb line = below[1] > on[1] ? below : on;
  EXPECT_EQ(line[0], 0);
  EXPECT_GT(line[1], 40);
  EXPECT_EQ(line[1], line[2]);
  EXPECT_GT(rendertest::litPixels(0, edge + 1, 320, 240), 20);  // text above the edge
  EXPECT_EQ(rendertest::litPixels(0, 0, 320, edge - 2), 0);      // nothing below
}

TEST_F(OverlayFixture, LowWindowStillShowsTheInputLine) {
  // 40 pixels high: one row, which holds the input line above the edge.
  glViewport(0, 0, 320, 40);
  console.execute("ui_condown 1", true);
  ui->draw_overlay(console, app);
  const int edge = 40 - 8 - 16;
  EXPECT_GT(rendertest::litPixels(0, edge + 2, 320, 40), 5);
  glViewport(0, 0, rendertest::kWidth, rendertest::kHeight);
}

TEST_F(OverlayFixture, NotifyRowsHiddenByNoprint) {
  console.execute("ui_condown 0", true);
  *console.get_stream() << "notify line" << std::endl;
  ui->draw_overlay(console, app);
  EXPECT_GT(rendertest::litPixels(0, 200, 320, 240), 10);
  rendertest::openWindow();
  *console.get_stream() << "another" << std::endl;
  console.execute("ui_noprint 1", true);
  ui->draw_overlay(console, app);
  EXPECT_EQ(rendertest::litPixels(0, 0, 320, 240), 0);
}

TEST_F(OverlayFixture, MissingFontsLeaveTheStacksBalanced) {
  // Runs before any test loads the fonts: in a directory without fonts/ the
  // menu's text style fails, and the overlay must still pop what it pushed.
  if (textStyleFontId(0) != -1) GTEST_SKIP() << "fonts already loaded in this process";
  const std::string cwd = std::filesystem::current_path().string();
  const auto empty = std::filesystem::temp_directory_path() / ("zk_overlay_nofonts_" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  ASSERT_EQ(chdir(empty.c_str()), 0);
  console.execute("ui_menudown 1", true);
  const GlStacks before = GlStacks::now();
  EXPECT_THROW(ui->draw_overlay(console, app), std::runtime_error);
  EXPECT_TRUE(GlStacks::now() == before);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  std::filesystem::remove_all(empty);
}

TEST_F(OverlayFixture, MenuColours) {
  if (!rendertest::fontsPresent() || !rendertest::enterRunDir()) GTEST_SKIP() << "fonts not generated";
  console.execute("ui_menudown 1", true);
  const GlStacks before = GlStacks::now();
  ui->draw_overlay(console, app);
  EXPECT_TRUE(GlStacks::now() == before);
  const auto f = rendertest::frame();
  EXPECT_GT(count(f, 255, 0, 0), 5);      // the title
  EXPECT_GT(count(f, 255, 255, 0), 5);    // the entry under the cursor
  EXPECT_GT(count(f, 255, 255, 255), 5);  // the other entries
}

// The console panel, the chat prompt and the menu show over a depth buffer at
// the near plane everywhere (a wall right at the eye) with the depth test on.
struct OverlayOverNearDepth : OverlayFixture, ::testing::WithParamInterface<const char*> {};

TEST_P(OverlayOverNearDepth, Shows) {
  if (!rendertest::fontsPresent() || !rendertest::enterRunDir()) GTEST_SKIP() << "fonts not generated";
  console.execute(GetParam(), true);
  rendertest::depthAtNearPlane();
  ui->draw_overlay(console, app);
  glDisable(GL_DEPTH_TEST);
  EXPECT_GT(rendertest::litPixels(0, 0, rendertest::kWidth, rendertest::kHeight), 20);
}

INSTANTIATE_TEST_SUITE_P(Overlays, OverlayOverNearDepth,
                         ::testing::Values("ui_condown 1", "msgmode say hello", "ui_menudown 1"));

}  // namespace
