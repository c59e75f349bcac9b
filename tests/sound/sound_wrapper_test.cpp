// The engine wrapper on an engine without a device: frames are pulled by hand,
// so what the channels do is measured, not assumed.
#include <miniaudio.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

#include "sound/SoundWrapper.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

using zk::soundtest::Levels;
using zk::soundtest::pullLevels;
using V = SoundWrapper::Vec3;

// One tenth of a second of frames at the pulled rate. With the 48000 Hz the first test expects,
// that is 4800 frames: long enough to outlast the 20 ms sound 1, but not the 500 ms sound 0.
constexpr uint64_t kTenthSecond = SoundWrapper::pulledSampleRate / 10;

// Each test gets a fresh wrapper over a pulled engine, so channel ids start again at zero and
// every factor and distance is back at its default.
class Wrapper : public ::testing::Test {
protected:
    // The sound files are written before the wrapper is built, because its constructor loads every
    // path and throws if any one fails.
    void SetUp() override {
        zk::soundtest::writeTestSounds();
        wrapper = std::make_unique<SoundWrapper>(zk::soundtest::testSoundPaths(), SoundWrapper::Output::pulled);
    }
    // The wrapper, and with it the engine and its sounds, is released here, before the fixture's
    // members are destroyed, so dir still exists while it shuts down.
    void TearDown() override { wrapper.reset(); }

    // Raw engine handle of a channel, so tests can read back through miniaudio's own getters what
    // the wrapper handed to the engine.
    ma_sound* ch(uint64_t id) { return wrapper->channelHandle(id); }

    // Declared before wrapper, so it is also destroyed after it.
    zk::soundtest::TempWorkDir dir;
    std::unique_ptr<SoundWrapper> wrapper;
};

// EXPECT_FLOAT_EQ allows a few units in the last place, so converted values such as 10/200 match
// without a hand-picked epsilon.
void expectVec(const ma_vec3f& got, float x, float y, float z) {
    EXPECT_FLOAT_EQ(got.x, x);
    EXPECT_FLOAT_EQ(got.y, y);
    EXPECT_FLOAT_EQ(got.z, z);
}

// 23 sounds means valid identifiers run from 0 to 22; later tests use 23 and 100 as out of range.
TEST_F(Wrapper, PulledEngineHasTwoChannelsAt48k) {
    EXPECT_EQ(wrapper->soundCount(), 23u);
    EXPECT_EQ(wrapper->engineChannels(), 2u);
    EXPECT_EQ(wrapper->engineSampleRate(), 48000u);
}

TEST_F(Wrapper, ChannelIdsStartAtZeroAndAreNeverReused) {
    // A refused start takes no id.
    try {
        // Handlers are tried in order, so the SoundWrapper::Exception one catches an engine error
        // before the plain runtime_error one, which is the kind a bad identifier has to raise.
        wrapper->play(23, {}, {});
        FAIL() << "no exception";
    } catch (const SoundWrapper::Exception&) {
        FAIL() << "a bad identifier is not an engine error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SoundWrapper::play: invalid sound identifier.");
    }
    EXPECT_EQ(wrapper->channelCount(), 0u);

    // Ids are handed out in call order across all three kinds of start: 0, 1, 2. Closing 1 does
    // not free it, so the next start gets 3.
    EXPECT_EQ(wrapper->playLocal(0), 0u);
    EXPECT_EQ(wrapper->play(0, {}, {}), 1u);
    EXPECT_EQ(wrapper->playListenerLocked(0), 2u);
    wrapper->closeChannel(1);
    EXPECT_FALSE(wrapper->hasChannel(1));
    EXPECT_EQ(wrapper->playLocal(1), 3u);
    // One second covers both the 500 ms sound 0 and the 20 ms sound 1, so every channel has
    // finished.
    pullLevels(*wrapper, SoundWrapper::pulledSampleRate);  // everything plays out
    wrapper->reapChannels();
    EXPECT_EQ(wrapper->channelCount(), 0u);
    // Reaping emptied the table, but the counter keeps going, so the next id is 4.
    EXPECT_EQ(wrapper->play(2, {}, {}), 4u);
}

