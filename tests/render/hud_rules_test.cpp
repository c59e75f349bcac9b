/*
 * Unit tests that call the HUD, scoreboard, crosshair and target-choosing rules directly and check
 * the exact texts, numbers and geometry they return. Most tests build a GameState with new_state
 * and put_player, then set an entity's type to spectator or none to drop it from the rules' view.
 * TargetFixture puts a viewer at the origin and two players straight down -z, and can add a wall
 * quad so chooseTarget's occlusion and distance ordering can be checked.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "render/HudRules.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/WorldBuilder.h"

namespace zk {
namespace {

using testgame::new_state;
using testgame::put_player;

TEST(HudTexts, Clock) {
  // Milliseconds truncate to whole seconds: 307000 is 307 s, which is 5 min 7 s, so "0:05:07". 999
  // still gives zero, and the negative input is expected to clamp to "0:00:00".
  struct Case { int32_t ms; const char* text; } cases[] = {
      {0, "0:00:00"},         {999, "0:00:00"},          {59000, "0:00:59"},
      {307000, "0:05:07"},    {3599000, "0:59:59"},      {3600000, "1:00:00"},
      {36000000, "10:00:00"}, {-5000, "0:00:00"},
  };
  for (auto c : cases) EXPECT_EQ(clockText(c.ms), c.text) << c.ms;
}

TEST(HudTexts, ScoreAndLead) {
  // The lead is own frags minus the best other's, and its sign is always written: 5 - 7 gives
  // "(-2)", and a tie gives "(+0)".
  EXPECT_EQ(scoreText(5, 7), "5 (-2)");
  EXPECT_EQ(scoreText(7, 5), "7 (+2)");
  EXPECT_EQ(scoreText(12, 9), "12 (+3)");
  EXPECT_EQ(scoreText(-1, -3), "-1 (+2)");
  EXPECT_EQ(scoreText(0, 0), "0 (+0)");
}

TEST(HudTexts, BestOtherIgnoresSpectatorsAndSelf) {
  auto gs = new_state();
  put_player(*gs, 2, 0, 0, 0, "me").frags = 4;
  EXPECT_EQ(bestOtherFrags(*gs, 2), 4);  // alone: own frags, so (+0)
  put_player(*gs, 0, 0, 0, 0, "a").frags = -3;
  put_player(*gs, 5, 0, 0, 0, "b").frags = -4;
  // The best of the two negatives is taken: -3 beats -4.
  EXPECT_EQ(bestOtherFrags(*gs, 2), -3);
  put_player(*gs, 6, 0, 0, 0, "spec").frags = 50;
  gs->ents[6].type = EntityType::spectator;
  // The spectator's 50 frags must not count even though they are the highest.
  EXPECT_EQ(bestOtherFrags(*gs, 2), -3);
}

TEST(HudTexts, HorizontalSpeed) {
  const float a[3] = {3, -100, 4}, b[3] = {0, -5000, 0}, c[3] = {0.5f, 0, 0.5f};
  // Only the first and third components count: sqrt(3*3 + 4*4) = 5, and the -100 is ignored. Case
  // c gives about 0.707, which is expected to truncate to 0.
  EXPECT_EQ(horizontalSpeed(a), 5);
  EXPECT_EQ(horizontalSpeed(b), 0);
  EXPECT_EQ(horizontalSpeed(c), 0);
}

TEST(ScoreboardRules, OrderPlayersThenSpectators) {
  auto gs = new_state();
  put_player(*gs, 2, 0, 0, 0, "two").frags = 3;
  put_player(*gs, 5, 0, 0, 0, "five").frags = 7;
  put_player(*gs, 0, 0, 0, 0, "zero").frags = 3;
  put_player(*gs, 4, 0, 0, 0, "four");
  put_player(*gs, 1, 0, 0, 0, "one");
  gs->ents[4].type = EntityType::spectator;
  gs->ents[1].type = EntityType::spectator;
  // Players sort by frags descending, so slot 5 (7 frags) comes first. Slots 0 and 2 tie on 3 and
  // keep ascending slot order. Spectators are listed separately, also by slot.
  EXPECT_EQ(scoreboardPlayers(*gs), (std::vector<int>{5, 0, 2}));
  EXPECT_EQ(scoreboardSpectators(*gs), (std::vector<int>{1, 4}));
}

TEST(ScoreboardRules, TimeTexts) {
  // The second argument is the join time, so elapsed time is 61500 ms, which is 1 min 1 s. 3725000
  // ms is 62 min 5 s, shown as "02:05" because minutes wrap at the hour.
  EXPECT_EQ(scoreboardTimeText(100000, 100000 - 61500), "01:01");
  EXPECT_EQ(scoreboardTimeText(5000000, 5000000 - 3725000), "02:05");
  EXPECT_EQ(scoreboardTimeText(4000000, 400000), "00:00");   // a full hour wraps
  // Unsigned subtraction: 1000 - (2^32 - 4096) wraps to 5096 ms, which shows as 5 seconds.
  EXPECT_EQ(scoreboardTimeText(1000, 0xFFFFF000u), "00:05"); // across the clock's wrap
  EXPECT_EQ(scoreboardTimeText(1000, 90000), "00:00");       // joined "in the future"
}

TEST(ScoreboardRules, OldLinesAndOrigin) {
  // Score and ping are right-aligned in five columns. A name longer than its field, as in the
  // second case, is written whole rather than cut.
  EXPECT_EQ(oldScoreboardLine(7, "alice", 45, "01:01"), "    7 alice          45 01:01");
  EXPECT_EQ(oldScoreboardLine(-3, "averyveryverylongname", -1, "00:00"),
            "   -3 averyveryverylongname   -1 00:00");
  const std::string longName(200, 'x');
  // A 200-character name still yields a 127-character line.
  EXPECT_EQ(oldScoreboardLine(0, longName, 0, "00:00").size(), 127u);  // bounded
  const int vp[4] = {0, 0, 640, 480};
  // For a 640x480 viewport the expected origin is (400, 180).
  EXPECT_EQ(scoreboardOrigin(vp), (std::array<int, 2>{400, 180}));
}

TEST(ScoreboardRules, NamesStayWithinTheirField) {
  auto gs = new_state();
  put_player(*gs, 3, 0, 0, 0, "x");
  gs->players[3].ping = 70;
  // Filling the whole buffer leaves no terminator, so name_view must stop at the buffer's 17 bytes
  // rather than read past them.
  std::memset(gs->players[3].name, 'N', sizeof gs->players[3].name);  // no terminating NUL
  const std::string name(gs->players[3].name_view());
  EXPECT_EQ(name, std::string(17, 'N'));
  EXPECT_EQ(oldScoreboardLine(0, name, 70, "00:00"), "    0 " + std::string(17, 'N') + "   70 00:00");
}

TEST(CrosshairRules, ColourCodes) {
  // The expected colours follow the low three bits, red, green and blue from high to low: 3 is
  // cyan, 4 is red, 12 repeats 4, and -1 has all bits set, so it is white.
  struct Case { long code; std::array<float, 3> rgb; } cases[] = {
      {0, {0, 0, 0}}, {3, {0, 1, 1}}, {4, {1, 0, 0}}, {7, {1, 1, 1}},
      {8, {0, 0, 0}}, {12, {1, 0, 0}}, {15, {1, 1, 1}}, {-1, {1, 1, 1}},
  };
  for (auto c : cases) EXPECT_EQ(crosshairColour(c.code), c.rgb) << c.code;
}

TEST(CrosshairRules, CentreTruncates) {
  const int vp[4] = {0, 0, 641, 480};
  // 641 / 2 truncates to 320.
  EXPECT_EQ(crosshairCentre(vp), (std::array<int, 2>{320, 240}));
}

TEST(CrosshairRules, SegmentsPerStyle) {
  // The lines column counts segments, and point says whether a centre dot is drawn. Styles 100 and
  // -1 are out of range and expect the same two segments as style 1.
  struct Case { long style; size_t lines; bool point; } cases[] = {
      {0, 0, false}, {1, 2, false}, {2, 4, false}, {3, 2, false}, {4, 4, true},
      {5, 4, true},  {6, 0, true},  {7, 4, true},  {8, 2, false}, {100, 2, false}, {-1, 2, false},
  };
  for (auto c : cases) {
    CrosshairShape s = crosshairShape(c.style, 320, 240, 32);
    EXPECT_EQ(s.lines.size(), c.lines) << c.style;
    EXPECT_EQ(s.point, c.point) << c.style;
  }
  CrosshairShape plus = crosshairShape(1, 320, 240, 32);
  // Size 32 gives a half-length of 16, so the horizontal arm runs from 320 - 16 to 320 + 16.
  EXPECT_EQ(plus.lines[0], (std::array<float, 4>{304, 240, 336, 240}));
  EXPECT_EQ(plus.lines[1], (std::array<float, 4>{320, 224, 320, 256}));
  CrosshairShape x = crosshairShape(5, 320, 240, 33);  // r 16.5, q 8.25
  // 303.5 is 320 - 16.5, and 311.75 adds the quarter length of 8.25, so each diagonal covers only
  // the outer part of its arm.
  EXPECT_EQ(x.lines[0], (std::array<float, 4>{303.5f, 223.5f, 311.75f, 231.75f}));
  EXPECT_EQ(x.lines[3], (std::array<float, 4>{303.5f, 256.5f, 311.75f, 248.25f}));
  CrosshairShape open = crosshairShape(4, 0, 0, 32);
  // The open style's upper arm runs from -16 to -8 and leaves the inner half empty.
  EXPECT_EQ(open.lines[2], (std::array<float, 4>{0, -16, 0, -8}));
  CrosshairShape diamond = crosshairShape(2, 0, 0, 32);
  // The diamond's second edge joins the top point (0, -16) to the right point (16, 0).
  EXPECT_EQ(diamond.lines[1], (std::array<float, 4>{0, -16, 16, 0}));
}

// Players at distance 300 and 500 straight ahead (down -z) of an eye at the origin.
struct TargetFixture : ::testing::Test {
  std::unique_ptr<GameState> gs = new_state();
  World world;
  const float eye[3] = {0, 0, 0};
  void SetUp() override {
    put_player(*gs, 0, 0, 0, 0, "viewer");
    put_player(*gs, 1, 0, 0, -500, "far");
    put_player(*gs, 6, 0, 0, -300, "near");
  }
  void wallAt(float z) {
    // The wall is a 2000-unit square placed at depth -z, facing the players along the view axis.
    testworld::addAxisQuad(world, 2, -z, {-1000, -1000, 0}, {1000, 1000, 0}, 1);
  }
};

TEST_F(TargetFixture, NearestPlayerInFrontOfTheWall) {
  wallAt(800);
  // A wall at 800 lies behind both players, so the nearer one at 300 (slot 6) wins.
  EXPECT_EQ(chooseTarget(world, *gs, eye, 0, 0, 0), 6);
  // Swapped slots: still the nearer one.
  std::swap(gs->ents[1], gs->ents[6]);
  // After the swap, slot 1 holds the player at 300, so the choice follows distance, not slot
  // number.
  EXPECT_EQ(chooseTarget(world, *gs, eye, 0, 0, 0), 1);
}

TEST_F(TargetFixture, WallInFrontHidesBoth) {
  wallAt(200);
  EXPECT_EQ(chooseTarget(world, *gs, eye, 0, 0, 0), std::nullopt);
}

TEST_F(TargetFixture, NoWallFindsAnyDistanceAndSkipsSelf) {
  gs->ents[6].type = EntityType::none;
  // Without a wall, a player 90000 units away is still expected to be found.
  gs->ents[1].player.pos[2] = -90000;
  EXPECT_EQ(chooseTarget(world, *gs, eye, 0, 0, 0), 1);
  gs->ents[0].type = EntityType::none;  // only the far player is left, and it is the viewer
  EXPECT_EQ(chooseTarget(world, *gs, eye, 0, 0, 1), std::nullopt);
  // Looking the other way (yaw half a turn) finds nobody.
  EXPECT_EQ(chooseTarget(world, *gs, eye, 32768, 0, 2), std::nullopt);
}

}  // namespace
}  // namespace zk
