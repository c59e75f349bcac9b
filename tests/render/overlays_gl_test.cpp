/*
 * GL tests that draw each overlay into a real window and then inspect the frame's pixels. The
 * OverlaysGl fixture sets a non-identity projection and modelview first, so checked() can show
 * that each draw leaves both matrices, the GlStacks snapshot and the GL error state as they were.
 * coloursIn and countIn scan an RGB frame row by row, treat all-zero pixels as unlit, and collect
 * or count the rest. Tests call openWindow again before each later draw, so the next pixel count
 * sees only that draw. Expected colours and positions follow the console defaults that the
 * overlays register.
 */
#include <GL/glu.h>

#include <cstring>
#include <functional>
#include <set>

#include "GlFixture.h"
#include "core/Clock.h"
#include "core/Console.h"
#include "render/BigMessage.h"
#include "render/Crosshair.h"
#include "render/Hud.h"
#include "render/Scoreboard.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/WorldBuilder.h"

namespace zk {
namespace {

using namespace rendertest;
using testgame::new_state;
using testgame::put_player;

// Distinct non-black colours within [x0, x1) x [y0, y1).
std::set<Rgb> coloursIn(int x0, int y0, int x1, int y1) {
    // The frame is packed RGB, row-major, kWidth pixels per row, which is what the index below
    // computes.
    auto f = frame();
    std::set<Rgb> out;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = &f[(size_t(y) * kWidth + x) * 3];
            // A zero channel sum means black, which counts as background and is skipped.
            if (p[0] + p[1] + p[2]) out.insert({p[0], p[1], p[2]});
        }
    return out;
}

// Lit pixels whose colour passes `keep`.
template <class Keep>
int countIn(int x0, int y0, int x1, int y1, Keep keep) {
    auto f = frame();
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = &f[(size_t(y) * kWidth + x) * 3];
            // Only lit pixels reach keep, so predicates never have to reject black.
            if (p[0] + p[1] + p[2] && keep(Rgb{p[0], p[1], p[2]})) ++n;
        }
    return n;
}

struct OverlaysGl : ::testing::Test {
    Console console{64};
    FakeApp app;
    std::unique_ptr<GameState> gs = new_state();
    // The viewer sits in slot 2, so it cannot collide with the slots 0, 5 and 6 that tests add.
    int viewer = 2;

