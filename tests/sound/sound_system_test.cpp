// The game sound system on a pulled engine: crafted game states, the console
// variables and commands, and what the listener hears.
#include <miniaudio.h>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <utility>

#include "core/Console.h"
#include "core/ConsoleStd.h"
#include "sound/ZKSoundSystem.h"
#include "tests/sound/SoundTestSupport.h"
#include "tests/support/GameFixtures.h"

namespace {

using zk::GameState;
using zk::ZKSoundSystem;
using zk::soundtest::Levels;
using zk::soundtest::pullLevels;
using V = SoundWrapper::Vec3;

// Frames in a tenth of a second of the pulled engine. Pulling 6 * kTenthSecond outlasts the 0.5 s
// test tones.
constexpr uint64_t kTenthSecond = SoundWrapper::pulledSampleRate / 10;

class SoundSystem : public ::testing::Test {
protected:
    // The fixture's dir is already the working directory here, so the sounds land in its sounds/.
    // Slot 0 is the viewed player "me" at the origin, and slot 1 is "other", 500 units along x.
    // startLines is taken after start-up, so printed() leaves out the start-up message.
    void SetUp() override {
        zk::soundtest::writeTestSoundSet();
        ConsoleStd::addCommands(console);
        sound = std::make_unique<ZKSoundSystem>(console, SoundWrapper::Output::pulled);
        ASSERT_TRUE(sound->isActive());
        wrapper = sound->soundWrapper();
        state = zk::testgame::new_state();
        state->game_seq = 100;
        zk::testgame::put_player(*state, 0, 0, 0, 0, "me");
        zk::testgame::put_player(*state, 1, 500, 0, 0, "other");
        startLines = console.line_count();
    }
    // Destroys the sound system before the state, console and temporary directory it works with.
    void TearDown() override { sound.reset(); }

    // Makes slot i an effect.
    zk::gamelogic::EffectEntity& effect(int i, uint32_t code, uint32_t subject, uint32_t created, V pos = {},
                                        V vel = {}) {
        // Clears the slot's effect first so nothing from an earlier use remains. The effect
        // expires 1000 after its creation time.
        auto& e = state->ents[i].effect;
        e = {};
        e.type = zk::EntityType::effect;
        e.code = code;
        e.subject = subject;
        e.create_time = created;
        e.expire_time = created + 1000;
        e.pos[0] = pos.x, e.pos[1] = pos.y, e.pos[2] = pos.z;
        e.vel[0] = vel.x, e.vel[1] = vel.y, e.vel[2] = vel.z;
        return e;
    }
    // The true flag runs the line as a press; the playsound test shows that without it nothing is
    // queued.
    void run(const std::string& line) { console.execute(line, true); }
    // Lines printed since start-up, oldest first.
    std::vector<std::string> printed() {
        std::vector<std::string> out;
        for (size_t i = console.line_count() - startLines; i-- > 0;)
            out.push_back(console.get_line(static_cast<uint32_t>(i)));
        return out;
    }

