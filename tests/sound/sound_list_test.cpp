// The sound list reader, on text and through the sound system's start-up in a
// temporary working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "core/Console.h"
#include "sound/SoundList.h"
#include "sound/ZKSoundSystem.h"
#include "tests/sound/SoundTestSupport.h"
#include "tests/support/Fifo.h"

namespace {

// Feeds the text to readSoundList through a string stream, so each case runs without any file on
// disk.
std::vector<std::string> read(const std::string& text) {
    std::istringstream in(text);
    return zk::readSoundList(in);
}

// Builds count list lines s0.wav, s1.wav, and so on, each ended by end: lines(2, "\n") gives
// "s0.wav\ns1.wav\n".
std::string lines(int count, const char* end) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "s" + std::to_string(i) + ".wav" + end;
    return text;
}

// The reader's result always has 23 entries. The first count of them are the named sounds under
// sounds/, and the rest are the bare prefix "sounds/", which is how an absent line reads. So
// expected(22) ends with a single "sounds/".
std::vector<std::string> expected(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < 23; ++i) paths.push_back(i < count ? "sounds/s" + std::to_string(i) + ".wav" : "sounds/");
    return paths;
}

TEST(SoundList, LineEndingsAndLength) {
    struct Case {
        const char* what;
        std::string text;
        int named;
    };
    const Case cases[] = {
        {"LF", lines(23, "\n"), 23},
        {"CR LF", lines(23, "\r\n"), 23},
        {"lone CR", lines(23, "\r"), 23},
        {"no end on the last line", lines(22, "\n") + "s22.wav", 23},
        {"lines after the 23rd ignored", lines(23, "\n") + "extra.wav\nmore.wav\n", 23},
        {"22 lines", lines(22, "\n"), 22},
        {"empty", "", 0},
    };
    // Each case must come back as exactly 23 paths, whether the text has fewer lines, more lines
    // or none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(c.text), expected(c.named));
    }
}

TEST(SoundList, MixedEndingsCommentsAndBlanks) {
    // The lines read as: a.wav, b.wav, c.wav, an empty line from the CR LF after c.wav's LF, d.wav
    // with its comment, e.wav cut at its first "//", a line that is all comment, and "  f .wav"
    // with its leading and inner blanks kept. Entry 8 lies past the text and is padded.
    const auto paths = read("a.wav\r\nb.wav\rc.wav\n\r\nd.wav // comment\ne.wav//x//y\n//all comment\n  f .wav\n");
    EXPECT_EQ(paths[0], "sounds/a.wav");
    EXPECT_EQ(paths[1], "sounds/b.wav");
    EXPECT_EQ(paths[2], "sounds/c.wav");
    EXPECT_EQ(paths[3], "sounds/");  // an empty line
    EXPECT_EQ(paths[4], "sounds/d.wav ");  // the blank before the comment stays
    EXPECT_EQ(paths[5], "sounds/e.wav");
    EXPECT_EQ(paths[6], "sounds/");
    EXPECT_EQ(paths[7], "sounds/  f .wav");
    EXPECT_EQ(paths[8], "sounds/");
    // A CR LF pair is one line end, "\n\r" two.
    EXPECT_EQ(read("a\n\rb\n")[2], "sounds/b");
}

// Start-up in a working directory of our own.
class SoundStartup : public ::testing::Test {
protected:
    std::vector<std::string> outputLines() {
        std::vector<std::string> out;
        for (size_t i = console.line_count(); i-- > 0;) out.push_back(console.get_line(static_cast<uint32_t>(i)));
        return out;
    }
    // Declared before console, so the temporary working directory is entered before the console
    // exists and left only after it is gone.
    zk::soundtest::TempWorkDir dir;
    Console console{256};
};

// The pulled output needs no sound device, so start-up succeeds on any machine once all 23 files
// and the list exist.
TEST_F(SoundStartup, TheFullListStartsTheSystem) {
    zk::soundtest::TempWorkDir::writeFile("sounds/sounds.ini", zk::soundtest::writeTestSounds());
    zk::ZKSoundSystem sound(console, SoundWrapper::Output::pulled);
    EXPECT_TRUE(sound.isActive());
    EXPECT_EQ(outputLines(), std::vector<std::string>{"Sound initialization successful."});
    ASSERT_NE(sound.soundWrapper(), nullptr);
    EXPECT_EQ(sound.soundWrapper()->soundCount(), 23u);
}

TEST_F(SoundStartup, CrlfLoneCrAndCommentedListsLoad) {
    // Only the wav files are written here; each pass below writes its own list over the previous
    // one.
    zk::soundtest::writeTestSounds();
    for (const char* end : {"\r\n", "\r"}) {
        std::string list;
        // The comment follows the name with no blank, so every name is read as exactly s<i>.wav.
        for (int i = 0; i < 23; ++i) list += "s" + std::to_string(i) + ".wav// sound " + std::to_string(i) + end;
        zk::soundtest::TempWorkDir::writeFile("sounds/sounds.ini", list);
        Console own(256);
        zk::ZKSoundSystem sound(own, SoundWrapper::Output::pulled);
        // end[1] is the LF of "\r\n" but the terminator of "\r", which tells the two cases apart
        // in the message.
        EXPECT_TRUE(sound.isActive()) << (end[1] ? "CR LF" : "lone CR");
    }
}

