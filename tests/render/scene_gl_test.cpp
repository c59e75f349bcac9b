/*
 * Drives drawScene into a GL window with fake sound and editor hooks that record their calls. Each
 * test sets the eye, the 16-bit view angles and console variables on the SceneGl fixture, then
 * draws through its draw helper. The helper requires the GL stack depths to be unchanged
 * afterwards and no GL error to be raised. Tests then check the resulting matrices, console
 * variables, pick vectors, hook order or pixels. The last test fills an arena with players and
 * effects and writes two PNG pictures into the binary directory.
 */
#include <GL/glu.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "GlFixture.h"
#include "tests/support/PngWriter.h"
#include "core/Clock.h"
#include "game/GameLogic.h"
#include "gfx/Bitmap.h"
#include "render/BigMessage.h"
#include "render/Crosshair.h"
#include "render/EntityRenderer.h"
#include "render/Hud.h"
#include "render/Scene.h"
#include "render/Scoreboard.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/WorldBuilder.h"
#include "world/Trig.h"

namespace zk {
namespace {

using namespace rendertest;
using testgame::new_state;
using testgame::put_player;

// Records each call's name in order and copies the listener arguments, so a test can check both
// the sequence and the values the scene passed.
struct FakeSound : SceneSound {
    std::vector<std::string> calls;
    float position[3] = {}, velocity[3] = {};
    int yaw = 0, pitch = 0, client = -1;
    void updateListener(Console&, const float* p, const float* v, int y, int pi) override {
        calls.push_back("updateListener");
        // Each copy is three floats, the size of the member arrays.
        std::memcpy(position, p, sizeof position);
        std::memcpy(velocity, v, sizeof velocity);
        yaw = y;
        pitch = pi;
    }
    void syncGamestateSoundPositions(Console&, const GameState&, int c) override {
        calls.push_back("syncGamestateSoundPositions");
        client = c;
    }
};

// Hides surface 1 and highlights surface 2 in magenta.
struct FakeEditor : SceneEditor {
    // Every hook appends its name and the surface index, so a test compares the whole call
    // sequence, including which surfaces were asked about.
    std::vector<std::string> calls;
    void updateVertMove() override { calls.push_back("updateVertMove"); }
    void draw() override { calls.push_back("draw"); }
    bool polyHidden(uint32_t p) override {
        calls.push_back("polyHidden " + std::to_string(p));
        return p == 1;
    }
    bool polyHighlighted(uint32_t p) override {
        calls.push_back("polyHighlighted " + std::to_string(p));
        return p == 2;
    }
    void polyHighlightColor(uint32_t p, float rgb[3]) override {
        calls.push_back("polyHighlightColor " + std::to_string(p));
        // The green channel of 0 is what the editor test reads back from surface 2's colour.
        rgb[0] = 1;
        rgb[1] = 0;
        rgb[2] = 1;
    }
};

// Members are built in declaration order, so Scene receives references to a console, fakes,
// renderers, world and editor that already exist. The world is a box room spanning -1000..1000 in
// x and z and 0..500 in height.
struct SceneGl : ::testing::Test {
    Console console{256};
    FakeApp app;
    FakeSound sound;
    FakeEditor editor;
    Guarded<GameInput> input;
    std::unique_ptr<ITextureManager> textures = makeTextureManager();
    EntityRenderer entities{console};
    BigMessage big{console};
    Crosshair crosshair{console};
    CrosshairName crosshairName{console};
    Hud hud{console};
    Scoreboard scoreboard{console};
    World world = testworld::boxRoom({-1000, 0, -1000}, {1000, 500, 1000});
    // Both start at 7s, so a test can tell whether the scene wrote a pick ray into them.
    float pickOrigin[3] = {7, 7, 7}, pickDirection[3] = {7, 7, 7};
    Scene scene{console, app, sound, input, *textures, entities, crosshair, crosshairName, hud,
                scoreboard, &world, &editor, pickOrigin, pickDirection};
    std::unique_ptr<GameState> gs = new_state();
    // The eye stands 100 units above the floor at the room's centre.
    float eye[3] = {0, 100, 0};
    uint16_t yaw = 0, pitch = 0;

    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body as well.
        if (!enterRunDir() || !fontsPresent()) GTEST_SKIP() << "fonts/ not generated in " << ZK_RUN_DIR;
        openWindow();
        console.variables.init("fov", 90);
        // An empty texture name draws the surface untextured.
        for (auto& s : world.surfs) s.texname = "";  // plain white walls
        auto& p = put_player(*gs, 0, eye[0], eye[1], eye[2], "viewer");
        // These velocities reach the sound listener; SoundListenerThenSync checks them.
        p.vel[0] = 11;
        p.vel[2] = -22;
        // A nonzero input sequence is what lets the world draw when not following;
        // WorldWaitsForTheFirstInputUnlessFollowing sets it back to 0.
        gs->inputs[0].sequence = 5;
    }
    // A nonzero `following` means viewing another player; `correction` enables the view
    // correction, with pc and yc as its pitch and yaw deltas. The game time is passed as int32.
    RenderContext context(uint8_t following = 0, uint8_t correction = 0, int16_t pc = 0, int16_t yc = 0) {
        return RenderContext(*gs, eye, yaw, pitch, 0, following, int32_t(gs->game_time), correction, pc, yc);
    }
    void draw(const RenderContext& c) {
        // The stacks are captured before and compared after, so drawScene must pop everything it
        // pushes.
        GlStacks before = GlStacks::now();
        drawScene(scene, c);
        EXPECT_TRUE(GlStacks::now() == before);
        expectNoGlError();
    }
};

// Reads matrix `which`, then rebuilds the expected one by running `build` on an identity
// modelview. The push and pop leave the current modelview as it was, and the matrix mode is
// restored afterwards.
void expectMatrix(GLenum which, const std::function<void()>& build) {
    GLfloat got[16], want[16];
    glGetFloatv(which, got);
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    // Building in the modelview works for projection checks too, because gluPerspective only
    // multiplies the current matrix.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    build();
    glGetFloatv(GL_MODELVIEW_MATRIX, want);
    glPopMatrix();
    glMatrixMode(GLenum(mode));
    // The tolerance is relative. For a wanted value of 2 the allowed error is 3e-5; for 0 it is
    // 1e-5.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f * (1 + std::fabs(want[i]))) << i;
}

TEST_F(SceneGl, ProjectionAndCameraAfterTheScene) {
    // Angles are 16-bit turns, so 8192 is an eighth of a circle and 65000 is just short of a full
    // turn.
    yaw = 8192;
    pitch = 65000;
    eye[0] = 30;
    draw(context());
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    // The vertical angle is fov times 240/320: 90 gives 67.5 here and 120 gives 90 below. The near
    // and far planes are 16 and 65536 when the debug variables are unset.
    expectMatrix(GL_PROJECTION_MATRIX, [] { gluPerspective(67.5, 320.0 / 240.0, 16.0, 65536.0); });
    expectMatrix(GL_MODELVIEW_MATRIX, [&] {
        // The camera applies pitch about x first, then yaw about y, then moves by the negated eye
        // (30, 100, 0).
        glRotatef(shortTrigF.deg[65000], 1, 0, 0);
        glRotatef(shortTrigF.deg[8192], 0, 1, 0);
        glTranslatef(-30, -100, 0);
    });
    // These override the clip planes, and the fov change feeds the 90-degree projection checked
    // next.
    console.variables.set("debugznear", "4");
    console.variables.set("debugzfar", "9000");
    console.variables.set("fov", "120");
    draw(context());
    expectMatrix(GL_PROJECTION_MATRIX, [] { gluPerspective(90.0, 320.0 / 240.0, 4.0, 9000.0); });
}

TEST_F(SceneGl, SoundListenerThenSync) {
    yaw = 40000;
    pitch = 1000;
    draw(context());
    // The listener must be updated before the game state's sound positions are synced.
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"updateListener", "syncGamestateSoundPositions"}));
    EXPECT_EQ(sound.position[1], 100.0f);
    EXPECT_EQ(sound.velocity[0], 11.0f);
    EXPECT_EQ(sound.velocity[2], -22.0f);
    // The yaw goes to the listener as a signed 16-bit value, so 40000 arrives as -25536.
    EXPECT_EQ(sound.yaw, int16_t(40000));
    EXPECT_EQ(sound.pitch, 1000);
    EXPECT_EQ(sound.client, 0);
}

