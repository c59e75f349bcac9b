#include <GL/glu.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#include "GlFixture.h"
#include "core/Console.h"
#include "gfx/Shapes.h"
#include "render/EntityRenderer.h"
#include "tests/support/GameFixtures.h"

namespace zk {
namespace {

using namespace rendertest;
using testgame::new_state;
using testgame::put_player;

struct EntitiesGl : ::testing::Test {
    Console console{64};
    EntityRenderer renderer{console};
    std::unique_ptr<GameState> gs = new_state();
    const float eye[3] = {0, 0, 0};
    int viewer = 0;

    // A cleared window with the camera at the origin looking down -z.
    static void openView() {
        openWindow();
        glMatrixMode(GL_PROJECTION);
        gluPerspective(67.5, double(kWidth) / kHeight, 16, 65536);
        glMatrixMode(GL_MODELVIEW);
        glEnable(GL_DEPTH_TEST);
    }
    void SetUp() override {
        openView();
        put_player(*gs, viewer, 0, 0, 0, "viewer");
    }
    void TearDown() override { glDisable(GL_DEPTH_TEST); }

    void draw(int render_time, float fraction = 1) {
        GlStacks before = GlStacks::now();
        renderer.draw(console, eye, viewer, gs->ents[viewer], render_time, *gs, fraction);
        EXPECT_TRUE(GlStacks::now() == before);
        expectNoGlError();
    }
    // Primitives of one frame under a projection that clips nothing.
    FeedbackCounts count(int render_time) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(-1e6, 1e6, -1e6, 1e6, -1e6, 1e6);
        glMatrixMode(GL_MODELVIEW);
        FeedbackCounts c = feedback([&] { draw(render_time); });
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        return c;
    }
    gamelogic::Entity& slot(int i, EntityType type) {
        std::memset(&gs->ents[i], 0, sizeof gs->ents[i]);
        gs->ents[i].type = type;
        return gs->ents[i];
    }
};

void setColours(GameState& gs, int i, std::array<uint8_t, 3> body, std::array<uint8_t, 3> marker) {
    for (int k = 0; k < 3; ++k) {
        gs.players[i].colour[k] = body[k];
        gs.players[i].marker_colour[k] = marker[k];
    }
}

TEST_F(EntitiesGl, PlayerBodyAndMarkerColours) {
    auto& p = put_player(*gs, 3, 0, 0, -200, "red");
    for (int k = 0; k < 3; ++k) p.prev_pos[k] = p.pos[k];
    setColours(*gs, 3, {255, 0, 0}, {0, 0, 255});
    draw(5000);
    EXPECT_EQ(pixel(kWidth / 2, kHeight / 2), (Rgb{255, 0, 0}));  // marker behind the body
    EXPECT_EQ(pixel(kWidth / 2 + 10, kHeight / 2), (Rgb{255, 0, 0}));

    openView();
    p.yaw = 32768;  // facing the camera: the marker is in front
    draw(5000);
    EXPECT_EQ(pixel(kWidth / 2, kHeight / 2), (Rgb{0, 0, 255}));
    EXPECT_EQ(pixel(kWidth / 2 + 10, kHeight / 2), (Rgb{255, 0, 0}));

    openView();
    console.variables.set("cg_forcecolors", "1");
    draw(5000);
    EXPECT_EQ(pixel(kWidth / 2, kHeight / 2), (Rgb{255, 0, 0}));        // enemy marker red
    EXPECT_EQ(pixel(kWidth / 2 + 10, kHeight / 2), (Rgb{64, 255, 64}));  // enemy body green
}

TEST_F(EntitiesGl, PlayerPositionIsInterpolated) {
    auto& p = put_player(*gs, 3, 0, 0, -200, "mover");
    setColours(*gs, 3, {255, 255, 255}, {255, 255, 255});
    p.prev_pos[0] = -200;  // half way: x -100 at distance 200, left of the centre
    draw(5000, 0.5f);
    EXPECT_EQ(litPixels(kWidth / 2 - 5, 0, kWidth, kHeight), 0);
    EXPECT_GT(litPixels(0, 0, kWidth / 2 - 5, kHeight), 0);
}

TEST_F(EntitiesGl, LivingViewerHiddenDeadViewerShrinks) {
    gs->ents[viewer].player.pos[2] = -100;
    setColours(*gs, viewer, {0, 255, 0}, {0, 0, 0});
    draw(5000);
    EXPECT_EQ(litPixels(0, 0, kWidth, kHeight), 0);
    auto& v = gs->ents[viewer].player;
    v.dead = 1;
    v.respawn_time = 5000;
    console.variables.set("cg_forcecolors", "1");
    draw(4500);  // half a second after death: radius 8, own colour
    EXPECT_GT(litPixels(0, 0, kWidth, kHeight), 0);
    auto f = frame();
    for (size_t i = 0; i < f.size(); i += 3) {
        if (f[i] + f[i + 1] + f[i + 2]) {
            ASSERT_EQ((Rgb{f[i], f[i + 1], f[i + 2]}), (Rgb{0, 255, 0}));
        }
    }
}

TEST_F(EntitiesGl, PlayerOutsideThePlayerSlotsIsSkippedWithOneWarning) {
    gamelogic::Entity& e = slot(20, EntityType::player);
    e.player.pos[2] = -200;
    e.player.prev_pos[2] = -200;
    ::testing::internal::CaptureStderr();
    draw(5000);
    draw(5000);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "skipping a player entity in slot 20 (players use slots 0..7)\n");
    EXPECT_EQ(litPixels(0, 0, kWidth, kHeight), 0);
}

