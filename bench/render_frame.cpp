// One frame of the generated arena (about 2,000 textured polygons) with eight
// players and a busy set of effects, drawn under the software GL of Xvfb, the
// same view without the effects (what the effects cost is the difference), and
// each overlay alone. The frame's rules alone (particle lists, texts, picks)
// run without GL for comparison: their share of a frame is what is spent
// outside GL by this code.

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/glut_window.h"
#include "core/Console.h"
#include "game/GameLogic.h"
#include "gfx/Bitmap.h"
#include "render/BigMessage.h"
#include "render/Crosshair.h"
#include "render/EffectRules.h"
#include "render/EntityRenderer.h"
#include "render/Hud.h"
#include "render/HudRules.h"
#include "render/Scene.h"
#include "render/Scoreboard.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/NoWindow.h"
#include "tests/support/WorldBuilder.h"

namespace {

using namespace zk;

// Both sound hooks the scene calls are empty, so drawing does no sound work.
struct NoSound : SceneSound {
    void updateListener(Console&, const float*, const float*, int, int) override {}
    void syncGamestateSoundPositions(Console&, const GameState&, int) override {}
};

// The working directory with fonts/: <build>/run next to <build>/bench.
bool enterRunDir() {
    std::error_code ec;
    // The error_code overload makes a failed read return false instead of throwing.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return false;
    auto run = exe.parent_path().parent_path() / "run";
    // chdir only runs when fonts/arial1.glf exists, because && stops at the first false operand.
    return std::filesystem::exists(run / "fonts" / "arial1.glf") && chdir(run.c_str()) == 0;
}

bool openWindow() {
    // The lambda runs once, on the first call; its result, failure included, is returned by every
    // later call.
    static bool ok = [] {
        if (!enterRunDir()) return false;
        openGlutWindow("bench_render_frame");
        return true;
    }();
    return ok;
}

// Members are initialised in declaration order, and scene takes references to console, app, sound,
// input, the texture manager, the renderers, world, origin and direction, so all of these must
// stay declared above it.
struct Frame {
    Console console{256};
    test::NoWindow app;
    NoSound sound;
    Guarded<GameInput> input;
    std::unique_ptr<ITextureManager> textures = makeTextureManager();
    EntityRenderer entities{console};
    BigMessage big{console};
    Crosshair crosshair{console};
    CrosshairName name{console};
    Hud hud{console};
    Scoreboard scoreboard{console};
    World world = testworld::makeArena(1);
    float origin[3], direction[3];
    Scene scene{console, app, sound, input, *textures, entities, crosshair, name, hud, scoreboard,
                &world, nullptr, origin, direction};
    std::unique_ptr<GameState> gs = testgame::new_state();
    std::unique_ptr<RenderContext> context;

