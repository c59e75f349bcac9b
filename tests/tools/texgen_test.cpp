// The generated textures load through the game's own loaders; a contact
// sheet of them is saved as textures-review.png in the build tree.
#include "gfx/TextureManager.h"

#include "tests/support/PngWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The extension of each name picks its loader in load below.
const char* const textures[] = {"debug.bmp", "floor.jpg",    "wall.bmp", "metal.jpg",
                                "concrete.bmp", "grate.bmp", "lava.jpg", "wood.jpg"};

void load(const std::string& name, Image<unsigned char>& image) {
    const std::string path = std::string(ZK_RUN_DIR) + "/" + name;
    // The last four characters choose the loader: ".bmp" goes to the bitmap loader, anything else
    // to the JPEG loader.
    if (name.substr(name.size() - 4) == ".bmp")
        loadBitmapImage(path, image);
    else
        loadJpegImage(path, image);
}

} // namespace

TEST(TextureGenerator, EveryTextureLoadsAsASquarePowerOfTwo) {
    for (const char* t : textures) {
        Image<unsigned char> image;
        ASSERT_NO_THROW(load(t, image)) << t;
        EXPECT_EQ(image.width, image.height) << t;
        // w & (w - 1) clears the lowest set bit, so zero means a single bit: 256 & 255 = 0, but
        // 192 & 191 = 128.
        EXPECT_EQ(image.width & (image.width - 1), 0u) << t;
        EXPECT_GE(image.width, 64u) << t;
    }
}

TEST(TextureGenerator, DebugCheckerHasGridLinesAndAlternatingSquares) {
    Image<unsigned char> image;
    load("debug.bmp", image);
    ASSERT_EQ(image.width, 256u);
    // Pixels are 3 bytes each, row-major and 256 wide; offset +1 reads the green byte as the grey
    // level.
    auto grey = [&](int x, int y) { return image.pixels[size_t(y * 256 + x) * 3 + 1]; };
    // BMP row 0 is the picture's bottom row: picture row 255 - y.
    const int y = 255 - 48;
    EXPECT_LT(grey(32, y), 60);                 // a grid line
    // Samples 32 pixels apart fall in neighbouring squares, and samples 64 apart fall in squares
    // of the same shade.
    EXPECT_NE(grey(48 + 4, y), grey(80 + 4, y));  // neighbouring squares differ
    EXPECT_EQ(grey(48 + 4, y), grey(112 + 4, y));  // every other square matches
}

TEST(TextureGenerator, ReviewSheet) {
    // A 4 × 2 sheet of 256-pixel cells holds the eight textures, and larger images are cropped to
    // the cell.
    const int cell = 256, width = cell * 4, height = cell * 2;
    std::vector<uint8_t> rgb(size_t(width) * height * 3, 0);
    int k = 0;
    for (const char* t : textures) {
        Image<unsigned char> image;
        load(t, image);
        const bool bmp = std::string(t).find(".bmp") != std::string::npos;
        // Texture k goes to column k % 4 and row k / 4; k = 5 lands at (256, 256).
        const int ox = (k % 4) * cell, oy = (k / 4) * cell;
        for (uint32_t y = 0; y < image.height && y < uint32_t(cell); ++y)
            for (uint32_t x = 0; x < image.width && x < uint32_t(cell); ++x) {
                const uint32_t sy = bmp ? image.height - 1 - y : y;  // show both upright
                for (int c = 0; c < 3; ++c)
                    rgb[size_t((oy + int(y)) * width + ox + int(x)) * 3 + c] =
                        image.pixels[size_t(sy * image.width + x) * 3 + c];
            }
        ++k;
    }
    const std::string out = std::string(ZK_BINARY_DIR) + "/textures-review.png";
    ASSERT_TRUE(zk::testpng::writePng(out, width, height, rgb)) << out;
}