    void SetUp() override {
        // Without the generated font files the text overlays cannot draw, so the whole suite skips
        // rather than fails.
        if (!enterRunDir() || !fontsPresent()) GTEST_SKIP() << "fonts/ not generated in " << ZK_RUN_DIR;
        openWindow();
        // A 3-D view's matrices, which every overlay must leave alone.
        glMatrixMode(GL_PROJECTION);
        gluPerspective(67.5, double(kWidth) / kHeight, 16, 65536);
        glMatrixMode(GL_MODELVIEW);
        // The translation makes the modelview non-identity, so an overlay that reset the matrix
        // instead of restoring it would fail the memcmp in checked.
        glTranslatef(1, 2, 3);
        auto& p = put_player(*gs, viewer, 0, 0, 0, "viewer");
        p.health = 100;
        p.armour = 50;
    }
    RenderContext context(uint8_t following = 0) {
        const float eye[3] = {0, 0, 0};
        // The following slot defaults to 0, and game_time is passed as the render time, so the HUD
        // clock reads the state's own time.
        return RenderContext(*gs, eye, 0, 0, uint32_t(viewer), following, int32_t(gs->game_time), 0, 0, 0);
    }
    template <class Draw>
    void checked(Draw draw) {
        GLfloat projection[16], modelview[16], after[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        GlStacks before = GlStacks::now();
        draw();
        // The stack snapshot must match, so every push inside an overlay needs its matching pop.
        EXPECT_TRUE(GlStacks::now() == before);
        glGetFloatv(GL_PROJECTION_MATRIX, after);
        EXPECT_EQ(std::memcmp(projection, after, sizeof after), 0);
        glGetFloatv(GL_MODELVIEW_MATRIX, after);
        EXPECT_EQ(std::memcmp(modelview, after, sizeof after), 0);
        expectNoGlError();
    }
};

TEST_F(OverlaysGl, CrosshairDefaultStyleAndColour) {
    Crosshair crosshair(console);
    glColor3f(0.3f, 0.2f, 0.1f);
    checked([&] { crosshair.draw(console, app); });
    const int cx = kWidth / 2, cy = kHeight / 2;
    // The defaults are style 5 and colour 3. Colour 3 maps to cyan, and style 5 draws diagonals
    // plus a point, so the centre pixel and the upper-left diagonal must both be cyan.
    EXPECT_EQ(pixel(cx, cy), (Rgb{0, 255, 255}));                         // the dot
    EXPECT_EQ(coloursIn(cx - 17, cy - 17, cx - 8, cy - 8), (std::set<Rgb>{{0, 255, 255}}));
    EXPECT_EQ(litPixels(cx - 6, cy - 6, cx, cy), 0);                       // open middle
    EXPECT_EQ(litPixels(cx + 1, cy - 1, cx + 17, cy + 1), 0);              // no plus arms
    GLfloat current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_FLOAT_EQ(current[0], 0.3f);
}

TEST_F(OverlaysGl, CrosshairStylesAndCodes) {
    Crosshair crosshair(console);
    const int cx = kWidth / 2, cy = kHeight / 2;
    // 100 is out of range and falls back to the plus shape, and 12 shares its low three bits with
    // 4, which is red.
    console.variables.set("crosshair_style", "100");  // drawn as the plus sign
    console.variables.set("crosshair_color", "12");   // red
    checked([&] { crosshair.draw(console, app); });
    EXPECT_EQ(coloursIn(cx + 4, cy - 1, cx + 16, cy + 2), (std::set<Rgb>{{255, 0, 0}}));
    EXPECT_EQ(litPixels(cx - 16, cy - 16, cx - 4, cy - 4), 0);

    openWindow();
    console.variables.set("crosshair_style", "0");
    checked([&] { crosshair.draw(console, app); });
    EXPECT_EQ(litPixels(0, 0, kWidth, kHeight), 0);

    openWindow();
    console.variables.set("crosshair_style", "6");
    console.variables.set("crosshair_color", "7");
    console.variables.set("crosshair_width", "3");
    checked([&] { crosshair.draw(console, app); });
    EXPECT_EQ(coloursIn(0, 0, kWidth, kHeight), (std::set<Rgb>{{255, 255, 255}}));
    // Style 6 draws only the point, and width 3 makes it 3 by 3, which is 9 pixels.
    EXPECT_EQ(litPixels(0, 0, kWidth, kHeight), 9);  // a 3-pixel dot
}

TEST_F(OverlaysGl, NoCrosshairWhileTheConsoleIsDown) {
    Crosshair crosshair(console);
    // With ui_condown set, the crosshair is suppressed entirely.
    console.variables.set("ui_condown", "1");
    checked([&] { crosshair.draw(console, app); });
    EXPECT_EQ(litPixels(0, 0, kWidth, kHeight), 0);
}

TEST_F(OverlaysGl, HudRegionsAndColours) {
    Hud hud(console);
    // 307000 ms past map start should make the clock read 0:05:07.
    gs->game_time = gs->rules.map_start_time + 307000;
    checked([&] { hud.draw(console, app, context()); });
    const int W = kWidth, H = kHeight;
    // The predicates test hue relations rather than exact values. The default timer colour (1,
    // 0.5, 0) is orange, health's (0.5, 0.5, 1) is bluish, and armour's (1, 0.5, 0.5) is reddish.
    auto orange = [](Rgb c) { return c[0] > c[1] + 40 && c[1] > c[2] + 20; };
    auto bluish = [](Rgb c) { return c[2] > c[0] + 20; };
    auto reddish = [](Rgb c) { return c[0] > c[2] + 20; };
    // Row 0 is the bottom of the frame, so the high rows near H are the top of the screen.
    EXPECT_GT(countIn(W * 3 / 4, H * 9 / 10, W, H, orange), 5);          // clock, top right
    EXPECT_GT(countIn(W / 4, 0, W / 2, H / 8, bluish), 5);               // health, left of centre
    EXPECT_EQ(countIn(W / 4, 0, W / 2, H / 8, reddish), 0);
    EXPECT_GT(countIn(W / 2, 0, W * 3 / 4, H / 8, reddish), 5);          // armour, right of centre
    EXPECT_GT(litPixels(W * 7 / 8, H / 4, W, H * 3 / 4), 5);             // ammunition, right edge
    EXPECT_EQ(litPixels(W / 3, H / 4, W * 2 / 3, H * 3 / 4), 0);         // the middle stays clear
}

TEST_F(OverlaysGl, HudSpeedAndFollowedName) {
    Hud hud(console);
    gs->ents[viewer].player.vel[0] = 300;
    const int W = kWidth, H = kHeight;
    // Speed sits at y -0.625, the followed name at y 0.375, both centred.
    auto speedBox = [&] { return litPixels(W * 2 / 5, H * 3 / 16 - 8, W * 3 / 5, H * 3 / 16 + 10); };
    auto nameBox = [&] { return litPixels(W * 2 / 5, H * 11 / 16 - 6, W * 3 / 5, H * 11 / 16 + 8); };
    checked([&] { hud.draw(console, app, context()); });
    EXPECT_EQ(speedBox(), 0);
    EXPECT_EQ(nameBox(), 0);
    openWindow();
    // The value "yes" is expected to turn the speed readout on even though it is not numeric.
    console.variables.set("showspeed", "yes");
    // A non-zero following slot is what makes the followed name appear.
    checked([&] { hud.draw(console, app, context(1)); });
    EXPECT_GT(speedBox(), 0);
    EXPECT_GT(nameBox(), 0);
}

TEST_F(OverlaysGl, ScoreboardOnlyWhileShown) {
    Scoreboard board(console);
    put_player(*gs, 5, 0, 0, 0, "five").frags = 7;
    put_player(*gs, 0, 0, 0, 0, "zero").frags = 3;
    checked([&] { board.draw(console, app, context()); });
    EXPECT_EQ(litPixels(0, 0, kWidth, kHeight), 0);
    // The second argument of execute is the pressed flag: true shows the board and false hides it.
    console.execute("scores", true);
    checked([&] { board.draw(console, app, context()); });
    auto cyan = [](Rgb c) { return c[0] < c[1] / 2 && c[1] > 40 && c[2] > 40; };
    EXPECT_GT(countIn(0, kHeight / 2, kWidth, kHeight, cyan), 20);
    // The drawing records where its raster position was left, and the test reads that back.
    EXPECT_EQ(scoreboardRasterX, 200);
    EXPECT_EQ(scoreboardRasterY, 90);
    console.execute("scores", false);
    openWindow();
    board.draw(console, app, context());
    EXPECT_EQ(litPixels(0, 0, kWidth, kHeight), 0);
}

TEST_F(OverlaysGl, OldScoreboardLinesInRed) {
    Scoreboard board(console);
    put_player(*gs, 5, 0, 0, 0, "five").frags = 7;
    put_player(*gs, 0, 0, 0, 0, "zero").frags = 3;
    console.variables.set("ui_oldscoreboard", "yes");
    // Setting shown directly skips the scores command.
    board.shown = true;
    checked([&] { board.draw(console, app, context()); });
    // Header at y 90, dashes at 74, three players at 58, 42 and 26; nothing below.
    EXPECT_EQ(coloursIn(0, 0, kWidth, kHeight), (std::set<Rgb>{{255, 0, 0}}));
    EXPECT_GT(litPixels(200, 88, kWidth, 102), 20);
    EXPECT_GT(litPixels(200, 24, kWidth, 38), 10);
    EXPECT_EQ(litPixels(0, 0, kWidth, 20), 0);
    EXPECT_EQ(litPixels(0, 0, 198, kHeight), 0);
    // Five lines (header, dashes and three players: slots 0, 2 and 5) each move the raster down
    // 16, from 90 to 10.
    EXPECT_EQ(scoreboardRasterY, 90 - 5 * 16);
}

TEST_F(OverlaysGl, BigMessageBeforeAndAfterExpiry) {
    BigMessage big(console);
    auto green = [](Rgb c) { return c[1] > 40 && c[0] < 10 && c[2] < 10; };
    big.set(console, "");
    big.draw(console, app);
    EXPECT_EQ(litPixels(0, 0, kWidth, kHeight), 0);
    big.set(console, "Fight!");
    // The default ui_bigmsgtime is 3000, and the 100 ms margin allows for time passing between set
    // and the check.
    EXPECT_GE(big.expiry, Clock::nowMs() + 2900);
    checked([&] { big.draw(console, app); });
    EXPECT_GT(countIn(kWidth / 3, kHeight / 2, kWidth * 2 / 3, kHeight * 3 / 4, green), 10);
    openWindow();
    big.expiry = Clock::nowMs();  // due now: cleared, nothing drawn
    big.draw(console, app);
    EXPECT_EQ(big.text, "");
    EXPECT_EQ(litPixels(0, 0, kWidth, kHeight), 0);
    // With a non-numeric duration, a newly set message is expected to draw nothing.
    console.variables.set("ui_bigmsgtime", "soon");
    big.set(console, "Never shown");
    big.draw(console, app);
    EXPECT_EQ(litPixels(0, 0, kWidth, kHeight), 0);
}

TEST_F(OverlaysGl, CrosshairNameOfThePlayerInSight) {
    CrosshairName name(console);
    World world;
    // The wall at -800 lies behind the target at -300, so the target stays visible.
    testworld::addAxisQuad(world, 2, -800, {-1000, -1000, 0}, {1000, 1000, 0}, 1);
    put_player(*gs, 6, 0, 0, -300, "target");
    auto nameBox = [&] { return litPixels(kWidth / 3, kHeight * 3 / 8 - 8, kWidth * 2 / 3, kHeight * 3 / 8 + 8); };
    const int64_t before = Clock::nowMs();
    checked([&] { name.draw(console, app, context(), world); });
    EXPECT_TRUE(name.has_target);
    EXPECT_EQ(name.target, 6u);
    // The name stays for at least one second after the draw that found the target.
    EXPECT_GE(name.expiry, before + 1000);
    EXPECT_GT(nameBox(), 5);

    // Out of sight: still shown within its second, gone after it.
    openWindow();
    // Moving the target 5000 units sideways puts it off the view line.
    gs->ents[6].player.pos[0] = 5000;
    name.draw(console, app, context(), world);
    EXPECT_GT(nameBox(), 5);
    openWindow();
    // The expiry is already past, so the next draw drops the name.
    name.expiry = Clock::nowMs() - 1;
    name.draw(console, app, context(), world);
    EXPECT_EQ(litPixels(0, 0, kWidth, kHeight), 0);

    // Back in sight with the console down: remembered, not drawn.
    gs->ents[6].player.pos[0] = 0;
    name.has_target = false;
    console.variables.set("ui_condown", "1");
    name.draw(console, app, context(), world);
    EXPECT_TRUE(name.has_target);
    EXPECT_EQ(litPixels(0, 0, kWidth, kHeight), 0);

    // A remembered target that left is not drawn.
    console.variables.set("ui_condown", "0");
    gs->ents[6].player.pos[0] = 5000;
    gs->ents[6].type = EntityType::spectator;
    name.draw(console, app, context(), world);
    EXPECT_EQ(litPixels(0, 0, kWidth, kHeight), 0);
}

TEST_F(OverlaysGl, EveryOverlayShowsOverTheNearestDepth) {
    // Each overlay over a wall right at the eye.
    Crosshair crosshair(console);
    CrosshairName name(console);
    Hud hud(console);
    Scoreboard board(console);
    BigMessage big(console);
    World world;
    testworld::addAxisQuad(world, 2, -800, {-1000, -1000, 0}, {1000, 1000, 0}, 1);
    put_player(*gs, 6, 0, 0, -300, "target");
    board.shown = true;
    big.set(console, "Fight!");
    const std::pair<const char*, std::function<void()>> overlays[] = {
        {"crosshair", [&] { crosshair.draw(console, app); }},
        {"crosshair name", [&] { name.draw(console, app, context(), world); }},
        {"hud", [&] { hud.draw(console, app, context()); }},
        {"scoreboard", [&] { board.draw(console, app, context()); }},
        {"big message", [&] { big.draw(console, app); }},
    };
    for (const auto& [what, draw] : overlays) {
        openWindow();
        // With depth set to the near plane, an overlay only shows if it draws without being
        // rejected by the depth test. The check after the draw then requires the depth test to be
        // enabled again.
        depthAtNearPlane();
        checked(draw);
        EXPECT_GT(litPixels(0, 0, kWidth, kHeight), 5) << what;
        // The 3-D drawing after it finds its depth test again.
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << what;
        // The depth test is switched off after the check, so the next iteration's check only
        // passes if that overlay's draw leaves it enabled.
        glDisable(GL_DEPTH_TEST);
    }
}

}  // namespace
}  // namespace zk