TEST_F(EntitiesGl, ExplosionIs416Points) {
    gamelogic::Entity& e = slot(30, EntityType::explosion);
    e.explosion.pos[2] = -300;
    e.explosion.create_time = 5000;
    e.explosion.expire_time = 5500;
    EXPECT_EQ(count(5250).points, 416);
    e.explosion.expire_time = 5000;  // no lifetime: drawn fully grown, not divided by zero
    EXPECT_EQ(count(5250).points, 416);
}

TEST_F(EntitiesGl, RocketExhaustRings) {
    gamelogic::Entity& e = slot(30, EntityType::rocket);
    e.rocket.pos[2] = -300;
    e.rocket.vel[2] = -900;
    e.rocket.create_time = 4750;
    e.rocket.owner = 1;
    FeedbackCounts c = count(5000);
    EXPECT_EQ(c.points, 13 * 7);
    EXPECT_GT(c.polygons, 0);  // the three balls
    e.rocket.create_time = 4800;
    EXPECT_EQ(count(5000).points, 10 * 7);
    e.rocket.create_time = 3000;
    EXPECT_EQ(count(5000).points, 50 * 7);
    e.rocket.create_time = 5000;
    EXPECT_EQ(count(5000).points, 0);
    e.rocket.vel[1] = std::numeric_limits<float>::quiet_NaN();
    c = count(5000);
    EXPECT_EQ(c.points + c.polygons, 0);
}

// Far enough from the eye, a rocket's balls go without their back faces (half
// their polygons), which changes neither a colour nor a depth; around the eye
// they keep them, and their inside shows.
TEST_F(EntitiesGl, RocketBallsWithoutBackFacesOnlyWhereTheyCannotShow) {
    gamelogic::Entity& e = slot(30, EntityType::rocket);
    auto& r = e.rocket;
    r.vel[0] = -600;
    r.vel[2] = -400;
    r.owner = 1;
    r.create_time = 5000;  // no exhaust yet
    gs->game_time = 5000;
    const EffectColours c = effectColours(console, EffectKind::rocket, *gs, 1, false);
    auto depths = [] {
        std::vector<float> d(size_t(kWidth) * kHeight);
        glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_FLOAT, d.data());
        return d;
    };
    // The balls as the rocket draws them, every face kept.
    auto balls = [&] {
        float d[3] = {r.vel[0], r.vel[1], r.vel[2]};
        zk::normalize(d);
        glPushAttrib(GL_CURRENT_BIT);
        glPushMatrix();
        glTranslatef(r.pos[0], r.pos[1], r.pos[2]);
        glColor3fv(c.c1);
        solidSphere(24.0, 16, 16);
        glTranslatef(24.0f * d[0], 24.0f * d[1], 24.0f * d[2]);
        glColor3fv(c.c2);
        solidSphere(12.0, 16, 16);
        glTranslatef(-48.0f * d[0], -48.0f * d[1], -48.0f * d[2]);
        solidSphere(12.0, 16, 16);
        glPopMatrix();
        glPopAttrib();
    };
    struct Case {
        float pos[3];
        bool culled;
    } cases[] = {{{40, -20, -300}, true}, {{-50, 30, -110}, true}, {{10, 0, -45}, false}, {{0, 0, -5}, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.pos[0] << " " << k.pos[1] << " " << k.pos[2]);
        for (int i = 0; i < 3; ++i) r.pos[i] = k.pos[i];
        openView();
        draw(5000);
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        const auto got = frame();
        const auto gotDepth = depths();
        const int polygons = feedback([&] { draw(5000); }).polygons;
        openView();
        balls();
        const auto want = frame();
        const auto wantDepth = depths();
        const int all = feedback(balls).polygons;
        EXPECT_TRUE(got == want);
        EXPECT_TRUE(gotDepth == wantDepth);
        EXPECT_GT(litPixels(0, 0, kWidth, kHeight), 100);
        if (k.culled) {
            EXPECT_LT(polygons, all * 2 / 3);
            EXPECT_GT(polygons, all / 3);
        } else {
            EXPECT_EQ(polygons, all);
        }
    }
}

