#pragma once
// Shared by the sound tests: a temporary working directory holding generated
// test sounds, and loudness measured from frames pulled out of an engine
// without a device.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "sound/SoundWrapper.h"
#include "tools/soundgen/SoundGen.h"

namespace zk::soundtest {

// A 440 Hz tone of the given length and amplitude, mono 16-bit.
inline std::vector<int16_t> tone(double seconds, double amplitude = 0.5, double hz = 440.0) {
    const int n = static_cast<int>(seconds * soundgen::kSampleRate);
    std::vector<int16_t> pcm(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        pcm[static_cast<size_t>(i)] = static_cast<int16_t>(
            std::lround(amplitude * 32767.0 * std::sin(2.0 * 3.14159265358979 * hz * i / soundgen::kSampleRate)));
    return pcm;
}

// Runs a test in a fresh temporary directory with an empty sounds/ in it.
class TempWorkDir {
public:
    TempWorkDir() {
        char tmpl[] = "/tmp/zk_sound_XXXXXX";
        if (mkdtemp(tmpl) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        dir_ = tmpl;
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr) ADD_FAILURE() << "getcwd failed";
        oldCwd_ = cwd;
        if (chdir(dir_.c_str()) != 0) ADD_FAILURE() << "chdir failed";
        mkdir("sounds", 0755);
    }
    ~TempWorkDir() {
        if (chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "chdir back failed";
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        if (ec) ADD_FAILURE() << "cleanup failed: " << ec.message();
    }
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

    const std::string& path() const { return dir_; }

    static void writeFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

private:
    std::string dir_, oldCwd_;
};

// Test sounds sounds/s<i>.wav: 0.5 s tones, except sound 1, which lasts 20 ms.
inline std::string writeTestSounds(int count = 23) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        const std::string name = "s" + std::to_string(i) + ".wav";
        soundgen::writeWav("sounds/" + name, tone(i == 1 ? 0.02 : 0.5));
        list += name + "\n";
    }
    return list;
}

// Test sounds and the 23-line list naming them.
inline void writeTestSoundSet() { TempWorkDir::writeFile("sounds/sounds.ini", writeTestSounds()); }

inline std::vector<std::string> testSoundPaths(int count = 23) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) paths.push_back("sounds/s" + std::to_string(i) + ".wav");
    return paths;
}

struct Levels {
    double left = 0.0;
    double right = 0.0;
    double total() const { return left + right; }
};

// RMS of each ear over the next `frames` frames of a pulled engine.
inline Levels pullLevels(SoundWrapper& wrapper, uint64_t frames) {
    std::vector<float> buffer(frames * wrapper.engineChannels());
    const uint64_t got = wrapper.readFrames(buffer.data(), frames);
    Levels l;
    if (got == 0) return l;
    for (uint64_t i = 0; i < got; ++i) {
        l.left += double(buffer[2 * i]) * buffer[2 * i];
        l.right += double(buffer[2 * i + 1]) * buffer[2 * i + 1];
    }
    l.left = std::sqrt(l.left / got);
    l.right = std::sqrt(l.right / got);
    return l;
}

}  // namespace zk::soundtest
