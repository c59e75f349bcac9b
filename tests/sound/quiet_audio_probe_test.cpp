// The audio libraries' own error printing, dropped while a probe lives and
// back afterwards. Each library is loaded here as miniaudio loads it; a
// machine without one skips its case.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sound/QuietAudioProbe.h"

namespace {

struct Library {
    const char* name;
    const char* file;
    // Makes the library complain on stderr.
    std::function<void(void* handle)> complain;
};

void alsaComplains(void* alsa) {
    using Open = int (*)(void**, const char*, int, int);
    using FreeConfig = int (*)();
    auto open = reinterpret_cast<Open>(dlsym(alsa, "snd_pcm_open"));
    auto freeConfig = reinterpret_cast<FreeConfig>(dlsym(alsa, "snd_config_update_free_global"));
    ASSERT_TRUE(open && freeConfig);
    void* pcm = nullptr;
    EXPECT_LT(open(&pcm, "zk_no_such_device", 0, 0), 0);
    freeConfig();
}

void jackComplains(void* jack) {
    using Open = void* (*)(const char*, int, int*, ...);
    auto open = reinterpret_cast<Open>(dlsym(jack, "jack_client_open"));
    ASSERT_TRUE(open);
    int status = 0;
    // No server is started: the attempt fails and says why.
    EXPECT_EQ(open("zk_probe_test", 1, &status), nullptr);
}

TEST(QuietAudioProbe, DropsTheLibrariesOwnErrorsOnlyWhileItLives) {
    const Library libraries[] = {
        {"ALSA", "libasound.so.2", alsaComplains},
        {"JACK", "libjack.so.0", jackComplains},
    };
    int tested = 0;
    for (const Library& l : libraries) {
        SCOPED_TRACE(l.name);
        void* handle = dlopen(l.file, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) continue;
        ++tested;

        testing::internal::CaptureStderr();
        l.complain(handle);
        const std::string before = testing::internal::GetCapturedStderr();
        EXPECT_NE(before, "");

        {
            QuietAudioProbe quiet;
            testing::internal::CaptureStderr();
            l.complain(handle);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        }

        testing::internal::CaptureStderr();
        l.complain(handle);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), before);
        dlclose(handle);
    }
    if (tested == 0) GTEST_SKIP() << "neither libasound nor libjack is installed";
}

}  // namespace
