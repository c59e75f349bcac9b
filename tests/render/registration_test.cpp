/*
 * Tests for the console variables and commands that render components register, and for several
 * pure scene rules. Overlays builds every component against one Console, and each constructor
 * registers its defaults there. A second component of the same kind then throws
 * Parameters::Exception, because its keys already exist. The SceneRules tests check interpolation
 * fractions, clip-plane parsing, view-angle wrapping and the velocity trace's first-step silence.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "core/Console.h"
#include "render/BigMessage.h"
#include "render/Crosshair.h"
#include "render/EntityRenderer.h"
#include "render/Hud.h"
#include "render/Scene.h"
#include "render/Scoreboard.h"

namespace zk {
namespace {

// Members are built in declaration order, each registering its keys into the console declared
// first.
struct Overlays {
  Console console{64};
  EntityRenderer entities{console};
  BigMessage big{console};
  Crosshair crosshair{console};
  CrosshairName name{console};
  Hud hud{console};
  Scoreboard scoreboard{console};
};

TEST(Registration, EveryDefault) {
  Overlays o;
  const std::pair<const char*, const char*> defaults[] = {
      {"cg_enemycolors", "0.25 1 0.25 1 0 0"},
      {"cg_forcecolors", "0"},
      {"cg_railoffset", "100 -100 -50"},
      {"cg_shaftoffset", "100 -100 -50"},
      {"cg_smoothshaft", "1"},
      {"vid_particlesparsity", "1"},
      {"vid_strongexplosioncolors", "1.0 0.75 0.0 1.0 0.5 0.0"},
      {"vid_strongrailcolors", "1.0 1.0 0.0 1.0 0.0 0.0"},
      {"vid_strongrocketcolors", "1.0 0.75 0.0 1.0 0.5 0.0"},
      {"vid_strongshaftcolors", "1 0 0 0 0 0"},
      {"vid_weakexplosioncolors", "1.0 0.75 1.0 0.0 0.5 1.0"},
      {"vid_weakrailcolors", "1.0 1.0 1.0 0.0 1.0 1.0"},
      {"vid_weakrocketcolors", "1.0 0.75 1.0 0.0 0.5 1.0"},
      {"vid_weakshaftcolors", "0.8 1.0 1.0 0.2 1.0 1.0"},
      {"vid_quadexplosioncolors", "0 1 0 0 0 0"},
      {"vid_quadrailcolors", "0 1 0  0 0 0"},
      {"vid_quadrocketcolors", "0 1 0  0 0 0"},
      {"vid_quadshaftcolors", "0 1 0  0 0 0"},
      {"ui_bigmsgtime", "3000"},
      {"hud_bigmsg", "0 2 0.046875 0.046875 0 1 0 1 2 1"},
      {"crosshair_color", "3"},
      {"crosshair_size", "32"},
      {"crosshair_style", "5"},
      {"crosshair_width", "1"},
      {"hud_crosshairnames", " 0 -8 0.03125 0.03125 1 1 1 1 2 1"},
      {"hud_armor", " 0.35 -7 0.125 0.125 1.0 0.5 0.5 6 0 1"},
      {"hud_cells", " 7.5 -4.5 0.125 0.125 1.0 0.5 1.0 7 1 1"},
      {"hud_following", " 0 12 0.03125 0.03125 1 1 1 1 2 1"},
      {"hud_fps", " 16 -15 0.0625 0.0625 0.5 0.5 0.5 1 1 1"},
      {"hud_speed", "0 -10 0.0625 0.0625 0.5 0.5 0.5 1 2 1"},
      {"hud_health", " -0.35 -7 0.125 0.125 0.5 0.5 1.0 6 1 1"},
      {"hud_rockets", " 7.5 -3.5 0.125 0.125 1.0 1.0 0.5 7 1 1"},
      {"hud_score", " 16.5 -13 0.0625 0.0625 0.5 0.5 0.5 1 1 1"},
      {"hud_slugs", " 7.5 -5.5 0.125 0.125 0.5 1.0 0.5 7 1 1"},
      {"hud_timer", "16 15 0.0625 0.0625 1 0.5 0 1 1 1"},
      {"showspeed", "0"},
      {"ui_oldscoreboard", "0"},
      {"hud_scoreboard_name", " -9 8 0.0625 0.0625 0 1 1 1 0 1"},
      {"hud_scoreboard_ping", " 10 8 0.0625 0.0625 0 1 1 1 1 1"},
      {"hud_scoreboard_score", " -10 8 0.0625 0.0625 0 1 1 1 1 1"},
      {"hud_scoreboard_time", " 15 8 0.0625 0.0625 0 1 1 1 1 1"},
  };
  for (auto [key, value] : defaults) {
    // ASSERT stops the loop before get is called on a key that is missing.
    ASSERT_NE(o.console.variables.find(key), o.console.variables.end()) << key;
    EXPECT_EQ(o.console.variables.get(key), value) << key;
  }
  // A freshly built component has empty text, zero expiry, no target and a hidden board.
  EXPECT_FALSE(o.big.text.size());
  EXPECT_EQ(o.big.expiry, 0);
  EXPECT_FALSE(o.name.has_target);
  EXPECT_FALSE(o.scoreboard.shown);
}

TEST(Registration, SecondInstanceFails) {
  Overlays o;
  EXPECT_THROW(EntityRenderer{o.console}, Parameters::Exception);
  EXPECT_THROW(Hud{o.console}, Parameters::Exception);
  EXPECT_THROW(Crosshair{o.console}, Parameters::Exception);
  EXPECT_THROW(BigMessage{o.console}, Parameters::Exception);
  EXPECT_THROW(CrosshairName{o.console}, Parameters::Exception);
  try {
    Hud again(o.console);
    FAIL();
  } catch (const Parameters::Exception& e) {
    // The expected message names hud_armor, so that is the first key Hud tries to register.
    EXPECT_STREQ(e.what(), "init called on existing key hud_armor");
  }
}

TEST(Registration, ScoresCommandFollowsThePressedFlag) {
  Overlays o;
  const auto* help = o.console.get_help("scores");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(*help, (std::vector<std::string>{"Usage: scores", "Displays the scoreboard."}));
  o.console.execute("scores", true);
  EXPECT_TRUE(o.scoreboard.shown);
  // Extra arguments are ignored, and only the pressed flag decides whether the board is shown.
  o.console.execute("scores ignored arguments", false);
  EXPECT_FALSE(o.scoreboard.shown);
}

TEST(SceneRules, InterpolationFraction) {
  // The fraction is elapsed time divided by 1000/rate ms, clamped to [0, 1]. Rate 20 gives 50 ms,
  // so 25 ms gives 0.5. Rates below 1, including 0 and -5, behave like 1 (1000 ms), so 250 ms
  // gives 0.25. A render time before the game time clamps to 0.
  struct Case { int16_t rate; int32_t render; uint32_t game; float f; } cases[] = {
      {0, 5500, 5000, 0.5f},   {1, 5500, 5000, 0.5f},    {20, 5025, 5000, 0.5f},
      {1000, 5001, 5000, 1.0f}, {1000, 5000, 5000, 0.0f}, {20, 4990, 5000, 0.0f},
      {20, 6000, 5000, 1.0f},  {100, 5005, 5000, 0.5f},  {-5, 5250, 5000, 0.25f},
  };
  for (auto c : cases)
    EXPECT_FLOAT_EQ(interpolationFraction(c.rate, c.render, c.game), c.f) << c.rate << " " << c.render;
}

TEST(SceneRules, ClipPlanes) {
  // An empty or zero near value falls back to 16, and an empty far value falls back to 65536.
  EXPECT_EQ(nearPlane(""), 16.0);
  EXPECT_EQ(nearPlane("0"), 16.0);
  EXPECT_EQ(nearPlane("4"), 4.0);
  EXPECT_EQ(farPlane(""), 65536.0);
  EXPECT_EQ(farPlane("9000"), 9000.0);
}

TEST(SceneRules, ViewCorrectionWraps) {
  GameInput in{};
  in.yaw = 65500;
  in.pitch = 32760;
  // The second argument changes yaw and the first changes pitch. Yaw wraps as unsigned: 65500 +
  // 100 = 65600, which is 64. Pitch wraps as signed: 32760 + 10 = 32770, which is -32766.
  applyViewCorrection(in, 10, 100);
  EXPECT_EQ(in.yaw, 64);
  EXPECT_EQ(in.pitch, -32766);
  // Applying the opposite deltas restores both angles across their wraps.
  applyViewCorrection(in, -10, -100);
  EXPECT_EQ(in.yaw, 65500);
  EXPECT_EQ(in.pitch, 32760);
}

TEST(SceneRules, VelocityTraceStartsSilent) {
  VelocityTrace trace;
  const float a[3] = {0, 0, 0}, b[3] = {1.5f, -2, 3};
  // The first step has no previous sample, so it reports nothing. The second reports the position
  // and time differences from the first.
  EXPECT_EQ(trace.step(a, 1000), std::nullopt);
  EXPECT_EQ(trace.step(b, 1016), "position change between frames: 1.5 -2 3   time change: 16\n");
}

}  // namespace
}  // namespace zk