TEST_F(EntitiesGl, RailTrailParticlesAndOwnCoordinates) {
    gamelogic::Entity& e = slot(40, EntityType::rail_trail);
    auto& r = e.rail_trail;
    r.vel[2] = -1;
    r.end[2] = -65536;
    r.length = 65536;
    r.create_time = 4000;
    r.expire_time = 6000;
    r.owner = 2;
    EXPECT_EQ(count(4000).points, 0);
    EXPECT_EQ(count(5000).points, 2 * 3968);
    r.expire_time = 4000;  // no lifetime: t = 1
    EXPECT_EQ(count(5000).points, 2 * (2048 - 256) * 2);  // u from 256 to the hit at 2048

    r.owner = viewer;
    console.variables.set("debugrail", "1");
    count(5000);
    EXPECT_EQ(console.variables.get("railcoords"), "0 0 -65536");
}

// More particles than one batch holds: those gathered are drawn on the way,
// and every particle is drawn once.
TEST_F(EntitiesGl, ManyLargeEffectsDrawEveryParticleOnce) {
    for (int i = 0; i < 10; ++i) {
        auto& r = slot(40 + i, EntityType::rail_trail).rail_trail;
        r.pos[0] = float(10 * i);
        r.vel[2] = -1;
        r.end[2] = -65536;
        r.length = 65536;
        r.create_time = 4000;
        r.expire_time = 6000;
        r.owner = 2;
    }
    const FeedbackCounts c = count(5000);
    EXPECT_EQ(c.points, 10 * 2 * 3968);
    EXPECT_GT(c.points, int(4 * kMaxParticlesPerEffect));
    EXPECT_EQ(count(5000).points, c.points);  // the next frame starts from an empty batch
}

TEST_F(EntitiesGl, ShaftBeamPointsAndLine) {
    gamelogic::Entity& e = slot(50, EntityType::shaft_beam);
    auto& b = e.beam;
    b.end[2] = -768;
    b.prev_end[2] = -768;
    b.owner = 2;
    b.prev_time = 4950;
    b.create_time = 5000;
    FeedbackCounts c = count(5025);  // t 0.5: the line runs from the radius
    EXPECT_EQ(c.points, 188);
    EXPECT_EQ(c.lines, 1);
    b.end[2] = -10;  // shorter than the radius: no points, no line
    b.prev_end[2] = -10;
    c = count(5025);
    EXPECT_EQ(c.points, 0);
    EXPECT_EQ(c.lines, 0);
}

// Particles of one width share a glPointSize: that holds only while a point of
// `size` covers the pixels of one of pointWidth(size), which this checks on the
// GL the tests run on, at many positions within a pixel.
TEST_F(EntitiesGl, PointWidthCoversThePixelsOfTheSize) {
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, 0, kHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  auto points = [](float size) {
    glClear(GL_COLOR_BUFFER_BIT);
    glPointSize(size);
    glBegin(GL_POINTS);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x)
        glVertex2f(10.0f + 19.0f * x + x / 16.0f + 0.003f * y, 10.0f + 19.0f * y + y / 12.0f + 0.002f * x);
    glEnd();
    return frame();
  };
  const float sizes[] = {0.2f, 1.0f, 1.3f, 1.5f, 1.52f, 2.49f, 2.5f, std::nextafter(2.5f, 3.0f),
                         2.5f + 0.5f / 256, 3.7f, 5.5f, 6.2f, 7.5f, 7.51f, 8.0f};
  for (float size : sizes) EXPECT_TRUE(points(size) == points(float(pointWidth(size)))) << size;
  glPointSize(1);
}