// The input yaw 65500 plus the yaw correction 100 is 65600, which wraps in 16 bits to 64. The
// pitch moves from 0 to -3. With debug_tele set, one trace line reports the view yaw, the new
// input yaw and the delta.
TEST_F(SceneGl, ViewCorrectionAndItsTrace) {
    input.lock()->yaw = 65500;
    yaw = 200;
    console.variables.set("debug_tele", "1");
    draw(context(0, 1, -3, 100));
    EXPECT_EQ(input.lock()->yaw, 64);
    EXPECT_EQ(input.lock()->pitch, -3);
    EXPECT_EQ(console.get_line(0), "view.yaw: 200 c2s.yaw:64 delta_yaw:100");
    // With the correction flag clear, the input yaw stays at 64.
    draw(context(0, 0, -3, 100));  // flag clear: nothing added
    EXPECT_EQ(input.lock()->yaw, 64);
}

TEST_F(SceneGl, PickVariablesWhileNotFollowing) {
    // The texture scale and angle are reported truncated toward zero: 256.9 becomes "256" and
    // -12.7 becomes "-12".
    world.surfs[0].texscale = 256.9f;
    world.surfs[0].texangle = -12.7f;
    world.surfs[0].texname = "";
    // 16384 is a quarter turn, so the pick ray is (0, -1, 0) from the eye.
    pitch = 16384;  // straight down at the floor, surface 0
    draw(context());
    EXPECT_EQ(console.variables.get("x_mycoords"), "0 100 0");
    EXPECT_EQ(console.variables.get("x_curpoly"), "0");
    EXPECT_EQ(console.variables.get("x_curpolytexscale"), "256");
    EXPECT_EQ(console.variables.get("x_curpolytexangle"), "-12");
    EXPECT_EQ(pickOrigin[1], 100.0f);
    EXPECT_NEAR(pickDirection[1], -1.0f, 1e-4f);

    // Following another player: the variables keep their values.
    eye[1] = 50;
    pitch = 0;
    // While following, neither the console variables nor pickOrigin change, even though the eye
    // moved to height 50.
    draw(context(1));
    EXPECT_EQ(console.variables.get("x_mycoords"), "0 100 0");
    EXPECT_EQ(console.variables.get("x_curpoly"), "0");
    EXPECT_EQ(pickOrigin[1], 100.0f);

    // A pick that meets nothing (outside the room, looking away) leaves them too.
    eye[1] = 5000;
    // 49152 is three quarters of a turn. Outside the room and looking up, x_mycoords still
    // updates, but the surface variables keep their last values.
    pitch = 49152;  // straight up
    draw(context());
    EXPECT_EQ(console.variables.get("x_mycoords"), "0 5000 0");
    EXPECT_EQ(console.variables.get("x_curpoly"), "0");
    EXPECT_EQ(console.variables.get("x_curpolytexscale"), "256");
}

