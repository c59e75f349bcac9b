#include "gfx/Font.h"
#include "gfx/Shapes.h"
#include "gfx/TextStyle.h"

#include "FontFixtures.h"
#include "GlContext.h"
#include "ImageFixtures.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using namespace gfxtest;
namespace fs = std::filesystem;

namespace {

// The generated fonts, loaded through the first text-style parse.
void loadGameFonts() {
    const fs::path previous = fs::current_path();
    fs::current_path(ZK_RUN_DIR);
    parseTextStyle("");
    fs::current_path(previous);
}

// Glyph units to window x under the scale used below.
constexpr float scale = 0.1f;
float windowX(float glyphX) { return (glyphX * scale + 1) * glWidth / 2; }
float windowY(float glyphY) { return (glyphY * scale + 1) * glHeight / 2; }

float minOf(const std::vector<float>& xy, int axis) {
    float m = 1e9f;
    for (size_t i = size_t(axis); i < xy.size(); i += 2) m = std::min(m, xy[i]);
    return m;
}

class TestFont : public ::testing::Test {
protected:
    void SetUp() override {
        ZK_REQUIRE_GL();
        resetGl();
        path = testing::TempDir() + "gl_test_font_" + std::to_string(::getpid()) + ".glf";
        writeFile(path, testFont());
        id = loadFont(path.c_str());
        ASSERT_GE(id, 0);
        setSpaceSize(2.0f);
        setSymbolSpace(0.2f);
        glScalef(scale, scale, 1);
    }
    void TearDown() override {
        if (id >= 0) unloadFont(id);
        setAnchorPoint(24);
        disableFontOption(fontOptionContouring);
        if (!path.empty()) std::remove(path.c_str());
    }
    std::string path;
    int id = -1;
};

} // namespace

TEST_F(TestFont, LayoutOfASpaceAndAMissingSymbol) {
    // "a b": a at 0; symbol space; space size; b at 2.2 (its left edge -0.3).
    Feedback fb = feedback([] { drawSolidString("a b"); });
    ASSERT_EQ(fb.polygons, 4);
    std::vector<float> b(fb.vertices.begin() + 12, fb.vertices.end());
    EXPECT_NEAR(minOf(fb.vertices, 0), windowX(-0.5f), 0.01);
    EXPECT_NEAR(minOf(b, 0), windowX(2.2f - 0.3f), 0.01);
    // "ab": b's left edge one symbol space after a's right edge.
    fb = feedback([] { drawSolidString("ab"); });
    b.assign(fb.vertices.begin() + 12, fb.vertices.end());
    EXPECT_NEAR(minOf(b, 0), windowX(0.5f + 0.2f), 0.01);
    // "zb": z has no symbol and advances by the space size.
    fb = feedback([] { drawSolidString("zb"); });
    ASSERT_EQ(fb.polygons, 2);
    EXPECT_NEAR(minOf(fb.vertices, 0), windowX(2.0f - 0.3f), 0.01);
    // The matrix is restored.
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[12], 0.0f);
}

TEST_F(TestFont, AnchorsShiftEveryVertex) {
    struct Case { int anchor; float dx, dy; };
    const Case cases[] = {{20, 1, -1}, {21, 1, 0}, {22, 1, 1}, {23, 0, -1}, {24, 0, 0},
                          {25, 0, 1},  {26, 0, 0}, {28, 0, 0}, {19, 0, 0}};
    for (const Case& c : cases) {
        setAnchorPoint(24);
        setAnchorPoint(c.anchor);
        const Feedback fb = feedback([] { drawWiredSymbol('a'); });
        ASSERT_EQ(fb.lines, 4) << c.anchor;
        EXPECT_NEAR(minOf(fb.vertices, 0), windowX(-0.5f + c.dx), 0.01) << c.anchor;
        EXPECT_NEAR(minOf(fb.vertices, 1), windowY(-1.0f + c.dy), 0.01) << c.anchor;
    }
}

TEST_F(TestFont, ContouringDrawsTheOutlineAndRestoresTheColour) {
    enableFontOption(fontOptionContouring);
    setContourColor(0, 0, 1, 1);
    glColor4f(1, 0.5f, 0, 1);
    const Feedback fb = feedback([] { drawSolidSymbol('a'); });
    EXPECT_EQ(fb.polygons, 2);
    EXPECT_EQ(fb.lines, 4);
    GLfloat c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[1], 0.5f);
    EXPECT_EQ(c[2], 0.0f);
}