TEST_F(SoundStartup, FailuresLeaveTheGameRunningWithoutSound) {
    struct Case {
        const char* what;
        std::string list;  // empty: no list file at all
        std::string firstLine;
        bool exact;  // else the line goes on with miniaudio's description
        const char* fifo = nullptr;  // made a FIFO: it must be refused, not block
    };
    // Leaves the 23rd entry as the bare "sounds/", which cannot load as a sound.
    const std::string shortList = lines(22, "\n");
    std::string spaced = lines(23, "\n");
    // "s4.wav\n" is 7 characters. Replacing them puts a blank before the comment, so the name read
    // is "s4.wav " and no such file exists.
    spaced.replace(spaced.find("s4.wav\n"), 7, "s4.wav //x\n");
    const Case cases[] = {
        {"missing list", "", "Sound initialization failed:  sounds.ini not found", true},
        {"22 lines", shortList, "Sound initialization failed: function ma_sound_init_from_file returned error ", false},
        {"comment after a space", spaced,
         "Sound initialization failed: function ma_sound_init_from_file returned error ", false},
        {"list is a FIFO", "", "Sound initialization failed:  sounds.ini not found", true, "sounds/sounds.ini"},
        {"a sound is a FIFO", lines(23, "\n"),
         "Sound initialization failed: function ma_sound_init_from_file returned error ", false, "sounds/s4.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own nested directory, so files and FIFOs from one case never reach
        // the next. When it is destroyed, the working directory returns to the fixture's.
        zk::soundtest::TempWorkDir fresh;
        zk::soundtest::writeTestSounds();
        if (!c.list.empty()) zk::soundtest::TempWorkDir::writeFile("sounds/sounds.ini", c.list);
        std::optional<zk::test::Fifo> fifo;
        if (c.fifo) {
            // s4.wav was just written as a regular file and must be removed before a FIFO can take
            // its name. The list file was never written, so remove simply returns false for it.
            std::filesystem::remove(c.fifo);
            fifo.emplace(c.fifo);
        }
        Console own(256);
        zk::ZKSoundSystem sound(own, SoundWrapper::Output::pulled);
        if (fifo) {
            EXPECT_FALSE(fifo->blocked());
        }
        EXPECT_FALSE(sound.isActive());
        EXPECT_EQ(sound.soundWrapper(), nullptr);
        // Exactly two lines are expected: the failure message, the older one at index 1, and
        // "Sound disabled." at index 0.
        ASSERT_EQ(own.line_count(), 2u);
        const std::string line = own.get_line(1);
        if (c.exact) {
            EXPECT_EQ(line, c.firstLine);
        } else {
            // rfind at position 0 is a prefix test. The length check also requires miniaudio's
            // description to follow the prefix.
            EXPECT_TRUE(line.rfind(c.firstLine, 0) == 0 && line.size() > c.firstLine.size()) << line;
        }
        EXPECT_EQ(own.get_line(0), "Sound disabled.");
        EXPECT_FALSE(own.has_command("playsound"));
        EXPECT_FALSE(own.has_command("playsoundoffset"));
        EXPECT_EQ(own.variables.find("s_volume"), own.variables.end());
        // Every operation is a no-op.
        auto state = std::make_unique<zk::GameState>();
        *state = {};
        // These calls run on a system that never started, so none may queue, play or print.
        sound.playGamestateSounds(own, *state, 0);
        sound.updateListener(own, SoundWrapper::Vec3{1, 2, 3}, SoundWrapper::Vec3{}, 100, 200);
        sound.syncGamestateSoundPositions(own, *state, 0);
        sound.playAtListener(0x116);
        EXPECT_TRUE(sound.pendingRequests().empty());
        sound.onFrame(own);
        EXPECT_EQ(own.line_count(), 2u);
    }
}

// A variable set before start-up makes registering the same name fail. s_hitbeeps, registered
// before it, keeps its default. s_maxdistance and the commands, registered after it, never come to
// exist.
TEST_F(SoundStartup, AnExistingVariableStopsTheStartHalfWay) {
    zk::soundtest::writeTestSoundSet();
    console.variables.set("s_localcentered3d", "0");
    zk::ZKSoundSystem sound(console, SoundWrapper::Output::pulled);
    EXPECT_FALSE(sound.isActive());
    EXPECT_EQ(outputLines(), (std::vector<std::string>{
                                 "Sound initialization failed:  init called on existing key s_localcentered3d",
                                 "Sound disabled."}));
    // Registered before the failure: they stay; the rest and the commands do not.
    EXPECT_EQ(console.variables.get("s_hitbeeps"), "1");
    EXPECT_EQ(console.variables.find("s_maxdistance"), console.variables.end());
    EXPECT_FALSE(console.has_command("playsound"));
}

// The default output is a device. When the wrapper reports playing to a null device, one more line
// follows the success message.
TEST_F(SoundStartup, TheDefaultEngineStartsQuietlyWithoutASoundCard) {
    zk::soundtest::writeTestSoundSet();
    testing::internal::CaptureStderr();
    zk::ZKSoundSystem sound(console);
    // The audio libraries' own complaints about missing cards are dropped.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(sound.isActive());
    EXPECT_EQ(sound.soundWrapper()->output(), SoundWrapper::Output::device);
    std::vector<std::string> expected{"Sound initialization successful."};
    if (sound.soundWrapper()->playsToNullDevice())
        expected.push_back("No sound device found: the game runs without sound output.");
    EXPECT_EQ(outputLines(), expected);
    // It plays and reaps like any other.
    sound.playAtListener(0x116);
    sound.onFrame(console);
    EXPECT_EQ(outputLines(), expected);
}

}  // namespace