// With debugedit on, the editor's updateVertMove and draw run first. Then each surface is asked
// polyHidden and polyHighlighted, and the colour is asked for only the highlighted one. The
// answers become the visible and flat flags and the colour.
TEST_F(SceneGl, EditorHooksInOrderAndSurfaceFlags) {
    console.variables.set("debugedit", "1");
    draw(context());
    std::vector<std::string> want = {"updateVertMove", "draw"};
    for (uint32_t i = 0; i < world.surfs.size(); ++i) {
        want.push_back("polyHidden " + std::to_string(i));
        want.push_back("polyHighlighted " + std::to_string(i));
        if (i == 2) want.push_back("polyHighlightColor 2");
    }
    EXPECT_EQ(editor.calls, want);
    EXPECT_FALSE(world.surfs[1].visible);
    EXPECT_TRUE(world.surfs[2].flat);
    EXPECT_EQ(world.surfs[2].color[1], 0.0f);
    EXPECT_TRUE(world.surfs[0].visible);

    // With debugedit off, no hook is called and every surface is reset to visible and not flat.
    console.variables.set("debugedit", "0");
    editor.calls.clear();
    draw(context());
    EXPECT_TRUE(editor.calls.empty());
    for (const auto& s : world.surfs) {
        EXPECT_TRUE(s.visible);
        EXPECT_FALSE(s.flat);
    }
}