TEST_F(TestFont, TexturingMapsTheShiftedVertexToTexCoords) {
    // Feedback with texture coordinates: x y z, RGBA, s t r q per vertex.
    auto texCoords = [] {
        std::vector<GLfloat> buf(4096);
        glFeedbackBuffer(GLsizei(buf.size()), GL_3D_COLOR_TEXTURE, buf.data());
        glRenderMode(GL_FEEDBACK);
        glTexCoord2f(9, 9);
        drawSolidSymbol('a');
        const GLint n = glRenderMode(GL_RENDER);
        std::vector<std::pair<float, float>> st;
        for (GLint i = 0; i < n;) {
            if (int(buf[size_t(i++)]) != GL_POLYGON_TOKEN) break;
            const int count = int(buf[size_t(i++)]);
            for (int k = 0; k < count; ++k, i += 11) st.emplace_back(buf[size_t(i + 7)], buf[size_t(i + 8)]);
        }
        std::sort(st.begin(), st.end());
        st.erase(std::unique(st.begin(), st.end()), st.end());
        return st;
    };
    using ST = std::vector<std::pair<float, float>>;
    EXPECT_EQ(texCoords(), (ST{{9, 9}}));
    enableFontOption(fontOptionTexturing);
    setAnchorPoint(20);  // (+1, -1): 'a' spans x 0.5..1.5, y -2..0
    EXPECT_EQ(texCoords(), (ST{{0.75f, -0.5f}, {0.75f, 0.5f}, {1.25f, -0.5f}, {1.25f, 0.5f}}));
    disableFontOption(fontOptionTexturing);
}

TEST_F(TestFont, InvalidFontsDrawNothingAndTheCurrentFontIsRestored) {
    const Feedback fb = feedback([&] {
        drawSolidStringInFont(id + 1, "ab");
        drawWiredSymbolInFont(-1, 'a');
        draw3DSolidStringInFont(999, "a");
    });
    EXPECT_EQ(fb.polygons + fb.lines, 0);
    const int other = loadFont(path.c_str());
    ASSERT_EQ(setCurrentFont(id), 0);
    const Feedback two = feedback([&] { drawSolidStringInFont(other, "ab"); });
    EXPECT_EQ(two.polygons, 4);
    EXPECT_EQ(getCurrentFont(), id);
    unloadFont(other);
}

TEST_F(TestFont, ConsoleCursorBlinksAndTheMatrixMovesDown) {
    ASSERT_EQ(setConsoleSize(10, 3), 0);
    ASSERT_EQ(setConsoleFont(id), 0);
    clearConsole();
    consolePuts("ab");
    setCursorBlinkRate(2);
    // Each phase lasts period + 1 drawings once the first has run out.
    std::vector<int> seen;
    for (int i = 0; i < 9; ++i) {
        glPushMatrix();
        drawConsole();
        seen.push_back(isConsoleCursorVisible() ? 1 : 0);
        glPopMatrix();
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 0, 0, 0, 1, 1, 1, 0}));
    glPushMatrix();
    glLoadIdentity();
    drawConsole();
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[13], -6.0f);
    glPopMatrix();
    // The test font has no '_': only the two symbols are drawn.
    const Feedback fb = feedback([] {
        glPushMatrix();
        drawConsole();
        glPopMatrix();
    });
    EXPECT_EQ(fb.polygons, 4);
    setConsoleSize(40, 20);
}

TEST(GameFonts, EveryStyleDrawsEveryFacetAndContourEdge) {
    ZK_REQUIRE_GL();
    loadGameFonts();
    resetGl();
    glScalef(0.05f, 0.05f, 0.05f);  // the 3-D styles stand at z = 1 and beyond
    for (int i = 0; i < textStyleFontCount; ++i) {
        const int id = textStyleFontId(i);
        ASSERT_GE(id, 0) << i;
        const FontSymbol* a = getFont(id)->symbols['A'].get();
        const FontSymbol* o = getFont(id)->symbols['o'].get();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(o, nullptr);
        setCurrentFont(id);
        Feedback fb = feedback([] { drawSolidString("Ao"); });
        EXPECT_EQ(fb.polygons, a->facetCount + o->facetCount) << textStyleFontFile(i);
        fb = feedback([] { drawWiredString("Ao"); });
        EXPECT_EQ(fb.lines, a->vertexCount + o->vertexCount) << textStyleFontFile(i);
        fb = feedback([] { draw3DWiredSymbol('o'); });
        EXPECT_EQ(fb.lines, 3 * o->vertexCount) << textStyleFontFile(i);
        fb = feedback([] { draw3DSolidSymbol('o'); });
        EXPECT_GE(fb.polygons, 2 * o->facetCount + o->vertexCount) << textStyleFontFile(i);
    }
}

