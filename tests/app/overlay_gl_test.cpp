#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/UI.h"
#include "core/ConsoleStd.h"
#include "editor/EditableWorld.h"
#include "tests/render/GlFixture.h"

namespace {

using rendertest::GlStacks;

struct OverlayFixture : ::testing::Test {
  OverlayFixture() {
    rendertest::openWindow();
    ConsoleStd::addCommands(console);
    auto root = std::make_unique<Menu>("", "", nullptr, false);
    buildMenu(*root);
    ui.emplace(app, console, std::move(root), servers, input, false, world);
  }
  // Pixels of one colour (each channel within 40 of the wanted value).
  static int count(const std::vector<unsigned char>& f, int r, int g, int b) {
    int n = 0;
    for (size_t i = 0; i + 2 < f.size(); i += 3)
      if (std::abs(f[i] - r) < 40 && std::abs(f[i + 1] - g) < 40 && std::abs(f[i + 2] - b) < 40) ++n;
    return n;
  }
  rendertest::FakeApp app;
  Console console{1000};
  std::vector<Parameters> servers;
  Guarded<zk::GameInput> input;
  std::optional<zk::EditableWorld> world;
  std::optional<zk::UI> ui;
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

}  // namespace