TEST_F(SceneGl, WorldWaitsForTheFirstInputUnlessFollowing) {
    // Sequence 0 means no input has been sent yet. The world pass is skipped, so no editor hook
    // runs and x_mycoords is never set.
    gs->inputs[0].sequence = 0;
    console.variables.set("debugedit", "1");
    draw(context());
    EXPECT_TRUE(editor.calls.empty());
    EXPECT_EQ(console.variables.get("x_mycoords"), "");
    EXPECT_GT(litPixels(0, 0, kWidth, kHeight), 0);  // the crosshair and HUD still draw
    // Following draws the world without waiting for an input.
    draw(context(1));
    EXPECT_FALSE(editor.calls.empty());
}

TEST_F(SceneGl, WithoutAWorldOnlyTheOverlays) {
    // Without a world, the sound calls and the view correction still run: 10 + 5 gives an input
    // yaw of 15.
    scene.world = nullptr;
    input.lock()->yaw = 10;
    draw(context(0, 1, 0, 5));
    EXPECT_EQ(sound.calls.size(), 2u);
    EXPECT_EQ(input.lock()->yaw, 15);
    EXPECT_TRUE(editor.calls.empty());
    EXPECT_EQ(pixel(kWidth / 2, kHeight / 2), (Rgb{0, 255, 255}));  // the crosshair's dot
}

TEST_F(SceneGl, ANearFloorHidesNoneOfTheOverlays) {
    // Looking 45 degrees down from 20 units over the floor: the floor fills
    // the lower screen nearer to the eye than 32 units, in front of the
    // overlays' own depth.
    eye[1] = 20;
    // 8192 is 45 degrees down.
    pitch = 8192;
    scoreboard.shown = true;
    scene.world = nullptr;  // the overlays alone first
    // The first frame has the overlays alone; it is the reference every overlay pixel is compared
    // against.
    draw(context());
    const auto alone = frame();

    openWindow();
    scene.world = &world;
    glEnable(GL_DEPTH_TEST);  // as the frame leaves it for the view
    draw(context());
    // The scene must hand back depth testing enabled and depth writes on.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));  // the next 3-D drawing needs it
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);  // or the next frame's clear leaves the depths
    const auto withFloor = frame();
    float floorDepth = 1;
    // At a sixteenth of the height from the bottom, the floor's depth must be under 0.5.
    glReadPixels(kWidth / 2, kHeight / 16, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &floorDepth);
    EXPECT_LT(floorDepth, 0.5f);
    glDisable(GL_DEPTH_TEST);

    int overlay = 0, hidden = 0, lowerLit = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The frame is read as 3 bytes per pixel in rows of kWidth.
            const size_t i = (size_t(y) * kWidth + x) * 3;
            // GL rows count from the bottom, so y below kHeight/2 is the lower half of the screen.
            if (y < kHeight / 2) lowerLit += withFloor[i] + withFloor[i + 1] + withFloor[i + 2] > 0;
            if (alone[i] + alone[i + 1] + alone[i + 2] == 0) continue;
            ++overlay;
            // Any channel that differs from the overlay-only frame counts the pixel as hidden.
            hidden += alone[i] != withFloor[i] || alone[i + 1] != withFloor[i + 1] || alone[i + 2] != withFloor[i + 2];
        }
    EXPECT_GT(overlay, 500);  // crosshair, HUD and scoreboard
    EXPECT_EQ(hidden, 0);
    // More than 90% of the lower half must be lit.
    EXPECT_GT(lowerLit, kWidth * kHeight / 2 * 9 / 10);  // the floor covers the lower screen
}

// ---- the review picture ---------------------------------------------------------------

std::string writeChecker() {
    // A 64x64 picture of 8x8 tiles alternating base 120 and 200. Green is 20 below the base and
    // blue 50 below, so a light tile is (200, 180, 150).
    Image<unsigned char> img;
    img.allocate(64, 64, 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool dark = ((x / 8) + (y / 8)) % 2;
            const uint8_t base = dark ? 120 : 200;
            img.pixels[(y * 64 + x) * 3 + 0] = base;
            img.pixels[(y * 64 + x) * 3 + 1] = uint8_t(base - 20);
            img.pixels[(y * 64 + x) * 3 + 2] = uint8_t(base - 50);
        }
    std::filesystem::path dir = std::filesystem::path(ZK_BINARY_DIR) / "render_gl_textures";
    std::filesystem::create_directories(dir);
    // The process id in the name keeps concurrent test processes from sharing the file.
    std::string path = (dir / ("review_checker-" + std::to_string(getpid()) + ".bmp")).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    zk::bitmap::write(f, img);
    std::fclose(f);
    return path;
}