TEST(GameFonts, DrawTextAlignsColoursAndFills) {
    ZK_REQUIRE_GL();
    loadGameFonts();
    struct Case { const char* style; bool leftEdge; int column; };
    // x = 0 is the window's middle column (100).
    const Case cases[] = {
        {"0 0 0.1 0.2 1 0 0 10 0 1", true, 100},   // left bound at x
        {"-5 0 0.1 0.2 1 0 0 10 0 1", true, 50},   // x in glyph units
        {"0 0 0.1 0.2 1 0 0 10 1 1", false, 100},  // right bound (one symbol space past the ink) at x
    };
    for (const Case& c : cases) {
        resetGl();
        drawText(parseTextStyle(c.style), "HIH");
        const Pixels px = readPixels();
        ASSERT_GT(px.count(), 0) << c.style;
        if (c.leftEdge) {
            EXPECT_NEAR(px.minX(), c.column, 1.5) << c.style;
        } else {
            EXPECT_LE(px.maxX(), c.column) << c.style;
            EXPECT_GE(px.maxX(), c.column - 4) << c.style;
        }
    }
    // Any other alignment: no offset, the first symbol stands at x in its own
    // glyph coordinates (its left edge at x + left).
    resetGl();
    drawText(parseTextStyle("0 0 0.1 0.2 1 0 0 10 5 1"), "HIH");
    const float hLeft = getFont(textStyleFontId(10))->symbols['H']->left;
    EXPECT_NEAR(readPixels().minX(), (hLeft * 0.1f + 1) * glWidth / 2, 1.5);
    // Centred: the ink is balanced about the middle column.
    resetGl();
    drawText(parseTextStyle("0 0 0.1 0.2 0 1 0 10 2 1"), "HIH");
    Pixels px = readPixels();
    EXPECT_NEAR((px.minX() + px.maxX()) / 2.0, 100.0, 3.0);
    // Colour: the middle of the I stem is pure green.
    const unsigned char* mid = px.at((px.minX() + px.maxX()) / 2, glHeight / 2);
    EXPECT_EQ(mid[0], 0);
    EXPECT_EQ(mid[1], 255);
    EXPECT_EQ(mid[2], 0);
    // Filled text inks the inside of a wide stem, outline text only its edges.
    for (int style : {0, 1}) {
        resetGl();
        drawText(parseTextStyle("0 0 1 0.8 1 1 1 10 2 " + std::to_string(style)), "I");
        const Pixels p = readPixels();
        ASSERT_GT(p.maxX() - p.minX(), 8) << style;
        EXPECT_EQ(p.lit((p.minX() + p.maxX()) / 2, glHeight / 2), style == 1) << style;
        EXPECT_TRUE(p.lit(p.minX(), glHeight / 2)) << style;
    }
    // A font beyond the table draws with the last font; matrices come back.
    resetGl();
    const Feedback f12 = feedback([] { drawText(parseTextStyle("0 0 0.1 0.1 1 1 1 12 0 1"), "A"); });
    const Feedback f10 = feedback([] { drawText(parseTextStyle("0 0 0.1 0.1 1 1 1 10 0 1"), "A"); });
    EXPECT_EQ(f12.polygons, f10.polygons);
    EXPECT_EQ(f12.vertices, f10.vertices);
    GLint mode = 0, depth = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(depth, 1);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
}

TEST(Shapes, FeedbackOfSpheresAndTori) {
    ZK_REQUIRE_GL();
    resetGl();
    glScalef(0.3f, 0.3f, 0.3f);
    glDisable(GL_CULL_FACE);
    const Feedback torus = feedback([] { solidTorus(0.3, 1.0, 6, 8); });
    // Each ring is a strip of sides quads, each reported as one or two polygons.
    EXPECT_GE(torus.polygons, 6 * 8);
    EXPECT_LE(torus.polygons, 2 * 6 * 8);
    const Feedback sphere = feedback([] { solidSphere(1.0, 8, 6); });
    EXPECT_GE(sphere.polygons, 8 * 6);
    const Feedback wire = feedback([] { wireSphere(1.0, 8, 6); });
    EXPECT_EQ(wire.polygons, 0);
    EXPECT_GT(wire.lines, 0);

    GLint modes[2];
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    const Feedback wireT = feedback([] { wireTorus(0.3, 1.0, 6, 8); });
    EXPECT_GT(wireT.lines, 0);
    EXPECT_EQ(wireT.polygons, 0);
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
    EXPECT_EQ(modes[1], GL_FILL);
}