TEST_F(Wrapper, BadSoundIdentifiersNameTheCall) {
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the exception
    // and checks its type.
    EXPECT_THROW(
        {
            try {
                wrapper->playLocal(100);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "SoundWrapper::playLocal: invalid sound identifier.");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(
        {
            try {
                wrapper->playListenerLocked(23);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "SoundWrapper::playListenerLocked: invalid sound identifier.");
                throw;
            }
        },
        std::runtime_error);
    // 22 is the highest valid identifier. It plays and gets id 0, since neither refused call took
    // one.
    EXPECT_EQ(wrapper->playLocal(22), 0u);
}

TEST_F(Wrapper, UnknownChannelIds) {
    // The first channel of a fresh wrapper is 0, so id + 1 is 1, the number the expected messages
    // end with.
    const uint64_t id = wrapper->play(0, {}, {});
    // isPlaying answers false for an unknown id instead of throwing.
    EXPECT_FALSE(wrapper->isPlaying(id + 1));
    struct Case {
        const char* where;
        std::function<void()> call;
    };
    // Both calls share one error shape: result -2, where set to the call's name, and what() built
    // as "Sound error: " + where + ": " + message.
    const Case cases[] = {
        {"setAttributes", [&] { wrapper->setAttributes(id + 1, {}, {}); }},
        {"closeChannel", [&] { wrapper->closeChannel(id + 1); }},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.where << " did not throw";
        } catch (const SoundWrapper::Exception& e) {
            EXPECT_EQ(e.result, -2);
            EXPECT_EQ(e.where, c.where);
            const std::string message =
                std::string("SoundWrapper::") + c.where + " called with unrecognized sound channel: 1\n";
            EXPECT_EQ(e.message, message);
            EXPECT_EQ(std::string(e.what()), std::string("Sound error: ") + c.where + ": " + message);
        }
    }
    // The failed calls left the real channel untouched.
    EXPECT_TRUE(wrapper->isPlaying(id));
}

TEST_F(Wrapper, LoadFailureNamesTheCallAndLeavesNothing) {
    auto paths = zk::soundtest::testSoundPaths();
    // Pointing sound 5 at a directory makes the sixth load fail after five have succeeded. No
    // wrapper object results, so no destructor runs for the five already loaded.
    paths[5] = "sounds/";
    try {
        SoundWrapper broken(paths, SoundWrapper::Output::pulled);
        FAIL() << "loaded a directory";
    } catch (const SoundWrapper::Exception& e) {
        EXPECT_EQ(e.where, "ma_sound_init_from_file");
        EXPECT_NE(e.result, 0);
        EXPECT_FALSE(e.message.empty());
        EXPECT_EQ(std::string(e.what()), "Sound error: ma_sound_init_from_file: " + e.message);
    }
    // The leak checker of the test build sees anything left behind.
}

TEST_F(Wrapper, PositionsVelocitiesAndDistancesReachTheEngineConverted) {
    struct Case {
        double distanceFactor;
        V position, velocity;
        ma_vec3f enginePosition, engineVelocity;
        float minDistance, maxDistance;
    };
    // Game coordinates are divided by the distance factor, then x and z are negated. For factor
    // 200, position (10,20,30) becomes (-0.05,0.1,-0.15), and velocity (200,-400,600) becomes
    // (-1,-2,-3). The stored distances of 200 and 1e9 game units become 1 and 5e6. A factor of 0
    // or -5 acts as 1: nothing is scaled, and only x and z flip.
    const Case cases[] = {
        {200.0, {10, 20, 30}, {200, -400, 600}, {-0.05f, 0.1f, -0.15f}, {-1, -2, -3}, 1.0f, 5000000.0f},
        {100.0, {10, 20, 30}, {0, 0, 0}, {-0.1f, 0.2f, -0.3f}, {0, 0, 0}, 2.0f, 10000000.0f},
        {0.0, {10, 20, 30}, {1, 2, 3}, {-10, 20, -30}, {-1, 2, -3}, 200.0f, 1e9f},
        {-5.0, {10, 20, 30}, {1, 2, 3}, {-10, 20, -30}, {-1, 2, -3}, 200.0f, 1e9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distanceFactor);
        // Doppler 1 and rolloff 0.25 match the defaults the status test prints, so only the
        // distance factor varies between cases.
        wrapper->setFactors(1.0, c.distanceFactor, 0.25);
        const uint64_t id = wrapper->play(0, c.position, c.velocity);
        expectVec(ma_sound_get_position(ch(id)), c.enginePosition.x, c.enginePosition.y, c.enginePosition.z);
        expectVec(ma_sound_get_velocity(ch(id)), c.engineVelocity.x, c.engineVelocity.y, c.engineVelocity.z);
        EXPECT_FLOAT_EQ(ma_sound_get_min_distance(ch(id)), c.minDistance);
        EXPECT_FLOAT_EQ(ma_sound_get_max_distance(ch(id)), c.maxDistance);
        // Moving a channel converts the same way.
        wrapper->setAttributes(id, c.position, c.velocity);
        expectVec(ma_sound_get_position(ch(id)), c.enginePosition.x, c.enginePosition.y, c.enginePosition.z);
    }
}

