// Cost of the sound system's per-state and per-frame work on an engine
// without a device (mixing is not measured): a busy state with eight players
// firing, and a frame with 64 live channels.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "core/Console.h"
#include "sound/ZKSoundSystem.h"
#include "tests/support/GameFixtures.h"
#include "tools/soundgen/SoundGen.h"

namespace {

using zk::EntityType;
using zk::GameState;
using zk::ZKSoundSystem;

// Our generated sounds in a temporary working directory, removed at exit.
struct SoundDir {
    SoundDir() {
        char tmpl[] = "/tmp/zk_sound_bench_XXXXXX";
        if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) std::abort();
        dir = tmpl;
        mkdir("sounds", 0755);
        if (!zk::soundgen::generate("sounds")) std::abort();
    }
    ~SoundDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        if (ec) std::abort();
    }
    std::string dir;
};

struct Rig {
    Rig() : console(256) {
        static SoundDir sounds;
        sound = std::make_unique<ZKSoundSystem>(console, SoundWrapper::Output::pulled);
        if (!sound->isActive()) std::abort();
    }
    // Closes every channel started so far (ids are handed out in order and
    // nothing is reaped on a pulled engine that is never read).
    void closeAll() {
        SoundWrapper& w = *sound->soundWrapper();
        const uint64_t end = closed + w.channelCount();
        for (; closed < end; ++closed) w.closeChannel(closed);
    }
    Console console;
    std::unique_ptr<ZKSoundSystem> sound;
    uint64_t closed = 0;
};

// Eight players, each with a weapon sound, a jump and a pain in flight, the
// viewed player dealing damage: 24 effects in all.
std::unique_ptr<GameState> busyState() {
    auto gs = zk::testgame::new_state();
    for (int p = 0; p < 8; ++p) {
        auto& pl = zk::testgame::put_player(*gs, p, 100.0f * p, 0, -50.0f * p, "bench");
        pl.vel[0] = 300;
        const uint32_t codes[3] = {0x304u + static_cast<uint32_t>(p % 3), 0x309u, 0x00Bu + static_cast<uint32_t>(p % 4)};
        for (int k = 0; k < 3; ++k) {
            auto& e = gs->ents[8 + 3 * p + k].effect;
            e.type = EntityType::effect;
            e.code = codes[k];
            e.subject = static_cast<uint32_t>(p);
            e.create_time = 5000;
            e.pos[0] = pl.pos[0];
            e.pos[2] = pl.pos[2];
        }
    }
    gs->ents[0].player.damage_dealt = 20;
    return gs;
}

// Every effect of the state is new at each call: 24 channels and a hit beep
// started per state.
void BM_PlayGamestateSounds_AllNew(benchmark::State& st) {
    Rig rig;
    auto gs = busyState();
    uint32_t n = 0;
    for (auto _ : st) {
        ++n;
        gs->game_seq = n;
        for (int s = 8; s < 32; ++s) gs->ents[s].effect.create_time = 5000 + n;
        rig.sound->playGamestateSounds(rig.console, *gs, 0);
        if (n % 16 == 0) {
            st.PauseTiming();
            rig.closeAll();
            st.ResumeTiming();
        }
    }
    st.SetItemsProcessed(st.iterations() * 24);
}
BENCHMARK(BM_PlayGamestateSounds_AllNew);

// The same busy state again (the common case: effects live a second, states
// come every few milliseconds): only the scan.
void BM_PlayGamestateSounds_Repeated(benchmark::State& st) {
    Rig rig;
    auto gs = busyState();
    rig.sound->playGamestateSounds(rig.console, *gs, 0);
    for (auto _ : st) rig.sound->playGamestateSounds(rig.console, *gs, 0);
}
BENCHMARK(BM_PlayGamestateSounds_Repeated);

// A drawn frame's listener update and position sync over the busy state.
void BM_UpdateListenerAndSync(benchmark::State& st) {
    Rig rig;
    auto gs = busyState();
    rig.sound->playGamestateSounds(rig.console, *gs, 0);
    uint16_t yaw = 0;
    for (auto _ : st) {
        yaw = static_cast<uint16_t>(yaw + 97);
        rig.sound->updateListener(rig.console, SoundWrapper::Vec3{0, 0, 0}, SoundWrapper::Vec3{}, yaw, 0);
        rig.sound->syncGamestateSoundPositions(rig.console, *gs, 0);
    }
}
BENCHMARK(BM_UpdateListenerAndSync);

void startLive(Rig& rig, int count) {
    SoundWrapper& w = *rig.sound->soundWrapper();
    for (int i = 0; i < count; ++i)
        w.play(0, SoundWrapper::Vec3{10.0f * i, 0, -100}, SoundWrapper::Vec3{});
}

// onFrame with 64 live channels: the reap scan, nothing to start.
void BM_OnFrame_64Live(benchmark::State& st) {
    Rig rig;
    startLive(rig, 64);
    for (auto _ : st) rig.sound->onFrame(rig.console);
    if (rig.sound->soundWrapper()->channelCount() != 64) st.SkipWithError("channels were lost");
}
BENCHMARK(BM_OnFrame_64Live);

// onFrame with 64 live channels after a setting changed: every sound and
// channel takes the settings again.
void BM_OnFrame_64Live_SettingsChanged(benchmark::State& st) {
    Rig rig;
    startLive(rig, 64);
    bool half = false;
    for (auto _ : st) {
        st.PauseTiming();
        half = !half;
        rig.console.variables.set("s_volume", half ? 0.5 : 1.0);
        st.ResumeTiming();
        rig.sound->onFrame(rig.console);
    }
}
BENCHMARK(BM_OnFrame_64Live_SettingsChanged);

}  // namespace
