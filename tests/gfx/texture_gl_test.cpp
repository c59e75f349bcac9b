/*
 * Checks TextureManager against a live GL context. The fixture writes generated BMP and JPEG files
 * into a temporary directory for this process and removes it at teardown. The bound() and param()
 * helpers read back the GL_TEXTURE_2D binding and parameters after each load. The tests cover wrap
 * and filter modes, reloading a name, rows that are not 4-byte aligned, and failed loads that
 * leave the name map unchanged.
 */
#include "gfx/TextureManager.h"

#include "GlContext.h"
#include "ImageFixtures.h"

#include <filesystem>
#include <unistd.h>

using namespace gfxtest;

namespace {

class Textures : public ::testing::Test {
protected:
    void SetUp() override {
        ZK_REQUIRE_GL();
        // The process id in the name keeps test processes running in parallel from sharing a
        // directory.
        dir = std::filesystem::temp_directory_path() / ("zk_gfx_tex_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // The path stays empty when SetUp stops before assigning it, so nothing is removed in that
        // case.
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string p = (dir / name).string();
        writeFile(p, bytes);
        return p;
    }
    static GLint bound() {
        GLint id = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
        return id;
    }
    static GLint param(GLenum p) {
        GLint v = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, p, &v);
        return v;
    }
    std::filesystem::path dir;
};

// Red follows x, green follows y and blue stays fixed: the pixel at (2, 1) gives 80, 60, 100.
uint8_t sample(int x, int y, int c) { return uint8_t(c == 0 ? 40 * x : c == 1 ? 60 * y : 100); }

} // namespace

TEST_F(Textures, LoadBindsWithTheWrapModeAndFilters) {
    TextureManager tm;
    // The mixed-case extensions show that the loader picks the format whatever the case of the
    // extension.
    const std::string bmp = file("t.BMP", makeBmp(BmpLayout{.width = 4, .height = 4}));
    const std::string jpg = file("t.JpG", makeJpeg(8, 8, 3, sample));
    struct Case { std::string name, path; bool clamp; GLint wrap; };
    const Case cases[] = {{"repeat", bmp, false, GL_REPEAT}, {"clamp", jpg, true, GL_CLAMP}};
    for (const Case& c : cases) {
        // A load leaves the new texture bound. The clamp flag chooses between GL_CLAMP and
        // GL_REPEAT, and both loads get linear and mipmapped-linear filters.
        tm.load(c.name, c.path, c.clamp);
        ASSERT_TRUE(tm.has(c.name));
        EXPECT_EQ(bound(), GLint(tm.textures.at(c.name)));
        EXPECT_EQ(param(GL_TEXTURE_WRAP_S), c.wrap) << c.name;
        EXPECT_EQ(param(GL_TEXTURE_WRAP_T), c.wrap) << c.name;
        EXPECT_EQ(param(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(param(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    }
    GLint env = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(env, GL_MODULATE);
    // The texture is unbound first, so the check after it shows the effect of bind() alone.
    glBindTexture(GL_TEXTURE_2D, 0);
    tm.bind("repeat");
    EXPECT_EQ(bound(), GLint(tm.textures.at("repeat")));
}

TEST_F(Textures, LoadingANameAgainBindsTheNewTexture) {
    TextureManager tm;
    // The name has two dots, and only the last extension decides the format.
    const std::string p = file("a.tar.bmp", makeBmp(BmpLayout{.width = 2, .height = 2}));
    tm.load("a", p, false);
    const GLuint first = tm.textures.at("a");
    tm.load("a", p, false);
    const GLuint second = tm.textures.at("a");
    // Loading a name again creates a new texture id and maps the name to it.
    EXPECT_NE(first, second);
    glBindTexture(GL_TEXTURE_2D, 0);
    tm.bind("a");
    EXPECT_EQ(bound(), GLint(second));
    EXPECT_TRUE(glIsTexture(first));
}

TEST_F(Textures, RowsNotFourByteAlignedUploadIntact) {
    // 2 pixels of 3 bytes per row: the upload must not assume 4-byte rows.
    BmpLayout layout{.width = 2, .height = 2};
    // Each channel of each pixel gets its own byte, for example (1, 1, 2) gives 10 + 50 + 100 + 2
    // = 162.
    layout.pixel = [](int64_t x, int64_t y, int c) { return uint8_t(10 + 50 * x + 100 * y + c); };
    TextureManager tm;
    tm.load("odd", file("odd.bmp", makeBmp(layout)), false);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 2);
    std::vector<unsigned char> texels(12);
    // A pack alignment of 1 makes the read-back exactly 12 bytes, two rows of 6 with no padding
    // between them.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(texels[size_t((y * 2 + x) * 3 + c)], layout.pixel(x, y, c));
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // The unpack alignment is back at its default of 4 after the load.
    EXPECT_EQ(alignment, 4);
}

TEST_F(Textures, FailedLoadLeavesTheMapUnchanged) {
    TextureManager tm;
    tm.load("a", file("a.bmp", makeBmp(BmpLayout{})), false);
    const auto before = tm.textures;
    // A BMP with three planes and a missing file both throw Error, and "a" keeps its earlier
    // texture id.
    EXPECT_THROW(tm.load("a", file("b.bmp", makeBmp(BmpLayout{.planes = 3})), false), ITextureManager::Error);
    EXPECT_THROW(tm.load("b", (dir / "none.jpeg").string(), false), ITextureManager::Error);
    EXPECT_EQ(tm.textures, before);
    EXPECT_FALSE(tm.has("b"));
}