TEST_F(Wrapper, ListenerAndFactorsReachTheEngineConverted) {
    ma_engine* e = wrapper->engineHandle();
    // The engine's default listener before anything is set.
    expectVec(ma_engine_listener_get_direction(e, 0), 0, 0, 1);
    expectVec(ma_engine_listener_get_world_up(e, 0), 0, 1, 0);

    // Game position (400,200,-600)/200 gives (2,1,-3), and negating x and z gives (-2,1,3).
    // Directions are only flipped, not scaled: forward (0,0,-1) becomes (0,0,1), and up
    // (0.6,0.8,0) becomes (-0.6,0.8,0).
    wrapper->setListener({400, 200, -600}, {20, 0, 40}, {0, 0, -1}, {0.6f, 0.8f, 0});
    expectVec(ma_engine_listener_get_position(e, 0), -2.0f, 1.0f, 3.0f);
    expectVec(ma_engine_listener_get_velocity(e, 0), -0.1f, 0.0f, -0.2f);
    expectVec(ma_engine_listener_get_direction(e, 0), 0, 0, 1);
    expectVec(ma_engine_listener_get_world_up(e, 0), -0.6f, 0.8f, 0);

    // A new distance factor re-scales the stored listener; Doppler is quartered.
    wrapper->setFactors(2.0, 400.0, 0.5);
    // The same stored game position, now divided by 400 instead of 200.
    expectVec(ma_engine_listener_get_position(e, 0), -1.0f, 0.5f, 1.5f);
    const uint64_t id = wrapper->play(3, {}, {});
    // Doppler 2 becomes 0.5 on the channel, while rolloff 0.5 is passed through unchanged. The
    // 360-frame gain smoothing is 7.5 ms at 48 kHz.
    EXPECT_FLOAT_EQ(ma_sound_get_doppler_factor(ch(id)), 0.5f);
    EXPECT_FLOAT_EQ(ma_sound_get_rolloff(ch(id)), 0.5f);
    EXPECT_EQ(ma_sound_get_attenuation_model(ch(id)), ma_attenuation_model_inverse);
    EXPECT_EQ(ch(id)->engineNode.spatializer.minSpatializationChannelGain, 0.0f);
    EXPECT_EQ(e->gainSmoothTimeInFrames, 360u);
}

TEST_F(Wrapper, ListenerLockedChannelsStayAtTheListenerOrigin) {
    // The listener sits 1000 game units along x, 5 engine units at the default factor.
    wrapper->setListener({1000, 0, 0}, {}, {0, 0, -1}, {0, 1, 0});
    const uint64_t id = wrapper->playListenerLocked(0);
    // Checked again after each call that re-applies settings to live channels, since none of them
    // moves a locked channel.
    auto expectLocked = [&] {
        EXPECT_EQ(ma_sound_get_positioning(ch(id)), ma_positioning_relative);
        EXPECT_TRUE(ma_sound_is_spatialization_enabled(ch(id)));
        expectVec(ma_sound_get_position(ch(id)), 0, 0, 0);
        expectVec(ma_sound_get_velocity(ch(id)), 0, 0, 0);
        EXPECT_EQ(ma_sound_get_doppler_factor(ch(id)), 0.0f);
    };
    expectLocked();
    wrapper->setAttributes(id, {5000, 70, 9}, {100, 100, 100});
    expectLocked();
    wrapper->setDistances(50, 5000);
    wrapper->setFactors(3, 10, 1);
    expectLocked();
    // Heard in front, evenly in both ears, although the listener moved far away.
    const Levels l = pullLevels(*wrapper, kTenthSecond);
    // Left within 1% of right means the sound is not panned.
    EXPECT_GT(l.left, 0.05);
    EXPECT_NEAR(l.left, l.right, 0.01 * l.left);
}

