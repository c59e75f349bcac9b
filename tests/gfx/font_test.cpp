/*
 * Exercises the font library from gfx/Font.h against .glf files that the fixtures build and write
 * into a per-process temporary directory. It covers loading, rejecting bad files, font slots, the
 * current font, settings and options, string bounds and the text console. The FontLibrary fixture
 * calls initFontLibrary in both SetUp and TearDown, so each test starts with every slot empty.
 * SetUp sets the spacing values explicitly because they survive a re-initialisation (see
 * SettingsOptionsAndInitDefaults), and the bounds expectations below depend on them.
 */
#include "gfx/Font.h"

#include "FontFixtures.h"
#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace gfxtest;

namespace {

class FontLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name carries the process id, so test processes running at the same time
        // use separate directories.
        dir = std::filesystem::temp_directory_path() / ("zk_gfx_font_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        initFontLibrary();
        setSpaceSize(2.0f);
        setSymbolSpace(0.2f);
        setSymbolDepth(0.2f);
    }
    void TearDown() override {
        initFontLibrary();
        std::filesystem::remove_all(dir);
    }
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string p = (dir / name).string();
        writeFile(p, bytes);
        return p;
    }
    std::filesystem::path dir;
};

// Truncates a copy to its first n bytes, to simulate a file that ends early.
std::vector<uint8_t> cut(std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
}

} // namespace

TEST_F(FontLibrary, LoadsSymbolsWithTheirBoxes) {
    // The first load into empty slots gets slot 0 and also becomes the current font.
    const int id = loadFont(file("t.glf", testFont()).c_str());
    ASSERT_EQ(id, 0);
    EXPECT_EQ(getCurrentFont(), 0);
    const FontRecord* f = getFont(0);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "test font");
    EXPECT_EQ(f->symbolCount, 2u);
    // Symbols are indexed by character code; characters with no symbol hold null.
    const FontSymbol* b = f->symbols['b'].get();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->vertexCount, 4);
    EXPECT_EQ(b->facetCount, 2);
    EXPECT_EQ(b->contourCount, 1);
    EXPECT_FLOAT_EQ(b->left, -0.3f);
    EXPECT_FLOAT_EQ(b->right, 0.7f);
    EXPECT_FLOAT_EQ(b->bottom, -1.5f);
    EXPECT_FLOAT_EQ(b->top, 0.5f);
    EXPECT_EQ(f->symbols['c'], nullptr);

    // A symbol without vertices keeps the inverted box.
    ASSERT_EQ(loadFont(file("e.glf", makeGlf({{'e', {}, {}, {}}})).c_str()), 1);
    // With no vertices to scan, the box keeps its starting values, left 10 and right -10.
    const FontSymbol* e = getFont(1)->symbols['e'].get();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->left, 10);
    EXPECT_EQ(e->right, -10);
}