// Builds an arena scene with eight players, trails, a beam, rockets, an explosion, a body and
// items, and saves two screenshots for people to look at.
TEST_F(SceneGl, ReviewPicture) {
    world = testworld::makeArena(1);
    const std::string tex = writeChecker();
    for (auto& s : world.surfs) {
        s.texname = tex;
        // Light by facing, so floors, walls and steps read apart.
        const float light = 0.45f + 0.35f * std::fabs(s.normal[1]) + 0.2f * std::fabs(s.normal[0]);
        for (auto& p : s.points) p.r = p.g = p.b = light, p.a = 1;
    }
    gs = new_state();
    gs->game_time = 20000;
    // The match clock stands 307000 past its start at game time 20000.
    gs->rules.map_start_time = 20000 - 307000u;
    // Items are placed before the players and effects are added.
    gamelogic::place_items(*gs, world);
    eye[0] = 0;
    // Player 0's spot equals the eye, so the view is from the viewer.
    eye[1] = 650;
    eye[2] = 4000;
    yaw = 0;
    pitch = 5500;
    const std::array<uint8_t, 3> colours[8] = {{255, 255, 255}, {255, 60, 60}, {60, 120, 255}, {60, 220, 60},
                                               {255, 200, 0},   {200, 60, 255}, {0, 220, 220}, {255, 130, 0}};
    const char* names[8] = {"viewer", "Rocco", "Blue", "Verdant", "Amber", "Violet", "Teal", "Ochre"};
    const float spots[8][3] = {{0, 650, 4000},    {-250, 120, 3500}, {250, 120, 3400}, {-100, 120, 3150},
                               {400, 120, 2900},  {-450, 120, 2800}, {150, 120, 2600}, {-200, 120, 3650}};
    for (int i = 0; i < 8; ++i) {
        auto& p = put_player(*gs, i, spots[i][0], spots[i][1], spots[i][2], names[i]);
        // This gives varied frags, including a negative: i = 0 gives -1, 1 gives 4, 2 gives 0 and
        // 3 gives 5.
        p.frags = int16_t((i * 5) % 9 - 1);
        p.yaw = uint16_t(i * 9000);
        // Slot 0 joins at the current time; each later slot is set 61500 earlier.
        p.join_time = 20000 - uint32_t(i) * 61500;
        gs->players[i].ping = uint16_t(20 + 7 * i);
        for (int k = 0; k < 3; ++k) {
            gs->players[i].colour[k] = colours[i][k];
            // Each marker colour is the inverse of the body colour: red (255, 60, 60) gets (0,
            // 195, 195).
            gs->players[i].marker_colour[k] = uint8_t(255 - colours[i][k]);
        }
    }
    gs->ents[7].player.dead = 1;
    // The dead player respawns 400 after the current time.
    gs->ents[7].player.respawn_time = 20400;
    gs->ents[0].player.health = 87;
    gs->ents[0].player.armour = 35;
    gs->ents[0].player.rockets = 12;
    gs->ents[0].player.cells = 140;
    gs->ents[0].player.slugs = 6;
    gs->ents[0].player.vel[0] = 250;
    gs->inputs[0].sequence = 9;
    // Amber's quad lasts 10000 past the current time, matching the big message in the second shot.
    gs->ents[4].player.quad_until = 30000;

    // Takes the first free entity slot, zeroes it and sets its type, so every field not set below
    // is 0.
    auto slot = [&](EntityType t) -> gamelogic::Entity& {
        auto i = gamelogic::first_free_slot(*gs);
        gamelogic::Entity& e = gs->ents[*i];
        std::memset(&e, 0, sizeof e);
        e.type = t;
        return e;
    };
    // A rail trail from Blue across the view, a strong one from Amber under quad.
    auto rail = [&](int owner, const float from[3], const float to[3], bool strong) {
        auto& r = slot(EntityType::rail_trail).rail_trail;
        float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        // normalize turns d into a unit direction and returns the original length; the trail
        // stores that direction as its velocity.
        r.length = normalize(d);
        for (int k = 0; k < 3; ++k) r.pos[k] = from[k], r.vel[k] = d[k], r.end[k] = to[k];
        r.owner = owner;
        r.strong = strong;
        // The trail was created 200 before the current time and expires 800 after it, so it is
        // live in the picture.
        r.create_time = 19800;
        r.expire_time = 20800;
    };
    const float railFrom[3] = {250, 150, 3400}, railTo[3] = {-1500, 200, 2600};
    rail(2, railFrom, railTo, false);
    const float quadFrom[3] = {400, 150, 2900}, quadTo[3] = {-600, 120, 3500};
    rail(4, quadFrom, quadTo, true);
    // Verdant's shaft beam at Rocco.
    {
        auto& b = slot(EntityType::shaft_beam).beam;
        const float from[3] = {-100, 130, 3150}, to[3] = {-250, 120, 3500};
        for (int k = 0; k < 3; ++k) b.pos[k] = b.prev_start[k] = from[k], b.end[k] = b.prev_end[k] = to[k];
        b.owner = 3;
        b.strong = 1;
        // prev_time and create_time are 50 apart and the previous endpoints equal the current
        // ones, so the beam is drawn still.
        b.prev_time = 19950;
        b.create_time = 20000;
    }
    // Two rockets, an explosion, a sphere body and two items in sight.
    {
        auto& r = slot(EntityType::rocket).rocket;
        r.pos[0] = 200, r.pos[1] = 180, r.pos[2] = 3500;
        r.vel[0] = -700, r.vel[2] = 500;
        r.owner = 6;
        r.create_time = 19400;
        auto& s = slot(EntityType::rocket).rocket;
        s.pos[0] = -400, s.pos[1] = 250, s.pos[2] = 3200;
        s.vel[0] = 400, s.vel[2] = 800;
        s.owner = 4;
        s.strong = 1;
        s.create_time = 19800;
        auto& x = slot(EntityType::explosion).explosion;
        x.pos[0] = 350, x.pos[1] = 150, x.pos[2] = 3100;
        x.owner = 5;
        x.strong = 1;
        x.create_time = 19800;
        x.expire_time = 20300;
        auto& body = slot(EntityType::sphere_body).body;
        body.pos[0] = body.prev_pos[0] = -150;
        body.pos[1] = body.prev_pos[1] = 60;
        body.pos[2] = body.prev_pos[2] = 3600;
        body.radius = 8;
        auto& health = slot(EntityType::item).item;
        health.pos[0] = 500, health.pos[1] = 100, health.pos[2] = 2500;
        health.kind = gamelogic::ItemKind::health;
        health.available = 1;
        auto& armour = slot(EntityType::item).item;
        armour.pos[0] = -800, armour.pos[1] = 100, armour.pos[2] = 2600;
        armour.kind = gamelogic::ItemKind::armour;
        armour.available = 1;
    }

    // Two pictures: the view with its HUD, then the same frame with the
    // scoreboard held and a big message on show.
    for (int shot = 0; shot < 2; ++shot) {
        // Each shot sets up the frame itself: full viewport, cleared buffers, depth test on. The
        // big message is drawn after the scene so it lies on top.
        glViewport(0, 0, kWindowWidth, kWindowHeight);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        scoreboard.shown = shot == 1;
        if (shot == 1) big.set(console, "Amber has the quad damage!");
        const RenderContext c = context();
        drawScene(scene, c);
        big.draw(console, app);
        glDisable(GL_DEPTH_TEST);
        expectNoGlError();

        glFinish();
        std::vector<uint8_t> rgb(size_t(kWindowWidth) * kWindowHeight * 3);
        // An alignment of 1 packs the 3-byte pixels with no row padding, matching the buffer size.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWindowWidth, kWindowHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        const std::string out =
            std::string(ZK_BINARY_DIR) + (shot ? "/render_review_scores.png" : "/render_review.png");
        // glReadPixels returns the bottom row first, hence bottomUp.
        ASSERT_TRUE(testpng::writePng(out, kWindowWidth, kWindowHeight, rgb, /*bottomUp=*/true));
        std::cout << "review picture: " << out << "\n";
        // The textured arena fills the picture.
        size_t lit = 0;
        // A pixel counts as lit if any channel is nonzero; more than half of the pixels must be
        // lit.
        for (size_t i = 0; i < rgb.size(); i += 3) lit += (rgb[i] | rgb[i + 1] | rgb[i + 2]) != 0;
        EXPECT_GT(lit, rgb.size() / 3 / 2);
    }
}

}  // namespace
}  // namespace zk