// A rail trail running away from the eye has particles of every width; drawn
// in batches it covers the pixels it covered drawn a particle at a time with
// its own size, in colours no further apart than the rounding of a level.
TEST_F(EntitiesGl, BatchedTrailCoversThePixelsOfItsParticles) {
  gamelogic::Entity& e = slot(40, EntityType::rail_trail);
  auto& r = e.rail_trail;
  const float from[3] = {-150, -60, -200}, to[3] = {400, 120, -6000};
  float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  r.length = zk::normalize(d);
  for (int k = 0; k < 3; ++k) r.pos[k] = from[k], r.vel[k] = d[k], r.end[k] = to[k];
  r.owner = 2;
  r.create_time = 4000;
  r.expire_time = 6000;
  draw(4200);  // t 0.1: the trail starts next to the shooter
  const auto batched = frame();

  openView();
  std::vector<Particle> particles;
  railParticles(railParams(r, false, "", 4200, gs->rules.player_radius, 1,
                           effectColours(console, EffectKind::rail, *gs, 2, false)),
                particles);
  std::set<int> widths;
  for (const Particle& p : particles) {
    widths.insert(pointWidth(pointSize(p.pos, eye)));
    glColor3fv(p.colour);
    glPointSize(pointSize(p.pos, eye));
    glBegin(GL_POINTS);
    glVertex3fv(p.pos);
    glEnd();
  }
  glPointSize(1);
  const auto single = frame();
  EXPECT_EQ(widths.size(), size_t(kMaxPointWidth));

  ASSERT_EQ(batched.size(), single.size());
  int lit = 0;
  for (size_t i = 0; i < batched.size(); i += 3) {
    const bool a = batched[i] | batched[i + 1] | batched[i + 2], b = single[i] | single[i + 1] | single[i + 2];
    ASSERT_EQ(a, b) << "pixel " << i / 3;
    lit += a;
    for (size_t k = 0; k < 3; ++k) ASSERT_LE(std::abs(batched[i + k] - single[i + k]), 1) << "pixel " << i / 3;
  }
  EXPECT_GT(lit, 1000);
}

TEST_F(EntitiesGl, ItemsAndSphereBodies) {
    gamelogic::Entity& item = slot(60, EntityType::item);
    item.item.pos[2] = -400;
    item.item.kind = gamelogic::ItemKind::health;
    item.item.available = 1;
    FeedbackCounts c = count(5000);
    EXPECT_GT(c.polygons, 0);
    EXPECT_EQ(c.points, 0);

    gamelogic::Entity& body = slot(61, EntityType::sphere_body);
    body.body.pos[0] = 1;
    body.body.pos[1] = 2;
    body.body.pos[2] = -300;
    body.body.prev_pos[2] = -300;
    body.body.radius = 4;
    console.variables.set("debugball", "yes");
    count(5000);
    EXPECT_EQ(console.get_line(0), "ball at 1 2 -300, 4");
}

TEST(EffectColours, StrengthAtDrawingTime) {
    Console console(16);
    EntityRenderer renderer(console);
    auto gs = new_state();
    put_player(*gs, 1, 0, 0, 0, "shooter");
    EXPECT_EQ(effectColours(console, EffectKind::rail, *gs, 1, false).c1[2], 1.0f);  // weak: white
    gs->ents[1].player.quad_until = int32_t(gs->game_time + 1000);
    EffectColours strong = effectColours(console, EffectKind::rail, *gs, 1, false);
    EXPECT_EQ(strong.c1[2], 0.0f);  // strong: yellow
    EXPECT_EQ(strong.c1[1], 1.0f);
    EffectColours quad = effectColours(console, EffectKind::rail, *gs, 1, true);
    EXPECT_EQ(quad.c1[0], 0.0f);  // quad: green
    EXPECT_EQ(quad.c1[1], 1.0f);
    EXPECT_EQ(effectColours(console, EffectKind::rail, *gs, 99, true).c1[0], 1.0f);  // no such owner
}

}  // namespace
}  // namespace zk