TEST_F(FontLibrary, BadFilesLoadAsMinusOneAndLeaveTheSlotEmpty) {
    const auto good = testFont();
    auto badMagic = good;
    badMagic[2] = 'X';
    const GlfSymbol sq = squareSymbol('q', 0, 1);
    GlfSymbol badFacet = sq;
    // Index 4 points past the four vertices 0..3 of the square.
    badFacet.facets[4] = 4;
    GlfSymbol endBeyond = sq;
    // The square's last vertex is 3, so an end of 4 lies beyond it, {2} stops short of it and {2,
    // 1} runs backwards.
    endBeyond.ends = {4};
    GlfSymbol endShort = sq;
    endShort.ends = {2};
    GlfSymbol endsDescending = sq;
    endsDescending.ends = {2, 1};
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    // Offsets: a 128-byte header, then a 4-byte symbol head, 4 vertices of 8 bytes each (32), 6
    // facet bytes and 1 contour-end byte. So 110 falls after the count byte at 99, 130 falls
    // inside the head, and 128+4+32+6 stops right before the ends.
    const Case cases[] = {
        {"bad magic", badMagic},
        {"empty", {}},
        {"cut in the name", cut(good, 50)},
        {"cut in the reserved bytes", cut(good, 110)},
        {"cut in a symbol head", cut(good, 130)},
        {"cut in the vertices", cut(good, 140)},
        {"cut in the facets", cut(good, 128 + 4 + 32 + 3)},
        {"cut before the contour ends", cut(good, 128 + 4 + 32 + 6)},
        {"more symbols declared than present", makeGlf({sq}, 2)},
        {"two symbols for one character", makeGlf({sq, squareSymbol('q', 1, 2)})},
        {"facet index beyond the vertices", makeGlf({badFacet})},
        {"contour end beyond the vertices", makeGlf({endBeyond})},
        {"last contour end short of the last vertex", makeGlf({endShort})},
        {"contour ends descending", makeGlf({endsDescending})},
    };
    for (const Case& c : cases) {
        // Each bad file is tried as a fresh load into slot 0. After a failure the slot stays empty
        // and no font is current.
        EXPECT_EQ(loadFont(file("bad.glf", c.bytes).c_str()), -1) << c.what;
        EXPECT_EQ(getFont(0), nullptr) << c.what;
        EXPECT_EQ(getCurrentFont(), -1) << c.what;
    }
    EXPECT_EQ(loadFont((dir / "missing.glf").c_str()), -1);
    EXPECT_EQ(loadFont(nullptr), -1);
    // After all these failures, the first good load still gets slot 0.
    EXPECT_EQ(loadFont(file("good.glf", good).c_str()), 0);
}