TEST_F(Wrapper, FinishedChannelsAreReaped) {
    // An empty table reaps without error.
    wrapper->reapChannels();  // nothing to do
    const uint64_t shortOne = wrapper->play(1, {}, {});  // 20 ms
    const uint64_t longOne = wrapper->playLocal(0);      // 500 ms
    EXPECT_TRUE(wrapper->isPlaying(shortOne));
    wrapper->reapChannels();
    EXPECT_EQ(wrapper->channelCount(), 2u);

    // After 100 ms the 20 ms sound has ended, but the 500 ms one has not.
    pullLevels(*wrapper, kTenthSecond);
    EXPECT_FALSE(wrapper->isPlaying(shortOne));
    EXPECT_TRUE(wrapper->isPlaying(longOne));
    // Until the reap the finished channel still takes attributes.
    wrapper->setAttributes(shortOne, {1, 2, 3}, {});
    wrapper->reapChannels();
    EXPECT_FALSE(wrapper->hasChannel(shortOne));
    EXPECT_TRUE(wrapper->hasChannel(longOne));
    // shortOne is id 0, as the expected message shows.
    try {
        wrapper->setAttributes(shortOne, {}, {});
        FAIL() << "a reaped channel took attributes";
    } catch (const SoundWrapper::Exception& e) {
        EXPECT_EQ(e.message, "SoundWrapper::setAttributes called with unrecognized sound channel: 0\n");
    }
    // 100 ms plus 500 ms now exceeds the long sound's 500 ms.
    pullLevels(*wrapper, 5 * kTenthSecond);
    wrapper->reapChannels();
    EXPECT_EQ(wrapper->channelCount(), 0u);
}

TEST_F(Wrapper, SettingsAreAppliedAgainToLiveChannels) {
    const uint64_t local = wrapper->playLocal(0);
    // At distance factor 100 this becomes engine position (-2,0,0).
    const uint64_t spatial = wrapper->play(0, {200, 0, 0}, {});
    const uint64_t locked = wrapper->playListenerLocked(0);

    wrapper->setVolume(0.25);
    for (uint64_t id : {local, spatial, locked}) EXPECT_FLOAT_EQ(ma_sound_get_volume(ch(id)), 0.25f);

    // 400 and 4000 game units over factor 100 give 4 and 40. Both calls re-apply to all three
    // channels, including the local and locked ones.
    wrapper->setDistances(400, 4000);
    wrapper->setFactors(1, 100, 0.25);
    for (uint64_t id : {local, spatial, locked}) {
        EXPECT_FLOAT_EQ(ma_sound_get_min_distance(ch(id)), 4.0f);
        EXPECT_FLOAT_EQ(ma_sound_get_max_distance(ch(id)), 40.0f);
    }
    EXPECT_FALSE(ma_sound_is_spatialization_enabled(ch(local)));
    EXPECT_TRUE(ma_sound_is_spatialization_enabled(ch(spatial)));
    expectVec(ma_sound_get_position(ch(spatial)), -2.0f, 0, 0);  // re-scaled from the stored game position
    expectVec(ma_sound_get_position(ch(locked)), 0, 0, 0);

    // The volume is heard: a quarter of the level of a full-volume sound.
    wrapper->closeChannel(spatial);
    wrapper->closeChannel(locked);
    const Levels quiet = pullLevels(*wrapper, kTenthSecond);
    wrapper->setVolume(1.0);
    pullLevels(*wrapper, 480);  // past the smoothing
    const Levels loud = pullLevels(*wrapper, kTenthSecond);
    // The level scales linearly with volume: 0.25 against 1.0.
    EXPECT_NEAR(quiet.total() / loud.total(), 0.25, 0.02);
}