    explicit Frame(bool effects) {
        console.variables.init("fov", 90);
        const std::string tex = checker();
        // Every surface of the arena is drawn with the one checker texture.
        for (auto& s : world.surfs) s.texname = tex;
        gs->game_time = 20000;
        gamelogic::place_items(*gs, world);
        for (int i = 0; i < 8; ++i) {
            // The third argument steps by 200, from -700 for player 0 to 700 for player 7; the
            // fifth cycles through 2000, 2150 and 2300 with i % 3.
            testgame::put_player(*gs, i, -700.0f + 200 * i, 120, 2000.0f + 150 * (i % 3), "player");
            // The first colour channel runs 0, 30, ... 210 across the eight players.
            gs->players[i].colour[0] = uint8_t(30 * i);
            gs->players[i].colour[1] = 200;
        }
        gs->inputs[0].sequence = 1;
        // pos and prev_pos are set to the same values so player 0 stands exactly at the eye given
        // to the context below.
        gs->ents[0].player.pos[2] = gs->ents[0].player.prev_pos[2] = 3900;
        gs->ents[0].player.pos[1] = gs->ents[0].player.prev_pos[1] = 650;
        if (effects)
            for (int i = 1; i < 8; ++i) addEffects(i);
        const float eye[3] = {0, 650, 3900};
        // The eye matches player 0's new position, and the 20000 passed here matches
        // gs->game_time.
        context = std::make_unique<RenderContext>(*gs, eye, 0, 5500, 0, 0, 20000, 0, 0, 0);
        scoreboard.shown = true;
    }
    gamelogic::Entity& slot(EntityType t) {
        auto i = gamelogic::first_free_slot(*gs);
        gamelogic::Entity& e = gs->ents[*i];
        // The slot is zeroed before its type is set, so fields the caller does not set start at
        // zero.
        std::memset(&e, 0, sizeof e);
        e.type = t;
        return e;
    }
    // Per shooter: a rail trail, a shaft beam, a rocket and an explosion.
    void addEffects(int owner) {
        const float* from = gs->ents[owner].player.pos;
        auto& r = slot(EntityType::rail_trail).rail_trail;
        // For owner 1 (first coordinate -500) the raw vector is {-1000, 100, -1000}, about 1417.7
        // long.
        float d[3] = {-from[0] - 1500, 100, -1000};
        r.length = normalize(d);
        for (int k = 0; k < 3; ++k) r.pos[k] = from[k], r.vel[k] = d[k], r.end[k] = from[k] + d[k] * r.length;
        r.owner = owner;
        // At game time 20000 the trail is 400 into its 1000-long life.
        r.create_time = 19600;
        r.expire_time = 20600;
        auto& b = slot(EntityType::shaft_beam).beam;
        for (int k = 0; k < 3; ++k) b.pos[k] = b.prev_start[k] = from[k], b.end[k] = b.prev_end[k] = from[k] + 700 * d[k];
        b.owner = owner;
        // The beam's previous time is 50 before the current one, and it was created at the current
        // game time.
        b.prev_time = 19950;
        b.create_time = 20000;
        auto& rk = slot(EntityType::rocket).rocket;
        // The rocket starts 300 units along d from its shooter and moves along d at 900.
        for (int k = 0; k < 3; ++k) rk.pos[k] = from[k] + 300 * d[k], rk.vel[k] = 900 * d[k];
        rk.owner = owner;
        rk.create_time = 19000;
        auto& x = slot(EntityType::explosion).explosion;
        // The explosion sits 200 units behind the shooter, opposite d, 200 into its 500-long life.
        for (int k = 0; k < 3; ++k) x.pos[k] = from[k] - 200 * d[k];
        x.owner = owner;
        x.create_time = 19800;
        x.expire_time = 20300;
    }
    static std::string checker() {
        Image<unsigned char> img;
        img.allocate(64, 64, 3);
        // i / 3 is the pixel index, % 64 its column and i / 192 its row (192 bytes per 64-pixel
        // row); the two 8-pixel square indices are added and their parity picks grey 100 or 200,
        // so pixel (9, 0) gets 100 and pixel (0, 0) gets 200.
        for (size_t i = 0; i < img.size(); ++i) img.pixels[i] = uint8_t(((i / 3 % 64 / 8) + (i / 192 / 8)) % 2 ? 100 : 200);
        // Textures load at their first draw: the file stays until the program ends.
        static const std::string path = "/tmp/bench_render_checker-" + std::to_string(getpid()) + ".bmp";
        FILE* f = std::fopen(path.c_str(), "wb");
        zk::bitmap::write(f, img);
        std::fclose(f);
        // Being a static, the atexit registration happens once, and the lambda can use path
        // without a capture because path is static too.
        static const bool removeAtExit = std::atexit([] { std::remove(path.c_str()); }) == 0;
        (void)removeAtExit;
        return path;
    }
};

// Seven rail trails, shaft beams, rockets and explosions.
Frame& frame() {
    // Built on the first call and shared by BM_ArenaFrame, the rules-only benchmark and every
    // overlay benchmark.
    static Frame f(true);
    return f;
}

// The same players, items and view without a single effect.
Frame& quietFrame() {
    static Frame f(false);
    return f;
}

void drawFrames(benchmark::State& state, Frame& (*which)()) {
    // openWindow runs before which(), so the run directory is current and the GL window exists
    // when a Frame is first built.
    if (!openWindow()) return state.SkipWithError("no fonts/ in <build>/run");
    Frame& f = which();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawScene(f.scene, *f.context);
        glFinish();
    }
    // kIsRate divides the iteration count by the elapsed time, and UseRealTime makes that
    // wall-clock time.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_ArenaFrame(benchmark::State& state) { drawFrames(state, frame); }
void BM_ArenaFrameQuiet(benchmark::State& state) { drawFrames(state, quietFrame); }
BENCHMARK(BM_ArenaFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArenaFrameQuiet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame's rules without GL: every effect's particle list gathered by
// point width, the HUD and scoreboard texts, the pick and the target choice.
void BM_ArenaFrameRulesOnly(benchmark::State& state) {
    // The window is opened here too because frame() builds the same Frame the drawing benchmarks
    // use, even though this loop makes no GL calls.
    if (!openWindow()) return state.SkipWithError("no fonts/ in <build>/run");
    Frame& f = frame();
    const GameState& gs = *f.gs;
    const float* eye = f.context->eye;
    std::vector<Particle> particles;
    ParticleBatch batch;
    for (auto _ : state) {
        batch.clear();
        // Slots 0 to 7 hold the players; only the four effect types produce particles, and every
        // other entity skips batch.add through continue.
        for (int i = 8; i < gamelogic::kMaxEntities; ++i) {
            const auto& e = gs.ents[i];
            if (e.type == EntityType::rail_trail) {
                RailParams p{};
                std::memcpy(p.start, e.rail_trail.pos, sizeof p.start);
                std::memcpy(p.dir, e.rail_trail.vel, sizeof p.dir);
                p.length = e.rail_trail.length;
                // The time is fixed at 20000, so a trail created at 19600 and expiring at 20600
                // gives the same fraction on every iteration.
                p.t = lifeFraction(20000, e.rail_trail.create_time, e.rail_trail.expire_time);
                p.radius = 16;
                p.sparsity = 1;
                p.colours = effectColours(f.console, EffectKind::rail, gs, e.rail_trail.owner, false);
                railParticles(p, particles);
            } else if (e.type == EntityType::shaft_beam) {
                ShaftParams p{};
                std::memcpy(p.start, e.beam.pos, sizeof p.start);
                // The beam's direction and length are derived from end minus pos.
                float d[3] = {e.beam.end[0] - e.beam.pos[0], e.beam.end[1] - e.beam.pos[1], e.beam.end[2] - e.beam.pos[2]};
                p.length = normalize(d);
                std::memcpy(p.dir, d, sizeof d);
                p.radius = 16;
                p.sparsity = 1;
                p.colours = effectColours(f.console, EffectKind::shaft, gs, e.beam.owner, false);
                shaftParticles(p, particles);
            } else if (e.type == EntityType::rocket) {
                ExhaustParams p{};
                std::memcpy(p.pos, e.rocket.pos, sizeof p.pos);
                std::memcpy(p.vel, e.rocket.vel, sizeof p.vel);
                p.age = 1;
                p.sparsity = 1;
                exhaustParticles(p, particles);
            } else if (e.type == EntityType::explosion) {
                const float c[3] = {1, 1, 1};
                explosionParticles(e.explosion.pos, 60, c, particles);
            } else {
                continue;
            }
            batch.add(particles, eye);
        }
        benchmark::DoNotOptimize(batch.width(1).data());
        benchmark::DoNotOptimize(clockText(int32_t(gs.game_time)));
        benchmark::DoNotOptimize(scoreText(gs.ents[0].player.frags, bestOtherFrags(gs, 0)));
        for (int i : scoreboardPlayers(gs))
            benchmark::DoNotOptimize(scoreboardTimeText(gs.game_time, gs.ents[i].player.join_time));
        // The pick and the target choice both use the view of the frame's context, and the pick
        // reaches up to 100000 units.
        const auto d = viewDirection(f.context->yaw, f.context->pitch);
        Hit hit;
        uint32_t index = 0;
        benchmark::DoNotOptimize(f.world.pickSurface(eye, d.data(), hit, index, 100000.0f));
        benchmark::DoNotOptimize(chooseTarget(f.world, gs, eye, f.context->yaw, f.context->pitch, 0));
    }
}
BENCHMARK(BM_ArenaFrameRulesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

template <class Draw>
void overlay(benchmark::State& state, Draw draw) {
    if (!openWindow()) return state.SkipWithError("no fonts/ in <build>/run");
    Frame& f = frame();
    for (auto _ : state) {
        // Only the colour buffer is cleared, since each overlay is drawn alone on the shared
        // effects frame.
        glClear(GL_COLOR_BUFFER_BIT);
        draw(f);
        glFinish();
    }
}

void BM_Crosshair(benchmark::State& s) { overlay(s, [](Frame& f) { f.crosshair.draw(f.console, f.app); }); }
void BM_CrosshairName(benchmark::State& s) {
    overlay(s, [](Frame& f) { f.name.draw(f.console, f.app, *f.context, f.world); });
}
void BM_Hud(benchmark::State& s) { overlay(s, [](Frame& f) { f.hud.draw(f.console, f.app, *f.context); }); }
void BM_Scoreboard(benchmark::State& s) {
    overlay(s, [](Frame& f) { f.scoreboard.draw(f.console, f.app, *f.context); });
}
void BM_BigMessage(benchmark::State& s) {
    overlay(s, [](Frame& f) {
        // The text is set once, on the first iteration; the expiry is reset on every call so the
        // message never expires while it is timed.
        if (f.big.text.empty()) f.big.set(f.console, "A big message");
        f.big.expiry = INT64_MAX;
        f.big.draw(f.console, f.app);
    });
}
BENCHMARK(BM_Crosshair)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CrosshairName)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Hud)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Scoreboard)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BigMessage)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
