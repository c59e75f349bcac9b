/*
 * Checks the text-style parser, its formatter and the line advance, using the font files in the
 * run directory. A successful parse loads the style fonts once per process, so the missing-font
 * test has to run before any other parse succeeds. InDir switches the working directory for one
 * scope so that relative font paths resolve, and it switches back when the scope ends.
 */
#include "gfx/Font.h"
#include "gfx/TextStyle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the parse with the game's working directory as the current one.
struct InDir {
    // The old directory is saved before the change, and the destructor restores it, so the scope
    // ends in the starting directory even when an assertion returns early.
    explicit InDir(const fs::path& dir) : previous(fs::current_path()) { fs::current_path(dir); }
    ~InDir() { fs::current_path(previous); }
    fs::path previous;
};

} // namespace

// Must run before any successful parse in the process: fonts load only once.
TEST(TextStyleFonts, MissingFontFailsWithItsIndexAndALaterParseStartsOver) {
    // An id other than -1 at index 0 means the fonts are already loaded, and the failing load can
    // no longer happen in this process.
    if (textStyleFontId(0) != -1) GTEST_SKIP() << "fonts already loaded in this process";
    const fs::path dir = fs::temp_directory_path() / ("zk_gfx_style_" + std::to_string(::getpid()));
    fs::create_directories(dir / "fonts");
    // Every font file except index 3 is copied, so the load runs until it reaches index 3 and
    // fails there.
    for (int i = 0; i < textStyleFontCount; ++i)
        if (i != 3) fs::copy_file(fs::path(ZK_RUN_DIR) / textStyleFontFile(i), dir / textStyleFontFile(i));
    {
        InDir in(dir);
        try {
            parseTextStyle("0 0 1 1 1 1 1 0 0 0");
            ADD_FAILURE() << "parse without techno0 succeeded";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Error: couldn't load font #3!");
        }
        // The failed load leaves index 3 without an id.
        EXPECT_EQ(textStyleFontId(3), -1);
    }
    fs::remove_all(dir);
    // After the temporary directory is gone, a parse from the run directory loads every font again
    // from index 0, so ids 0 to count-1 come back in order.
    InDir in(ZK_RUN_DIR);
    const TextStyle s = parseTextStyle("1 2 3 4 0.5 0.25 0.125 3 1 0");
    EXPECT_EQ(s.font, 3u);
    for (int i = 0; i < textStyleFontCount; ++i) EXPECT_EQ(textStyleFontId(i), i) << i;
}

TEST(TextStyleParse, FieldsInOrderAndZeroFromTheFirstBadNumber) {
    InDir in(ZK_RUN_DIR);
    struct Case { const char* text; TextStyle expected; };
    // Fields are read in order (x y sx sy r g b font align style), and any whitespace separates
    // them. The first token that fails, and every field after it, reads as zero. In "7 2.5 1 1"
    // the integer font takes 2 and stops at ".5", which then fails, so align and style are 0.
    const Case cases[] = {
        {"0 2 0.046875 0.046875 0 1 0 1 2 1", {0, 2, 0.046875f, 0.046875f, 0, 1, 0, 1, 2, 1}},
        {" 0 -8 0.03125 0.03125 1 1 1 1 2 1", {0, -8, 0.03125f, 0.03125f, 1, 1, 1, 1, 2, 1}},
        {"\t1.5e0\n-2 3 4 5 6 7 8 9 10 11", {1.5f, -2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"1 2", {1, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"1 2 x 4 5 6 7 8 9 10", {1, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"1 2 3 4 5 6 7 2.5 1 1", {1, 2, 3, 4, 5, 6, 7, 2, 0, 0}},
        {"", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const TextStyle s = parseTextStyle(c.text);
        const TextStyle& e = c.expected;
        EXPECT_EQ(s.x, e.x) << c.text;
        EXPECT_EQ(s.y, e.y) << c.text;
        EXPECT_EQ(s.sx, e.sx) << c.text;
        EXPECT_EQ(s.sy, e.sy) << c.text;
        EXPECT_EQ(s.r, e.r) << c.text;
        EXPECT_EQ(s.g, e.g) << c.text;
        EXPECT_EQ(s.b, e.b) << c.text;
        EXPECT_EQ(s.font, e.font) << c.text;
        EXPECT_EQ(s.align, e.align) << c.text;
        EXPECT_EQ(s.style, e.style) << c.text;
    }
}

TEST(TextStyleParse, FormatIsTheInverse) {
    InDir in(ZK_RUN_DIR);
    // Floats print in their shortest form, and at most six significant digits are kept, so 1/3
    // gives 0.333333.
    const TextStyle s{0.5f, -8, 0.03125f, 0.046875f, 1, 0.25f, 0, 10, 2, 1};
    const std::string text = formatTextStyle(s);
    EXPECT_EQ(text, "0.5 -8 0.03125 0.046875 1 0.25 0 10 2 1");
    EXPECT_EQ(formatTextStyle(parseTextStyle(text)), text);
    EXPECT_EQ(formatTextStyle(TextStyle{1.0f / 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "0.333333 0 0 0 0 0 0 0 0 0");
}

TEST(TextStyleParse, NextLineMovesDown) {
    // With unit scale each line moves y down by 1.5: nextLine(2) takes 2 to -1, and the default
    // single line takes -1 to -2.5.
    TextStyle s{0, 2, 1, 1, 0, 0, 0, 0, 0, 0};
    s.nextLine(2);
    EXPECT_FLOAT_EQ(s.y, -1.0f);
    s.nextLine();
    EXPECT_FLOAT_EQ(s.y, -2.5f);
}