TEST_F(Wrapper, WhatTheListenerHears) {
    // Listener at the origin facing -z (game yaw 0): +x is to its right.
    wrapper->setListener({}, {}, {0, 0, -1}, {0, 1, 0});
    struct Case {
        const char* what;
        V position;
        bool rightLouder;
    };
    // A factor of four asks for clear panning, not a slight imbalance. The diagonal cases show
    // that sounds in front and behind both pan by side.
    const Case sides[] = {
        {"right", {400, 0, 0}, true},
        {"left", {-400, 0, 0}, false},
        {"front right", {300, 0, -300}, true},
        {"behind left", {-300, 0, 300}, false},
    };
    for (const Case& c : sides) {
        SCOPED_TRACE(c.what);
        const uint64_t id = wrapper->play(0, c.position, {});
        const Levels l = pullLevels(*wrapper, kTenthSecond);
        // Closing each channel before the next one keeps every measurement to a single sound.
        wrapper->closeChannel(id);
        if (c.rightLouder)
            EXPECT_GT(l.right, 4 * l.left);
        else
            EXPECT_GT(l.left, 4 * l.right);
    }

    auto level = [&](V position) {
        const uint64_t id = wrapper->play(0, position, {});
        const Levels l = pullLevels(*wrapper, kTenthSecond);
        wrapper->closeChannel(id);
        return l.total();
    };
    // With inverse attenuation, min distance 1 and rolloff 0.25 at factor 200, gain is
    // 1/(1+0.25(d-1)). That is about 0.89 at 300 game units (d 1.5) and about 0.12 at 6000 (d 30),
    // well under half.
    const double near = level({0, 0, -300});
    const double far = level({0, 0, -6000});
    EXPECT_GT(far, 0.0);
    EXPECT_LT(far, 0.5 * near);

    // An unspatialized channel is equal in both ears to within rounding.
    const uint64_t id = wrapper->playLocal(0);
    const Levels local = pullLevels(*wrapper, kTenthSecond);
    wrapper->closeChannel(id);
    EXPECT_GT(local.left, 0.05);
    EXPECT_NEAR(local.left, local.right, 1e-6);
}

TEST_F(Wrapper, StatusDescribesEngineAndChannels) {
    // (200,400,600)/200 gives (1,2,3), shown as (-1,2,-3). Negating a zero prints as -0, hence
    // vel:(-0,0,-0) and the -0 parts of fwd and up.
    wrapper->setListener({200, 400, 600}, {}, {0, 0, -1}, {0, 1, 0});
    wrapper->playLocal(0);
    wrapper->playListenerLocked(0);
    const std::string status = wrapper->status();
    std::istringstream in(status);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Nine engine lines come first, then 13 per channel. Channel 0 fills indices 9 to 21, and
    // channel 1 starts at 22.
    ASSERT_GE(lines.size(), 9u + 2 * 13u);
    EXPECT_EQ(lines[0], std::string("backend:miniaudio ") + ma_version_string());
    EXPECT_EQ(lines[1], "doppler factor:1");
    EXPECT_EQ(lines[2], "distance factor:200");
    EXPECT_EQ(lines[3], "rolloff factor:0.25");
    EXPECT_EQ(lines[4], "spatial gain smooth frames:360");
    EXPECT_EQ(lines[5], "pos:(-1,2,-3)");
    EXPECT_EQ(lines[6], "vel:(-0,0,-0)");
    EXPECT_EQ(lines[7], "fwd:(-0,0,1)");
    EXPECT_EQ(lines[8], "up:(-0,1,-0)");
    const std::vector<std::string> local(lines.begin() + 9, lines.begin() + 22);
    // Max distance 1e9 game units over factor 200 prints as 5e+06. Channel doppler 0.25 is the
    // doppler factor of 1 quartered.
    const std::vector<std::string> expectedLocal = {
        "channel:0",
        "volume:1",
        "spatialized:false",
        "positioning:absolute",
        "channel position:(0,0,0)",
        "channel velocity:(0,0,0)",
        "channel min distance:1",
        "channel max distance:5e+06",
        "channel rolloff:0.25",
        "channel doppler:0.25",
        "channel min spatial gain:0",
        "listener locked:false",
        "playing:true",
    };
    EXPECT_EQ(local, expectedLocal);
    // Within channel 1's block, index 24 is its third line, 31 its tenth and 33 its twelfth. The
    // locked channel shows doppler 0 and relative positioning.
    EXPECT_EQ(lines[22], "channel:1");
    EXPECT_EQ(lines[24], "spatialized:true");
    EXPECT_EQ(lines[25], "positioning:relative");
    EXPECT_EQ(lines[31], "channel doppler:0");
    EXPECT_EQ(lines[33], "listener locked:true");
    // Every line, including the last, ends with a newline.
    EXPECT_EQ(status.back(), '\n');
}

TEST(WrapperOutput, ReadFramesNeedsThePulledEngine) {
    zk::soundtest::TempWorkDir dir;
    // A device-output wrapper with no sounds. The buffer holds two stereo frames, but readFrames
    // serves only the pulled engine.
    SoundWrapper wrapper({}, SoundWrapper::Output::device);
    float frames[4];
    EXPECT_THROW(wrapper.readFrames(frames, 2), std::runtime_error);
}

}  // namespace