    zk::soundtest::TempWorkDir dir;
    Console console{256};
    std::unique_ptr<ZKSoundSystem> sound;
    SoundWrapper* wrapper = nullptr;
    std::unique_ptr<GameState> state;
    size_t startLines = 0;
};

void expectVec(const ma_vec3f& got, float x, float y, float z) {
    EXPECT_FLOAT_EQ(got.x, x);
    EXPECT_FLOAT_EQ(got.y, y);
    EXPECT_FLOAT_EQ(got.z, z);
}

// Every variable's value, as text, right after start-up.
TEST_F(SoundSystem, VariablesTheirDefaultsAndBounds) {
    const std::pair<const char*, const char*> defaults[] = {
        {"s_chatbeeps", "1"},       {"s_distancefactor", "200"}, {"s_dopplerfactor", "1"},
        {"s_hitbeeps", "1"},        {"s_localcentered3d", "1"},  {"s_maxdistance", "1e+09"},
        {"s_mindistance", "200"},   {"s_rollofffactor", "0.25"}, {"s_volume", "1"},
        {"s_enabled", "1"},
    };
    for (auto [name, value] : defaults) EXPECT_EQ(console.variables.get(name), value) << name;

    // Started before the changes, so the checks below see an existing channel being updated.
    const uint64_t id = wrapper->play(0, {}, {});
    // Values beyond the bounds are stored as the nearest bound: volume 2 as 1, and mindistance -5
    // and rolloff -1 as 0. s_distancefactor becomes 100.
    run("s_volume 2; s_mindistance -5; s_rollofffactor -1; s_distancefactor 100");
    EXPECT_EQ(console.variables.get("s_volume"), "1");
    EXPECT_EQ(console.variables.get("s_mindistance"), "0");
    EXPECT_EQ(console.variables.get("s_rollofffactor"), "0");
    run("s_volume 0.5; s_mindistance 400");
    // Nothing reaches the engine before the frame.
    EXPECT_FLOAT_EQ(ma_sound_get_volume(wrapper->channelHandle(id)), 1.0f);
    // Still the start-up minimum: 200 game units over the distance factor 200 gives 1.
    EXPECT_FLOAT_EQ(ma_sound_get_min_distance(wrapper->channelHandle(id)), 1.0f);
    sound->onFrame(console);
    EXPECT_FLOAT_EQ(ma_sound_get_volume(wrapper->channelHandle(id)), 0.5f);
    // After the frame, 400 over the new distance factor 100 gives 4.
    EXPECT_FLOAT_EQ(ma_sound_get_min_distance(wrapper->channelHandle(id)), 4.0f);
    EXPECT_FLOAT_EQ(ma_sound_get_rolloff(wrapper->channelHandle(id)), 0.0f);
}

TEST_F(SoundSystem, PlaysoundArguments) {
    // Requests from playsound take the listener position and velocity set here.
    sound->updateListener(console, V{10, 20, 30}, V{1, 0, 0}, 0, 0);
    struct Case {
        const char* line;
        int queued;  // index queued, or -1
        std::vector<std::string> out;
    };
    // Indices 0 to 22 are queued. Anything else prints an error, including junk after a number and
    // a number too large for an integer. Two arguments are refused without a word, and no argument
    // prints the usage.
    const Case cases[] = {
        {"playsound 22", 22, {}},
        {"playsound 0", 0, {}},
        {"playsound 23", -1, {"Invalid sound index \"23\""}},
        {"playsound -1", -1, {"Invalid sound index \"-1\""}},
        {"playsound abc", -1, {"Invalid sound index \"abc\""}},
        {"playsound 3x", -1, {"Invalid sound index \"3x\""}},
        {"playsound 99999999999999999999", -1, {"Invalid sound index \"99999999999999999999\""}},
        {"playsound 1 2", -1, {}},
        {"playsound",
         -1,
         {"Usage: playsound [index].", "Plays an in-game sound.Index: integer between 0 and S_MAX-1."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Reset for each case so printed() shows only that case's lines.
        startLines = console.line_count();
        run(c.line);
        EXPECT_EQ(printed(), c.out);
        if (c.queued < 0) {
            EXPECT_TRUE(sound->pendingRequests().empty());
            continue;
        }
        ASSERT_EQ(sound->pendingRequests().size(), 1u);
        const auto& r = sound->pendingRequests().front();
        EXPECT_EQ(r.code, static_cast<uint32_t>(c.queued));
        EXPECT_EQ(r.position.x, 10.0f);
        EXPECT_EQ(r.position.z, 30.0f);
        EXPECT_EQ(r.velocity.x, 1.0f);
        // The frame starts the queued sound and empties the queue, so each case starts with none.
        sound->onFrame(console);
        EXPECT_TRUE(sound->pendingRequests().empty());
    }
    // Only a press plays.
    console.execute("playsound 4", false);
    EXPECT_TRUE(sound->pendingRequests().empty());
}

TEST_F(SoundSystem, PlaysoundoffsetPlacesAlongTheListenerBasis) {
    // Before any view the listener faces +z: right is -x.
    run("playsoundoffset 3 10 0 0");
    ASSERT_EQ(sound->pendingRequests().size(), 1u);
    EXPECT_FLOAT_EQ(sound->pendingRequests().back().position.x, -10.0f);
    EXPECT_FLOAT_EQ(sound->pendingRequests().back().position.z, 0.0f);

    // At yaw 0 and pitch 0, forward is -z and right is +x. So 0 0 100 lands at z 30 - 100 = -70,
    // and 5 -6 0.5 lands at (10+5, 20-6, 30-0.5) = (15, 14, 29.5).
    sound->updateListener(console, V{10, 20, 30}, V{}, 0, 0);
    startLines = console.line_count();
    run("playsoundoffset 3 0 0 100");
    ASSERT_EQ(sound->pendingRequests().size(), 2u);
    const auto& r = sound->pendingRequests().back();
    EXPECT_EQ(r.code, 3u);
    EXPECT_FLOAT_EQ(r.position.x, 10.0f);
    EXPECT_FLOAT_EQ(r.position.y, 20.0f);
    EXPECT_FLOAT_EQ(r.position.z, -70.0f);
    run("playsoundoffset 4 5 -6 0.5");
    EXPECT_FLOAT_EQ(sound->pendingRequests().back().position.x, 15.0f);
    EXPECT_FLOAT_EQ(sound->pendingRequests().back().position.y, 14.0f);
    EXPECT_FLOAT_EQ(sound->pendingRequests().back().position.z, 29.5f);
    EXPECT_EQ(printed(), (std::vector<std::string>{"Playing sound 3 at listener offset 0 0 100",
                                                   "Playing sound 4 at listener offset 5 -6 0.5"}));

    struct Case {
        const char* line;
        std::vector<std::string> out;
    };
    // A bad index, a word, NaN, or a value beyond float range such as 1e99 refuses the whole
    // command. Only three arguments print the usage.
    const Case refused[] = {
        {"playsoundoffset 23 0 0 0", {"Invalid sound index \"23\""}},
        {"playsoundoffset x 0 0 0", {"Invalid sound index \"x\""}},
        {"playsoundoffset 3 0 up 0", {"Invalid sound offset \"up\""}},
        {"playsoundoffset 3 nan 0 0", {"Invalid sound offset \"nan\""}},
        {"playsoundoffset 3 0 0 1e99", {"Invalid sound offset \"1e99\""}},
        {"playsoundoffset 3 0 0",
         {"Usage: playsoundoffset [index] [right] [up] [forward].",
          "Plays an in-game sound at a listener-relative offset.",
          "Offsets are in game units along the current right/up/forward listener basis."}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.line);
        startLines = console.line_count();
        run(c.line);
        EXPECT_EQ(printed(), c.out);
        // The three accepted requests above remain, and nothing is added.
        EXPECT_EQ(sound->pendingRequests().size(), 3u);
    }
}

TEST_F(SoundSystem, QueuedSoundsStartAtTheNextFrame) {
    // Engine coordinates are game coordinates divided by s_distancefactor (200) with x and z
    // negated, so the sound at (400, 0, -200) becomes (-2, 0, 1).
    sound->updateListener(console, V{200, 0, 0}, V{}, 0, 0);
    sound->playAtListener(0x116);
    sound->playAtPosition(5, V{400, 0, -200}, V{});
    // Requests wait in the queue; no channel exists until onFrame.
    EXPECT_EQ(wrapper->channelCount(), 0u);
    sound->onFrame(console);
    ASSERT_EQ(wrapper->channelCount(), 2u);
    // The chat beep is heard at the listener, the other in the world.
    EXPECT_EQ(ma_sound_get_positioning(wrapper->channelHandle(0)), ma_positioning_relative);
    expectVec(ma_sound_get_position(wrapper->channelHandle(1)), -2.0f, 0.0f, 1.0f);

    // With centring off, a sound at the listener plays without spatialisation.
    run("s_localcentered3d 0");
    sound->playAtListener(0x116);
    sound->onFrame(console);
    EXPECT_FALSE(ma_sound_is_spatialization_enabled(wrapper->channelHandle(2)));

    // Finished channels go at the end of a frame.
    pullLevels(*wrapper, 6 * kTenthSecond);
    sound->onFrame(console);
    EXPECT_EQ(wrapper->channelCount(), 0u);
}

TEST_F(SoundSystem, SwitchedOffItIsSilentSwitchedOnItSoundsAgain) {
    // Runs one frame, then pulls a tenth of a second, and returns the channel count and the summed
    // loudness of both ears.
    auto channelsAndLevel = [&] {
        sound->onFrame(console);
        return std::make_pair(wrapper->channelCount(), pullLevels(*wrapper, kTenthSecond).total());
    };
    run("playsound 0");
    // Effect code 12 from player 1, 100 units along x. Together with the playsound request it
    // makes two channels.
    effect(20, 12, 1, 4000, {100, 0, 0});
    sound->playGamestateSounds(console, *state, 0);
    auto [playing, level] = channelsAndLevel();
    EXPECT_EQ(playing, 2u);
    EXPECT_GT(level, 0.05);

    // The menu's entry cycles the variable: what plays stops at the next frame.
    run("cycle s_enabled");
    EXPECT_EQ(console.variables.get("s_enabled"), "0");
    std::tie(playing, level) = channelsAndLevel();
    EXPECT_EQ(playing, 0u);
    EXPECT_LT(level, 1e-6);

    // Nothing new starts while off: commands, queued sounds, effects, hit beeps.
    run("playsound 3");
    sound->playAtListener(0x116);
    // A new effect, and damage dealt in a new state (game_seq 101): each would sound if sound were
    // on.
    effect(21, 0x309, 0, 4100);
    state->ents[0].player.damage_dealt = 30;
    state->game_seq = 101;
    sound->playGamestateSounds(console, *state, 0);
    std::tie(playing, level) = channelsAndLevel();
    EXPECT_EQ(playing, 0u);
    EXPECT_LT(level, 1e-6);
    // The request made while off was not kept for later.
    EXPECT_TRUE(sound->pendingRequests().empty());

    // On again: what happened meanwhile stays unheard, what comes now sounds.
    run("cycle s_enabled");
    // State 101 again: its effect and hit beep were passed over while sound was off and do not
    // sound now.
    sound->playGamestateSounds(console, *state, 0);
    std::tie(playing, level) = channelsAndLevel();
    EXPECT_EQ(playing, 0u);
    run("playsound 3");
    effect(22, 12, 1, 4200, {-100, 0, 0});
    state->game_seq = 102;
    sound->playGamestateSounds(console, *state, 0);
    std::tie(playing, level) = channelsAndLevel();
    // damage_dealt is still 30 and game_seq is new, so the hit beep sounds as well.
    EXPECT_EQ(playing, 3u);  // the command's sound, the new effect, the hit beep
    EXPECT_GT(level, 0.05);
}

TEST_F(SoundSystem, EachEffectSoundsOnce) {
    // The same effect across ten states gives one channel. As the cases below show, only a new
    // creation time or a new code in the slot counts as a new effect.
    effect(20, 12, 1, 4000, {100, 0, 0});
    for (int n = 0; n < 10; ++n) {
        state->game_seq = 100 + n;
        sound->playGamestateSounds(console, *state, 0);
    }
    EXPECT_EQ(wrapper->channelCount(), 1u);

    // The slot reused by a new effect: new creation time, or a new code.
    effect(20, 12, 1, 4100, {100, 0, 0});
    sound->playGamestateSounds(console, *state, 0);
    EXPECT_EQ(wrapper->channelCount(), 2u);
    effect(20, 13, 1, 4100, {100, 0, 0});
    sound->playGamestateSounds(console, *state, 0);
    // Called twice: the second call finds nothing new.
    sound->playGamestateSounds(console, *state, 0);
    EXPECT_EQ(wrapper->channelCount(), 3u);

    // A slot that held something else in between forgets its effect.
    state->ents[20].type = zk::EntityType::rocket;
    sound->playGamestateSounds(console, *state, 0);
    effect(20, 13, 1, 4100, {100, 0, 0});
    sound->playGamestateSounds(console, *state, 0);
    EXPECT_EQ(wrapper->channelCount(), 4u);

    // Effect 0, the rocket explosion, sounds line 0 at the effect.
    effect(30, 0, 40, 4200, {0, 0, -400});
    sound->playGamestateSounds(console, *state, 0);
    ASSERT_EQ(wrapper->channelCount(), 5u);
    // (0, 0, -400) over 200 with z negated gives (0, 0, 2).
    expectVec(ma_sound_get_position(wrapper->channelHandle(4)), 0.0f, 0.0f, 2.0f);
}

TEST_F(SoundSystem, HitBeepOncePerState) {
    // The listener is at (100, 0, 0), which is (-0.5, 0, 0) in engine space; the beep is
    // spatialised at the listener's position.
    sound->updateListener(console, V{100, 0, 0}, V{}, 0, 0);
    state->ents[0].player.damage_dealt = 30;
    sound->playGamestateSounds(console, *state, 0);
    // A second call with the same game_seq adds no beep.
    sound->playGamestateSounds(console, *state, 0);
    ASSERT_EQ(wrapper->channelCount(), 1u);
    EXPECT_TRUE(ma_sound_is_spatialization_enabled(wrapper->channelHandle(0)));
    expectVec(ma_sound_get_position(wrapper->channelHandle(0)), -0.5f, 0.0f, 0.0f);

    state->game_seq = 101;
    sound->playGamestateSounds(console, *state, 0);
    EXPECT_EQ(wrapper->channelCount(), 2u);

    // Another viewed player's damage, no damage, or beeps off: silence.
    state->game_seq = 102;
    // Viewing player 1, whose own damage_dealt is 0, so player 0's damage is not beeped.
    sound->playGamestateSounds(console, *state, 1);
    state->game_seq = 103;
    state->ents[0].player.damage_dealt = 0;
    sound->playGamestateSounds(console, *state, 0);
    run("s_hitbeeps 0");
    state->game_seq = 104;
    state->ents[0].player.damage_dealt = 5;
    sound->playGamestateSounds(console, *state, 0);
    // None of the last three states beeped.
    EXPECT_EQ(wrapper->channelCount(), 2u);
}

TEST_F(SoundSystem, OwnSoundsAtTheListenerOthersFollowTheirPlayer) {
    const uint32_t jump = 0x309;
    // Codes 0x309 and 0x110 from subject 0, the viewed player, play relative to the listener. The
    // other player's jump plays at his position, 500 over 200 negated, which is -2.5.
    effect(10, jump, 0, 4000, {0, 0, 0});     // my jump
    effect(11, jump, 1, 4000, {500, 0, 0});   // the other player's jump
    effect(12, 0x110, 0, 4000, {0, 0, 0});    // my teleport arrival
    effect(13, 0x00B, 1, 4000, {500, 0, 0});  // the other's pain: stays where it was made
    sound->playGamestateSounds(console, *state, 0);
    ASSERT_EQ(wrapper->channelCount(), 4u);
    ma_sound* mine = wrapper->channelHandle(0);
    ma_sound* theirs = wrapper->channelHandle(1);
    EXPECT_EQ(ma_sound_get_positioning(mine), ma_positioning_relative);
    EXPECT_EQ(ma_sound_get_positioning(wrapper->channelHandle(2)), ma_positioning_relative);
    EXPECT_EQ(ma_sound_get_positioning(theirs), ma_positioning_absolute);
    expectVec(ma_sound_get_position(theirs), -2.5f, 0.0f, 0.0f);

    // The other player runs on: the jump follows, the pain does not.
    auto& other = state->ents[1].player;
    // The other player moves to (700, 0, 100) with velocity 200 along x.
    other.pos[0] = 700, other.pos[2] = 100;
    other.vel[0] = 200;
    sound->updateListener(console, V{0, 50, 0}, V{}, 0, 0);
    sound->syncGamestateSoundPositions(console, *state, 0);
    // The jump follows to (-700, 0, -100) / 200 = (-3.5, 0, -0.5), and its velocity becomes -1 in
    // x. The pain in channel 3 keeps -2.5, and my relative jump stays at 0 although the listener
    // moved.
    expectVec(ma_sound_get_position(theirs), -3.5f, 0.0f, -0.5f);
    expectVec(ma_sound_get_velocity(theirs), -1.0f, 0.0f, 0.0f);
    expectVec(ma_sound_get_position(wrapper->channelHandle(3)), -2.5f, 0.0f, 0.0f);
    expectVec(ma_sound_get_position(mine), 0.0f, 0.0f, 0.0f);

    // A sound that has played out is not moved; a replaced effect loses its sound.
    pullLevels(*wrapper, 6 * kTenthSecond);
    other.pos[0] = 900;
    sound->syncGamestateSoundPositions(console, *state, 0);
    expectVec(ma_sound_get_position(theirs), -3.5f, 0.0f, -0.5f);

    // Without centring, my own sounds play unspatialised.
    run("s_localcentered3d 0");
    effect(14, jump, 0, 4500, {0, 0, 0});
    sound->playGamestateSounds(console, *state, 0);
    // The new own jump is channel 4.
    EXPECT_FALSE(ma_sound_is_spatialization_enabled(wrapper->channelHandle(4)));
}

TEST_F(SoundSystem, SoundsNotCentredFollowTheListenerWhenTheyArePlayers) {
    // Subject 0 is viewed but the sound started as another player's (viewed
    // was 1): with centring on it is now moved to the listener.
    effect(10, 0x309, 0, 4000, {0, 0, 0});
    // Viewed is 1 here, so subject 0 counts as another player and the sound is absolute.
    sound->playGamestateSounds(console, *state, 1);
    ma_sound* ch = wrapper->channelHandle(0);
    EXPECT_EQ(ma_sound_get_positioning(ch), ma_positioning_absolute);
    sound->updateListener(console, V{400, 0, 0}, V{}, 0, 0);
    sound->syncGamestateSoundPositions(console, *state, 0);
    // Now viewing subject 0 with centring on, the sync moves the sound to the listener: 400 over
    // 200 negated gives -2.
    expectVec(ma_sound_get_position(ch), -2.0f, 0.0f, 0.0f);
}

TEST_F(SoundSystem, DamagedStatesNeitherThrowNorReadOutsideTheSlots) {
    testing::internal::CaptureStderr();
    // The warnings show the index taken from the code's low byte: 0xFF gives 255 and 0x2FE gives
    // 254, both past the 23 loaded sounds.
    effect(10, 0xFF, 1, 4000);                          // no such sound
    effect(11, 0x2FE, 1, 4000);                         // no such sound either
    effect(12, 0x309, 5000, 4000, {0, 0, -200});        // subject beyond the slots
    effect(13, 0x309, 0xFFFFFFFFu, 4000, {0, 0, -200}); // ... and one that reads as -1
    effect(14, 0x309, 20, 4000, {0, 0, -200});          // subject a slot without a player
    // Ten plays per pass, including a viewed slot of 300, and syncs with viewed -1 and 1000, must
    // neither throw nor read past the slots.
    for (int n = 0; n < 5; ++n) {
        state->game_seq = 100 + n;
        sound->playGamestateSounds(console, *state, 0);
        sound->playGamestateSounds(console, *state, 300);  // viewed beyond the slots
        sound->syncGamestateSoundPositions(console, *state, -1);
        sound->syncGamestateSoundPositions(console, *state, 1000);
    }
    // Each damaged effect warns only once across all the calls, so a refused effect is remembered
    // like a played one.
    const std::string err = testing::internal::GetCapturedStderr();
    // One warning per damaged effect, the other three played at the effect.
    EXPECT_EQ(err, "Sound index 255 is beyond the 23 loaded sounds; not played.\n"
                   "Sound index 254 is beyond the 23 loaded sounds; not played.\n");
    ASSERT_EQ(wrapper->channelCount(), 3u);
    // The three bad subjects fall back to the effect's own position: (0, 0, -200) is (0, 0, 1) in
    // engine space.
    for (uint64_t id = 0; id < 3; ++id) expectVec(ma_sound_get_position(wrapper->channelHandle(id)), 0, 0, 1);
    // The warnings go to stderr only; the console gets nothing.
    EXPECT_EQ(printed(), std::vector<std::string>{});

    // Requests naming no sound are dropped the same way.
    testing::internal::CaptureStderr();
    // 0x40 gives 64 and 0x1FF gives 255, and both are warned. Only 0x116 starts a channel, the
    // fourth.
    sound->playAtPosition(0x40, V{}, V{});
    sound->playAtListener(0x1FF);
    sound->playAtListener(0x116);
    sound->onFrame(console);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sound index 64 is beyond the 23 loaded sounds; not played.\n"
              "Sound index 255 is beyond the 23 loaded sounds; not played.\n");
    EXPECT_EQ(wrapper->channelCount(), 4u);
}

TEST_F(SoundSystem, ListenerFollowsTheViewAngles) {
    struct Case {
        uint16_t yaw, pitch;
        V forward, up;
    };
    // A quarter turn is 16384: yaw 0 faces -z, 16384 faces +x and 32768 faces +z. Pitch 16384
    // looks down, which turns up to -z.
    const Case cases[] = {
        {0, 0, {0, 0, -1}, {0, 1, 0}},
        {16384, 0, {1, 0, 0}, {0, 1, 0}},
        {32768, 0, {0, 0, 1}, {0, 1, 0}},
        {0, 16384, {0, -1, 0}, {0, 0, -1}},  // looking down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        sound->updateListener(console, V{1, 2, 3}, V{4, 5, 6}, c.yaw, c.pitch);
        const V f = sound->getListenerForward(), u = sound->getListenerUp();
        EXPECT_NEAR(f.x, c.forward.x, 1e-3);
        EXPECT_NEAR(f.y, c.forward.y, 1e-3);
        EXPECT_NEAR(f.z, c.forward.z, 1e-3);
        EXPECT_NEAR(u.x, c.up.x, 1e-3);
        EXPECT_NEAR(u.y, c.up.y, 1e-3);
        EXPECT_NEAR(u.z, c.up.z, 1e-3);
        // The engine listener's direction is the negated forward in x and z, matching the flip
        // applied to positions.
        const ma_vec3f d = ma_engine_listener_get_direction(wrapper->engineHandle(), 0);
        EXPECT_NEAR(d.x, -c.forward.x, 1e-3);
        EXPECT_NEAR(d.z, -c.forward.z, 1e-3);
    }
    // The float-array form the scene uses.
    const float eye[3] = {200, 400, 600}, vel[3] = {0, 0, 0};
    sound->updateListener(console, eye, vel, 0, 0);
    // (200, 400, 600) over 200 with x and z negated.
    expectVec(ma_engine_listener_get_position(wrapper->engineHandle(), 0), -1.0f, 2.0f, -3.0f);
}

TEST_F(SoundSystem, WhatThePlayerHears) {
    // For each view direction, a sound to the player's right (in game space)
    // is louder in the right ear, one to the left in the left ear.
    const V eye{300, 0, -100};
    for (uint16_t yaw : {uint16_t(0), uint16_t(16384), uint16_t(32768), uint16_t(49151), uint16_t(8000)}) {
        SCOPED_TRACE(yaw);
        sound->updateListener(console, eye, V{}, yaw, 0);
        // The right vector for this yaw, (cos, 0, sin); at yaw 0 it is +x, as in the
        // playsoundoffset test.
        const double y = yaw * 2.0 * 3.14159265358979 / 65535.0;
        const V right{float(std::cos(y)), 0.0f, float(std::sin(y))};
        for (int side : {1, -1}) {
            // A sound 400 units to one side of the eye, at its height.
            sound->playAtPosition(0, V{eye.x + side * 400 * right.x, 0, eye.z + side * 400 * right.z}, V{});
            sound->onFrame(console);
            const Levels l = pullLevels(*wrapper, kTenthSecond);
            // All channels are closed after each measurement, so the next measurement hears only
            // its own sound.
            for (uint64_t id = 0; id < 1000; ++id)
                if (wrapper->hasChannel(id)) wrapper->closeChannel(id);
            if (side > 0)
                EXPECT_GT(l.right, 4 * l.left);
            else
                EXPECT_GT(l.left, 4 * l.right);
        }
    }
    // Farther is quieter; an own local sound is even in both ears.
    sound->updateListener(console, eye, V{}, 0, 0);
    auto heard = [&](float forward) {
        // Straight ahead of the listener, forward game units away.
        run("playsoundoffset 0 0 0 " + std::to_string(forward));
        sound->onFrame(console);
        const Levels l = pullLevels(*wrapper, kTenthSecond);
        for (uint64_t id = 0; id < 1000; ++id)
            if (wrapper->hasChannel(id)) wrapper->closeChannel(id);
        return l;
    };
    const Levels near = heard(250), far = heard(4000);
    // At 4000 units the level must be under half the level at 250.
    EXPECT_LT(far.total(), 0.5 * near.total());
    // Straight ahead, both ears must agree within 1 %.
    EXPECT_NEAR(near.left, near.right, 0.01 * near.left);

    run("s_localcentered3d 0");
    // An own jump with centring off plays unspatialised, so both ears receive the same signal.
    effect(10, 0x309, 0, 4000);
    sound->playGamestateSounds(console, *state, 0);
    const Levels local = pullLevels(*wrapper, kTenthSecond);
    EXPECT_GT(local.left, 0.05);
    EXPECT_NEAR(local.left, local.right, 1e-6);
}

}  // namespace