TEST_F(FontLibrary, MessagesOnlyWithTheMessageOption) {
    auto badMagic = testFont();
    badMagic[0] = 'g';
    const std::string bad = file("bad.glf", badMagic);
    const std::string dup = file("dup.glf", makeGlf({squareSymbol('q', 0, 1), squareSymbol('q', 0, 1)}));
    testing::internal::CaptureStdout();
    loadFont(bad.c_str());
    loadFont(dup.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    enableFontOption(fontOptionMessages);
    testing::internal::CaptureStdout();
    loadFont(bad.c_str());
    loadFont(dup.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error reading font file: incorrect file format\n"
              "Error reading font file: encountered symbols in font\n");
}

TEST_F(FontLibrary, SlotsRunOutAtTwoHundredFiftySix) {
    const std::string p = file("t.glf", testFont());
    // Each load takes the next slot and becomes current, so once all 256 are full the current font
    // is the last one loaded, 255.
    for (int i = 0; i < fontSlotCount; ++i) ASSERT_EQ(loadFont(p.c_str()), i);
    EXPECT_EQ(loadFont(p.c_str()), -1);
    EXPECT_EQ(getCurrentFont(), 255);
    // Unloading a font that is not current leaves the current font alone, and the next load reuses
    // the freed slot 17.
    EXPECT_EQ(unloadFont(17), 0);
    EXPECT_EQ(getCurrentFont(), 255);
    EXPECT_EQ(loadFont(p.c_str()), 17);
}

TEST_F(FontLibrary, CurrentFontAndUnloading) {
    const std::string p = file("t.glf", testFont());
    ASSERT_EQ(loadFont(p.c_str()), 0);
    ASSERT_EQ(loadFont(p.c_str()), 1);
    EXPECT_EQ(setCurrentFont(0), 0);
    EXPECT_EQ(getCurrentFont(), 0);
    // -1, 256 and 1000 are out of range and slot 2 is empty; every one is rejected and the current
    // font does not change.
    for (int id : {-1, 2, 256, 1000}) {
        EXPECT_EQ(setCurrentFont(id), -1) << id;
        EXPECT_EQ(unloadFont(id), -1) << id;
    }
    EXPECT_EQ(getCurrentFont(), 0);
    EXPECT_EQ(unloadFont(1), 0);
    EXPECT_EQ(getCurrentFont(), 0);
    // Unloading the current font empties its slot and sets the current font to -1, so a second
    // call finds no font to unload.
    EXPECT_EQ(unloadCurrentFont(), 0);
    EXPECT_EQ(getCurrentFont(), -1);
    EXPECT_EQ(getFont(0), nullptr);
    EXPECT_EQ(unloadCurrentFont(), -1);
}

TEST_F(FontLibrary, SettingsOptionsAndInitDefaults) {
    // 19 and 29 are both rejected and leave the default 24; 20 is accepted.
    setAnchorPoint(19);
    EXPECT_EQ(getAnchorPoint(), 24);
    setAnchorPoint(29);
    EXPECT_EQ(getAnchorPoint(), 24);
    setAnchorPoint(20);
    EXPECT_EQ(getAnchorPoint(), 20);
    EXPECT_FALSE(isFontOptionEnabled(fontOptionTexturing));
    EXPECT_TRUE(isFontOptionEnabled(fontOptionConsoleCursor));
    enableFontOption(fontOptionTexturing);
    disableFontOption(fontOptionConsoleCursor);
    // An unknown option number is ignored rather than stored.
    enableFontOption(13);
    EXPECT_TRUE(isFontOptionEnabled(fontOptionTexturing));
    EXPECT_FALSE(isFontOptionEnabled(fontOptionConsoleCursor));
    EXPECT_FALSE(isFontOptionEnabled(13));
    setSpaceSize(3);
    setSymbolSpace(0.5f);
    setSymbolDepth(0.7f);
    initFontLibrary();
    // Spacing survives a re-initialisation; anchor and options do not.
    EXPECT_EQ(getSpaceSize(), 3);
    EXPECT_EQ(getSymbolSpace(), 0.5f);
    EXPECT_EQ(getSymbolDepth(), 0.7f);
    EXPECT_EQ(getAnchorPoint(), 24);
    EXPECT_FALSE(isFontOptionEnabled(fontOptionTexturing));
    EXPECT_TRUE(isFontOptionEnabled(fontOptionConsoleCursor));
}

TEST_F(FontLibrary, StringBoundsFollowTheSum) {
    ASSERT_EQ(loadFont(file("t.glf", testFont()).c_str()), 0);
    struct Case { const char* s; float left, bottom, right, top; };
    // Each symbol advances by its width plus the symbol space 0.2, and a space advances by 2. For
    // "a b" that is 1.2 + 2 + 1.2 = 4.4, measured from the first symbol's left edge -0.5. 'z' has
    // no symbol and advances like a space, so "za" starts at 0 and reaches 2 + 1.2 = 3.2. Strings
    // with no symbols keep the inverted box 10/-10 vertically.
    const Case cases[] = {
        {"", 0, 10, 0, -10},
        {"a", -0.5f, -1, -0.5f + 1.2f, 1},
        {"ab", -0.5f, -1.5f, -0.5f + 2.4f, 1},
        {"a b", -0.5f, -1.5f, -0.5f + 4.4f, 1},
        {"ba", -0.3f, -1.5f, -0.3f + 2.4f, 1},
        {"za", 0, -1, 3.2f, 1},
        {" ", 0, 10, 2, -10},
    };
    for (const Case& c : cases) {
        float l = 99, b = 99, r = 99, t = 99;
        getStringBounds(c.s, &l, &b, &r, &t);
        EXPECT_FLOAT_EQ(l, c.left) << c.s;
        EXPECT_FLOAT_EQ(b, c.bottom) << c.s;
        EXPECT_FLOAT_EQ(r, c.right) << c.s;
        EXPECT_FLOAT_EQ(t, c.top) << c.s;
    }
    // Each pair is written only when both of its destinations are given.
    float l = 99, r = 99, t = 99;
    // Bottom is null, so the left/bottom pair is skipped and l stays 99, while right and top are
    // still written: -0.5 + 2.4 = 1.9.
    getStringBounds("ab", &l, nullptr, &r, &t);
    EXPECT_EQ(l, 99);
    EXPECT_FLOAT_EQ(r, 1.9f);
    getStringBounds("ab", &l, nullptr, &r, nullptr);
    EXPECT_FLOAT_EQ(r, 1.9f);

    // An invalid font measures nothing; a given font is used and restored.
    ASSERT_EQ(loadFont(file("u.glf", makeGlf({squareSymbol('a', 0, 3)})).c_str()), 1);
    ASSERT_EQ(setCurrentFont(0), 0);
    r = 99;
    // Slot 7 holds no font, so nothing is written.
    getStringBoundsInFont(7, "a", &l, &t, &r, &t);
    EXPECT_EQ(r, 99);
    float b = 0;
    // In font 1, 'a' spans 0..3, so the right edge is 3 + 0.2 = 3.2.
    getStringBoundsInFont(1, "a", &l, &b, &r, &t);
    EXPECT_FLOAT_EQ(r, 3.2f);
    EXPECT_EQ(getCurrentFont(), 0);
}

TEST_F(FontLibrary, ConsoleWrapsScrollsAndSkipsControlBytes) {
    int w = 0, h = 0;
    // The console starts at 40 columns by 20 rows.
    const char* buf = getConsoleBuffer(&w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 20);
    auto row = [&](int r) {
        buf = getConsoleBuffer(&w, &h);
        // A full row has no terminating NUL, hence strnlen bounded by the width.
        return std::string(buf + r * w, strnlen(buf + r * w, size_t(w)));
    };
    // The 41st character wraps onto row 1, which leaves the cursor at column 1 of row 1.
    consolePuts(std::string(41, 'x').c_str());
    EXPECT_EQ(row(0), std::string(40, 'x'));
    EXPECT_EQ(row(1), "x");
    int col = -1, r = -1;
    getConsoleCursor(&col, &r);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(r, 1);

    clearConsole();
    // The 8 bytes are a, tab, b, 0x80, 0xff, c, newline and d. The literal is split so that c is
    // not read as part of the \xff escape. Tab and the high bytes are dropped, and the newline
    // moves output to the next row.
    consoleWrite("a\tb\x80\xff" "c\nd", 8);
    EXPECT_EQ(row(0), "abc");
    EXPECT_EQ(row(1), "d");

    ASSERT_EQ(setConsoleSize(4, 2), 0);
    consolePuts("top\nbot");
    EXPECT_EQ(row(0), "top");
    EXPECT_EQ(row(1), "bot");
    getConsoleCursor(&col, &r);
    EXPECT_EQ(col, 3);
    EXPECT_EQ(r, 1);
    // A line feed on the last row scrolls by one row.
    consolePutChar('\n');
    EXPECT_EQ(row(0), "bot");
    EXPECT_EQ(row(1), "");
    getConsoleCursor(&col, &r);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(r, 1);
    // Filling the last row scrolls too.
    consolePuts("abcd");
    EXPECT_EQ(row(0), "abcd");
    EXPECT_EQ(row(1), "");
}

TEST_F(FontLibrary, ConsoleSizeIsBoundedByTheRowBuffer) {
    struct Case { int w, h, result; };
    // Widths above maxConsoleWidth and widths or heights of zero or less fail. A failed call
    // leaves the default 40x20 in place.
    const Case cases[] = {{maxConsoleWidth + 1, 5, -1}, {0, 5, -1}, {-3, 5, -1}, {10, 0, -1},
                          {10, -1, -1},                 {maxConsoleWidth, 2, 0}, {1, 1, 0}};
    for (const Case& c : cases) {
        initFontLibrary();
        EXPECT_EQ(setConsoleSize(c.w, c.h), c.result) << c.w << "x" << c.h;
        int w = 0, h = 0;
        getConsoleBuffer(&w, &h);
        EXPECT_EQ(w, c.result == 0 ? c.w : 40);
        EXPECT_EQ(h, c.result == 0 ? c.h : 20);
    }
    initFontLibrary();
    // With no font loaded, there is nothing to attach to the console.
    EXPECT_EQ(setConsoleFont(0), -1);
}
