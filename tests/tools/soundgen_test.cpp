// The sound generator: every sound the list names loads into the engine, and
// each has the length and peak it was made for, measured from its samples.
#include <miniaudio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "sound/SoundList.h"
#include "sound/SoundWrapper.h"
#include "tests/sound/SoundTestSupport.h"
#include "tools/soundgen/SoundGen.h"

namespace {

namespace sg = zk::soundgen;

// Generates into a scratch work directory, then reads back the list file the generator wrote. Each
// entry must be the recipe's file under "sounds/", in recipe order, and the wrapper must then load
// all 23.
TEST(SoundGen, ListNamesEverySoundInOrder) {
    zk::soundtest::TempWorkDir dir;
    ASSERT_TRUE(sg::generate("sounds"));
    std::ifstream list("sounds/sounds.ini", std::ios::binary);
    ASSERT_TRUE(list);
    const auto paths = zk::readSoundList(list);
    ASSERT_EQ(paths.size(), sg::soundRecipes().size());
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(paths[i], std::string("sounds/") + sg::soundRecipes()[i].file);

    SoundWrapper wrapper(paths, SoundWrapper::Output::pulled);
    EXPECT_EQ(wrapper.soundCount(), 23u);
}

TEST(SoundGen, EachSoundHasItsLengthAndPeak) {
    zk::soundtest::TempWorkDir dir;
    ASSERT_TRUE(sg::generate("sounds"));
    for (size_t i = 0; i < sg::soundRecipes().size(); ++i) {
        const sg::SoundRecipe& recipe = sg::soundRecipes()[i];
        SCOPED_TRACE(recipe.file);
        // Channel count and rate of 0 keep the file's own values, so the checks below see what was
        // written rather than a conversion.
        ma_decoder_config config = ma_decoder_config_init(ma_format_f32, 0, 0);
        ma_decoder decoder;
        ASSERT_EQ(ma_decoder_init_file((std::string("sounds/") + recipe.file).c_str(), &config, &decoder), MA_SUCCESS);
        EXPECT_EQ(decoder.outputChannels, 1u);
        EXPECT_EQ(decoder.outputSampleRate, static_cast<ma_uint32>(sg::kSampleRate));
        // The 1000 spare frames let a file longer than its recipe show up as a larger frame count
        // instead of being cut off.
        std::vector<float> samples(static_cast<size_t>(sg::frameCount(recipe)) + 1000);
        ma_uint64 frames = 0;
        ma_decoder_read_pcm_frames(&decoder, samples.data(), samples.size(), &frames);
        ma_decoder_uninit(&decoder);

        // Expected length is seconds times rate, rounded to nearest; at a rate of 44100, 0.25 s
        // would be 11025 frames.
        EXPECT_EQ(frames, static_cast<ma_uint64>(std::lround(recipe.seconds * sg::kSampleRate)));
        double peak = 0.0, energy = 0.0;
        for (ma_uint64 k = 0; k < frames; ++k) {
            peak = std::max(peak, std::fabs(double(samples[k])));
            energy += double(samples[k]) * samples[k];
        }
        const double rms = frames ? std::sqrt(energy / frames) : 0.0;
        // The tolerance is two steps of a 16-bit sample, 2/32768.
        EXPECT_NEAR(peak, recipe.peak, 2.0 / 32768.0);
        if (recipe.peak > 0.0) {
            // A sound, not a lone spike.
            EXPECT_GT(rms, 0.1 * recipe.peak);
        } else {
            // A recipe with peak 0 must decode to all-zero samples.
            EXPECT_EQ(rms, 0.0);
        }
    }
}

TEST(SoundGen, SoundsDiffer) {
    // No two event sounds are the same samples.
    const auto& recipes = sg::soundRecipes();
    for (size_t a = 0; a < recipes.size(); ++a) {
        for (size_t b = a + 1; b < recipes.size(); ++b) {
            // Silent recipes are skipped, since all-zero buffers would match each other.
            if (recipes[a].peak > 0.0 && recipes[b].peak > 0.0) {
                EXPECT_NE(sg::synthesize(int(a)), sg::synthesize(int(b))) << recipes[a].file << " " << recipes[b].file;
            }
        }
    }
}

}  // namespace
