/*
 * Tests drawWorld under an orthographic projection set in window pixels, so each surface is a
 * square placed on known pixels. Texture files hold a four-colour picture written as a BMP (bottom
 * row first) or a JPEG (top row first), and pixels are sampled in each quadrant. The tests cover
 * texture orientation, map colours under notex, flat tints, vertex light, skipped invisible
 * surfaces, and the reporting of missing or unbindable textures. The fixture's draw helper also
 * requires balanced GL stacks, texturing off afterwards and no GL error.
 */
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <filesystem>
#include <memory>

#include "GlFixture.h"
#include "gfx/Bitmap.h"
#include "gfx/TextureManager.h"
#include "render/WorldRenderer.h"

namespace zk {
namespace {

using namespace rendertest;
namespace fs = std::filesystem;

// Quadrant colours of the test picture, as seen upright: bottom left red,
// bottom right green, top left blue, top right white.
Rgb quadrant(bool right, bool top) {
    if (!top) return right ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
    return right ? Rgb{255, 255, 255} : Rgb{0, 0, 255};
}

constexpr int kSide = 64;

fs::path textureDir() {
    fs::path d = fs::path(ZK_BINARY_DIR) / "render_gl_textures";
    fs::create_directories(d);
    return d;
}

std::string writeBmp() {
    Image<unsigned char> img;
    img.allocate(kSide, kSide, 3);
    // BMP row 0 is the bottom, so rows 32 and up take the top colours.
    for (int y = 0; y < kSide; ++y)  // row 0 is the picture's bottom
        for (int x = 0; x < kSide; ++x)
            for (int c = 0; c < 3; ++c)
                img.pixels[(y * kSide + x) * 3 + c] = uint8_t(quadrant(x >= kSide / 2, y >= kSide / 2)[c]);
    std::string path = (textureDir() / ("checker-" + std::to_string(getpid()) + ".bmp")).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    zk::bitmap::write(f, img);
    std::fclose(f);
    return path;
}

std::string writeJpeg() {
    std::vector<unsigned char> rgb(kSide * kSide * 3);
    // In the JPEG buffer, rows below 32 take the top colours.
    for (int row = 0; row < kSide; ++row)  // scanline 0 is the picture's top
        for (int x = 0; x < kSide; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(row * kSide + x) * 3 + c] = uint8_t(quadrant(x >= kSide / 2, row < kSide / 2)[c]);
    std::string path = (textureDir() / ("checker-" + std::to_string(getpid()) + ".jpg")).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = kSide;
    cinfo.image_height = kSide;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Even at quality 100 the JPEG checks allow a tolerance of 40, since compression blurs the
    // quadrant edges.
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // next_scanline is the index of the row to write; one row is passed per call.
        JSAMPROW row = &rgb[cinfo.next_scanline * kSide * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
    return path;
}

// A square from (40, 40) to (200, 200) in window pixels, texture coordinates
// 0..1, vertex colour `light`.
Surface square(const std::string& texname, float light = 1) {
    Surface s;
    const float xy[4][2] = {{40, 40}, {200, 40}, {200, 200}, {40, 200}};
    for (auto& p : xy) {
        Vertex v;
        v.x = p[0];
        v.y = p[1];
        // s and t run from 0 at pixel 40 to 1 at pixel 200. Pixel 80 maps to 0.25, inside the
        // lower-left quadrant.
        v.s = (p[0] - 40) / 160;
        v.t = (p[1] - 40) / 160;
        v.r = v.g = v.b = light;
        v.a = 1;
        s.points.push_back(v);
    }
    s.normal[2] = 1;
    s.texname = texname;
    return s;
}

struct WorldGl : ::testing::Test {
    std::unique_ptr<ITextureManager> textures = makeTextureManager();
    World world;
    const float eye[3] = {0, 0, 0};
    void SetUp() override { reset(); }
    // A cleared window with a pixel projection.
    void reset() {
        openWindow();
        glMatrixMode(GL_PROJECTION);
        // With this projection, vertex coordinates are window pixels.
        glOrtho(0, kWidth, 0, kHeight, -1, 1);
        glMatrixMode(GL_MODELVIEW);
    }
    // world.colors is kept parallel to world.surfs: entry i is surface i's map colour.
    void add(Surface s, std::array<float, 3> mapColour = {0, 0, 0}) {
        world.surfs.push_back(std::move(s));
        world.colors.push_back(mapColour);
    }
    void draw(bool notex = false, bool nolight = false) {
        GlStacks before = GlStacks::now();
        drawWorld(world, *textures, eye, notex, nolight);
        EXPECT_TRUE(GlStacks::now() == before);
        // drawWorld must leave 2-D texturing disabled whatever it drew.
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        expectNoGlError();
    }
};

void expectNear(Rgb got, Rgb want, int tolerance, const char* what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

TEST_F(WorldGl, BmpUprightJpegUpsideDown) {
    add(square(writeBmp()));
    draw();
    expectNear(pixel(80, 80), quadrant(false, false), 2, "bmp bottom left");
    expectNear(pixel(160, 80), quadrant(true, false), 2, "bmp bottom right");
    expectNear(pixel(80, 160), quadrant(false, true), 2, "bmp top left");
    expectNear(pixel(160, 160), quadrant(true, true), 2, "bmp top right");

    // A JPEG decodes top row first and is uploaded as it comes, so its top
    // lands at t = 0: the picture shows upside down where a BMP stands upright.
    reset();
    world.surfs[0].texname = writeJpeg();
    draw();
    expectNear(pixel(80, 80), quadrant(false, true), 40, "jpeg at the bottom left");
    expectNear(pixel(80, 160), quadrant(false, false), 40, "jpeg at the top left");
    expectNear(pixel(160, 160), quadrant(true, false), 40, "jpeg at the top right");
}

TEST_F(WorldGl, NotexUsesMapColoursAndFlatColours) {
    Surface flat = square(writeBmp());
    flat.flat = true;
    flat.color[0] = 1;
    flat.color[1] = 1;
    flat.color[2] = 0;
    // The flat square moves to 140..300, so pixel 60 sees only the first square and pixel 250 only
    // the flat one.
    for (auto& p : flat.points) p.x += 100;  // right half, overlapping
    add(square(writeBmp()), {0, 0, 1});
    add(flat);
    draw(true, false);
    // Under notex, a plain surface shows its map colour (0, 0, 1) as blue and a flat one shows its
    // own colour.
    expectNear(pixel(60, 100), {0, 0, 255}, 1, "map colour");
    expectNear(pixel(250, 100), {255, 255, 0}, 1, "flat colour");
}

TEST_F(WorldGl, FlatTintsTheTexture) {
    // A vertex light of 0.25 would darken red to about 64; the red reading of 255 shows the light
    // is ignored.
    Surface s = square(writeBmp(), 0.25f);
    s.flat = true;
    s.color[0] = 1;
    s.color[1] = 0;
    s.color[2] = 0;
    add(s);
    draw();
    // Red times red stays red, green times red is black, white gives red; the
    // vertex light of a flat surface is not used.
    expectNear(pixel(80, 80), {255, 0, 0}, 2, "red quadrant");
    expectNear(pixel(160, 80), {0, 0, 0}, 2, "green quadrant");
    expectNear(pixel(160, 160), {255, 0, 0}, 2, "white quadrant");
}

TEST_F(WorldGl, VertexLightUnlessNolight) {
    add(square(writeBmp(), 0.5f));
    draw();
    // A light of 0.5 times the white texel gives about 128.
    expectNear(pixel(160, 160), {128, 128, 128}, 3, "lit");
    reset();
    // nolight ignores the vertex colours, so the white texel shows at full 255.
    draw(false, true);
    expectNear(pixel(160, 160), {255, 255, 255}, 2, "nolight");
}

TEST_F(WorldGl, InvisibleSurfacesAreSkipped) {
    Surface s = square(writeBmp());
    s.visible = false;
    add(s);
    draw();
    EXPECT_EQ(litPixels(0, 0, kWidth, kHeight), 0);
}

TEST_F(WorldGl, MissingTextureReportedOnceThenPlain) {
    // A missing file is reported once on stderr and its name is cleared. The surface then draws
    // with its vertex colours at 0.5, about 128, and the second draw prints nothing.
    const std::string missing = (textureDir() / "missing.bmp").string();
    add(square(missing, 0.5f));
    ::testing::internal::CaptureStderr();
    draw();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "couldn't load texture '" + missing + "':file '" + missing + "' not found.\n");
    EXPECT_EQ(world.surfs[0].texname, "");
    expectNear(pixel(100, 100), {128, 128, 128}, 3, "untextured with its vertex colours");
    ::testing::internal::CaptureStderr();
    draw();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A cache that claims every name and fails to bind it.
struct FailingBind : ITextureManager {
    void load(const std::string&, const std::string&, bool) override {}
    // Every nonempty name counts as loaded, so drawWorld goes straight to bind, which always
    // throws.
    bool has(const std::string& name) override { return !name.empty(); }
    void bind(const std::string& name) override { throw Error("unrecognized texture name '" + name + "'."); }
};

// A failed bind is reported, with a different message from a load failure. The name is kept,
// texturing ends disabled, and the surface still draws white. The empty-named second surface is
// drawn with no bind attempt.
TEST_F(WorldGl, FailedBindReportedAndDrawingGoesOn) {
    FailingBind failing;
    add(square("x.bmp"));
    add(square(""));
    ::testing::internal::CaptureStderr();
    drawWorld(world, failing, eye, false, false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Couldn't load texture 'x.bmp':unrecognized texture name 'x.bmp'.\n");
    EXPECT_EQ(world.surfs[0].texname, "x.bmp");
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    expectNear(pixel(100, 100), {255, 255, 255}, 1, "drawn anyway");
}

TEST_F(WorldGl, ShortPolygonsAndMissingMapColours) {
    // A two-point polygon draws nothing, both textured and under notex, even with no map colour
    // entry and an empty colour list.
    Surface two = square("");
    two.points.resize(2);
    world.surfs.push_back(two);  // no map colour for it
    draw(true, false);
    draw(false, false);
    EXPECT_EQ(litPixels(0, 0, kWidth, kHeight), 0);
}

}  // namespace
}  // namespace zk
