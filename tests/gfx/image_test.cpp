/*
 * Checks the bitmap reader and writer, the image buffer, the JPEG decoder and the texture
 * manager's loaders against files built in memory by the fixture helpers. Bitmap bytes come from
 * makeBmp with a BmpLayout whose fields can be bent one at a time, and are read through MemFile, a
 * file handle over those bytes. readError turns a zk::bitmap::Error into its message so cases
 * compare plain strings. decode returns the JPEG decoder's RGBA buffer together with the size it
 * reported. The texture tests write both formats into a per-process temporary directory and load
 * them by path.
 */
#include "gfx/Bitmap.h"
#include "gfx/Jpeg.h"
#include "gfx/TextureManager.h"

#include "ImageFixtures.h"
#include "tests/support/Fifo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace gfxtest;

namespace {

// Returns the message of the zk::bitmap::Error the read throws, or an empty string when the read
// succeeds; any other exception leaves the test. The image is taken by reference so tests can
// check what a failed read left in it.
std::string readError(const std::vector<uint8_t>& bytes, Image<unsigned char>& image) {
    MemFile f(bytes);
    try {
        zk::bitmap::read(f.get(), image);
    } catch (const zk::bitmap::Error& e) {
        return e.what();
    }
    return "";
}

std::string readError(const std::vector<uint8_t>& bytes) {
    Image<unsigned char> image;
    return readError(bytes, image);
}

// Named after the process id, so test programs running at once use separate directories;
// create_directories leaves an existing one as it is.
std::filesystem::path tempDir() {
    auto dir = std::filesystem::temp_directory_path() / ("zk_gfx_image_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace

TEST(Bitmap, SizesAndPixelsOfSmallFiles) {
    struct Case { int64_t w, h; size_t fileSize; };
    // After the 54-byte headers, each row holds 3 bytes per pixel padded up to a multiple of 4:
    // 1x1 gives 54 + 4 = 58, 3x5 gives 9 padded to 12 for each of 5 rows, and 5x2 gives 15 padded
    // to 16 for each of 2 rows.
    const Case cases[] = {{1, 1, 58}, {2, 2, 54 + 16}, {4, 1, 54 + 12}, {3, 5, 54 + 12 * 5}, {5, 2, 54 + 16 * 2}};
    for (const Case& c : cases) {
        BmpLayout layout;
        layout.width = c.w;
        layout.height = c.h;
        const auto bytes = makeBmp(layout);
        ASSERT_EQ(bytes.size(), c.fileSize) << c.w << "x" << c.h;
        Image<unsigned char> image;
        MemFile f(bytes);
        zk::bitmap::read(f.get(), image);
        ASSERT_EQ(image.width, uint32_t(c.w));
        ASSERT_EQ(image.height, uint32_t(c.h));
        ASSERT_EQ(image.channels, 3u);
        // The image keeps the layout's row order and packs pixels tightly at 3 bytes each, with
        // the row padding dropped.
        for (int64_t y = 0; y < c.h; ++y)
            for (int64_t x = 0; x < c.w; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_EQ(image.pixels[(y * c.w + x) * 3 + ch], layout.pixel(x, y, ch)) << x << "," << y << "," << ch;
    }
}

TEST(Bitmap, EveryHeaderErrorInCheckOrder) {
    struct Case { const char* what; void (*bend)(BmpLayout&); const char* message; };
    // A negative height, and widths or heights of 0xFFFFFFFF with small declared image sizes, get
    // past the earlier checks and are expected to end in the size-mismatch message.
    const Case cases[] = {
        {"offset 138", [](BmpLayout& s) { s.offset = 138; }, "Invalid file header size"},
        {"info header 108", [](BmpLayout& s) { s.biSize = 108; }, "Invalid info header size"},
        {"width 0", [](BmpLayout& s) { s.width = 0; }, "Invalid width (<= 0)"},
        {"height 0", [](BmpLayout& s) { s.height = 0; }, "Invalid height (<= 0)"},
        {"two planes", [](BmpLayout& s) { s.planes = 2; }, "biPlanes != 1"},
        {"32 bpp", [](BmpLayout& s) { s.bitCount = 32; }, "biBitCount != 24 (only RGB supported)"},
        {"RLE", [](BmpLayout& s) { s.compression = 1; }, "biCompression != BI_RGB (only RGB supported)"},
        {"biSizeImage 0", [](BmpLayout& s) { s.sizeImage = 0; }, "biSizeImage != lineLength * biHeight"},
        {"negative height", [](BmpLayout& s) { s.height = -2; }, "biSizeImage != lineLength * biHeight"},
        {"huge width", [](BmpLayout& s) { s.width = 0xFFFFFFFF; s.sizeImage = 12; }, "biSizeImage != lineLength * biHeight"},
        {"huge both", [](BmpLayout& s) { s.width = 0xFFFFFFFF; s.height = 0xFFFFFFFF; s.sizeImage = 4; },
         "biSizeImage != lineLength * biHeight"},
    };
    // Every case starts from a valid 2x2 layout, so the expected message comes only from the
    // fields that case bends.
    for (const Case& c : cases) {
        BmpLayout layout;
        layout.width = 2;
        layout.height = 2;
        c.bend(layout);
        EXPECT_EQ(readError(makeBmp(layout)), c.message) << c.what;
    }
}

TEST(Bitmap, FileLevelErrors) {
    Image<unsigned char> image;
    EXPECT_THROW(
        {
            try {
                // A null file pointer gets its own message; the catch checks it and rethrows so
                // EXPECT_THROW still sees the exception type.
                zk::bitmap::read(nullptr, image);
            } catch (const zk::bitmap::Error& e) {
                EXPECT_STREQ(e.what(), "NULL file pointer");
                throw;
            }
        },
        zk::bitmap::Error);

    auto bytes = makeBmp(BmpLayout{});
    bytes[0] = 'P';
    EXPECT_EQ(readError(bytes), "Invalid file header type");
    // An empty input fails at the very first field, with the same message as a wrong type.
    EXPECT_EQ(readError({}), "Invalid file header type");
    // A header cut short reads -1 for the missing field.
    bytes = makeBmp(BmpLayout{});
    // 16 bytes keep the 14-byte file header and half of the info-header size field after it, which
    // then reads as -1. At 20 bytes that field is whole, and the width field at offset 18 is cut
    // instead.
    bytes.resize(16);
    EXPECT_EQ(readError(bytes), "Invalid info header size");
    bytes = makeBmp(BmpLayout{});
    bytes.resize(20);
    EXPECT_EQ(readError(bytes), "Invalid width (<= 0)");
}

TEST(Bitmap, TruncatedPixelsAreRefusedBeforeAllocating) {
    BmpLayout layout;
    layout.width = 4;
    layout.height = 4;
    auto bytes = makeBmp(layout);
    // One byte short of the pixel data: the read must fail before the image gets a buffer.
    bytes.resize(bytes.size() - 1);
    Image<unsigned char> image;
    EXPECT_EQ(readError(bytes, image), "error reading triples");
    EXPECT_EQ(image.pixels, nullptr);

    // A header that declares 4 GB of pixels in a 60-byte file.
    BmpLayout big;
    // Each row is 16384 * 3 = 49152 bytes, so the declared size is far beyond the bytes present,
    // and the check has to come before allocation.
    big.width = 16384;
    big.height = 65535;
    bytes = makeBmp(big);
    bytes.resize(60);
    EXPECT_EQ(readError(bytes, image), "error reading triples");
    EXPECT_EQ(image.pixels, nullptr);

    // The same header cut inside its last, unread bytes: no pixel data at all.
    for (size_t cutAt : {50u, 53u}) {
        bytes = makeBmp(big);
        bytes.resize(cutAt);
        EXPECT_EQ(readError(bytes, image), "error reading triples") << cutAt;
        EXPECT_EQ(image.pixels, nullptr) << cutAt;
    }
}

// An image filled by an earlier read keeps its buffer and its size when a later read fails a
// header check.
TEST(Bitmap, FailureBeforeFillingKeepsTheImage) {
    BmpLayout layout;
    layout.width = 3;
    layout.height = 2;
    MemFile f(makeBmp(layout));
    Image<unsigned char> image;
    zk::bitmap::read(f.get(), image);
    unsigned char* const before = image.pixels;
    EXPECT_EQ(readError(makeBmp(BmpLayout{.width = 0}), image), "Invalid width (<= 0)");
    EXPECT_EQ(image.pixels, before);
    EXPECT_EQ(image.width, 3u);
}

TEST(Bitmap, WriteThenReadGivesTheSameImage) {
    for (auto [w, h] : {std::pair{1u, 1u}, {2u, 3u}, {5u, 4u}, {7u, 1u}}) {
        Image<unsigned char> image;
        image.allocate(w, h, 3);
        // Byte values i * 37 + 11 wrap modulo 256, so neighbouring bytes differ and a swapped
        // channel or row would show.
        for (size_t i = 0; i < image.size(); ++i) image.pixels[i] = uint8_t(i * 37 + 11);
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        zk::bitmap::write(f, image);
        // Row length is rounded up to a multiple of 4 bytes: for w = 5, (15 + 3) / 4 * 4 = 16, so
        // a 5x4 image writes 54 + 64 = 118 bytes.
        uint64_t line = (w * 3 + 3) / 4 * 4;
        EXPECT_EQ(std::ftell(f), long(54 + line * h));
        std::rewind(f);
        Image<unsigned char> back;
        zk::bitmap::read(f, back);
        std::fclose(f);
        ASSERT_EQ(back.width, w);
        ASSERT_EQ(back.height, h);
        EXPECT_EQ(std::vector<uint8_t>(back.pixels, back.pixels + back.size()),
                  std::vector<uint8_t>(image.pixels, image.pixels + image.size()));
    }
}

// Moving leaves the source with a null pointer. Move assignment onto an image that already holds
// pixels takes over the source's pointer and size.
TEST(Image, MoveTransfersOwnership) {
    Image<unsigned char> a;
    a.allocate(2, 2, 3);
    unsigned char* p = a.pixels;
    Image<unsigned char> b(std::move(a));
    EXPECT_EQ(a.pixels, nullptr);
    EXPECT_EQ(b.pixels, p);
    Image<unsigned char> c;
    c.allocate(1, 1, 3);
    c = std::move(b);
    EXPECT_EQ(c.pixels, p);
    EXPECT_EQ(c.width, 2u);
}

namespace {

// Red grows with x and green with y, by 30 per step, while blue stays at 200; with x and y below 8
// the values stay within 0..210.
uint8_t rgbSample(int x, int y, int c) { return uint8_t(c == 0 ? x * 30 : c == 1 ? y * 30 : 200); }

// The decoder's RGBA buffer is released with std::free when the result goes out of scope.
struct JpegResult {
    std::unique_ptr<unsigned char, decltype(&std::free)> rgba{nullptr, &std::free};
    uint32_t w = 0, h = 0;
};

JpegResult decode(const std::vector<uint8_t>& bytes) {
    MemFile f(bytes);
    JpegResult r;
    r.rgba.reset(readJpeg(f.get(), &r.w, &r.h));
    return r;
}

} // namespace

TEST(Jpeg, RgbDecodesTopRowFirstWithOpaqueAlpha) {
    const auto r = decode(makeJpeg(8, 6, 3, rgbSample, 100));
    ASSERT_NE(r.rgba, nullptr);
    EXPECT_EQ(r.w, 8u);
    EXPECT_EQ(r.h, 6u);
    // The decoded buffer holds 4 bytes per pixel, starting from the top row. Colours may be off by
    // a few levels because JPEG is lossy, but alpha is exactly 255.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const unsigned char* p = r.rgba.get() + (y * 8 + x) * 4;
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], rgbSample(x, y, c), 4) << x << "," << y << "," << c;
            EXPECT_EQ(p[3], 255);
        }
}

TEST(Jpeg, NonRgbCorruptAndTruncatedGiveNull) {
    const auto rgb = makeJpeg(32, 32, 3, rgbSample);
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    std::vector<Case> cases = {
        {"grayscale", makeJpeg(8, 8, 1, rgbSample)},
        {"cmyk", makeJpeg(8, 8, 4, rgbSample)},
        {"empty", {}},
        {"not a jpeg", makeBmp(BmpLayout{})},
        {"header only", std::vector<uint8_t>(rgb.begin(), rgb.begin() + 20)},
        {"truncated", std::vector<uint8_t>(rgb.begin(), rgb.begin() + long(rgb.size() * 2 / 3))},
    };
    auto corrupt = rgb;
    // Scramble the frame header's component count and sampling.
    for (size_t i = 2; i + 1 < corrupt.size(); ++i)
        if (corrupt[i] == 0xFF && corrupt[i + 1] == 0xC0) {
            corrupt[i + 9] = 7;
            break;
        }
    cases.push_back({"corrupt frame header", corrupt});
    // A header declaring 20000 x 20000 pixels is refused before decoding.
    auto huge = rgb;
    for (size_t i = 2; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            // Height at offsets 5-6 and width at 7-8 are big-endian: 20000 >> 8 = 78 and 20000 &
            // 0xFF = 32, and 78 * 256 + 32 = 20000.
            huge[i + 5] = huge[i + 7] = 20000 >> 8;
            huge[i + 6] = huge[i + 8] = 20000 & 0xFF;
            break;
        }
    cases.push_back({"huge declared size", huge});
    for (const Case& c : cases) {
        const auto r = decode(c.bytes);
        EXPECT_EQ(r.rgba, nullptr) << c.what;
    }
    // The unedited picture decodes, so each null result above comes from that case's own edit.
    EXPECT_NE(decode(rgb).rgba, nullptr);
}

TEST(Jpeg, NonRgbPicturesReportTheirSizeAndTheFormatError) {
    for (int components : {1, 4}) {
        // Grey and CMYK pictures print one line to stderr and still report their width and height,
        // though no buffer comes back.
        testing::internal::CaptureStderr();
        const auto r = decode(makeJpeg(8, 5, components, rgbSample));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid JPEG Format\n") << components;
        EXPECT_EQ(r.rgba, nullptr) << components;
        EXPECT_EQ(r.w, 8u) << components;
        EXPECT_EQ(r.h, 5u) << components;
    }
    // A corrupt file says nothing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode(makeBmp(BmpLayout{})).rgba, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Jpeg, NullArgumentsGiveNull) {
    uint32_t w, h;
    EXPECT_EQ(readJpeg(nullptr, &w, &h), nullptr);
}

// Each test gets a fresh temporary directory, removed with all its contents afterwards, so files
// from one test never reach the next.
class TextureFiles : public ::testing::Test {
protected:
    void SetUp() override { dir = tempDir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST_F(TextureFiles, LoadersFillRgbImages) {
    BmpLayout layout;
    layout.width = 3;
    layout.height = 2;
    writeFile(path("a.bmp"), makeBmp(layout));
    Image<unsigned char> bmp;
    loadBitmapImage(path("a.bmp"), bmp);
    EXPECT_EQ(bmp.width, 3u);
    EXPECT_EQ(bmp.channels, 3u);
    // Index 3 is the red byte of pixel (1, 0), which shows the bitmap loader returns tightly
    // packed 3-byte pixels.
    EXPECT_EQ(bmp.pixels[3], layout.pixel(1, 0, 0));

    writeFile(path("b.jpg"), makeJpeg(4, 2, 3, rgbSample, 100));
    Image<unsigned char> jpg;
    loadJpegImage(path("b.jpg"), jpg);
    EXPECT_EQ(jpg.width, 4u);
    EXPECT_EQ(jpg.height, 2u);
    EXPECT_EQ(jpg.channels, 3u);
    // (1 * 4 + 3) * 3 = 21 is pixel x = 3, y = 1 in the 3-channel image the JPEG loader fills.
    EXPECT_NEAR(jpg.pixels[(1 * 4 + 3) * 3 + 0], rgbSample(3, 1, 0), 4);
    EXPECT_NEAR(jpg.pixels[(1 * 4 + 3) * 3 + 1], rgbSample(3, 1, 1), 4);
}

TEST_F(TextureFiles, BmpAndJpegRowsComeInOppositeOrder) {
    // One picture, top half white, bottom half black, in both formats.
    const int w = 16, h = 16;
    BmpLayout layout;
    layout.width = w;
    layout.height = h;
    layout.pixel = [](int64_t, int64_t y, int) { return uint8_t(y < 8 ? 0 : 255); };  // file row 0 = bottom
    writeFile(path("p.bmp"), makeBmp(layout));
    writeFile(path("p.jpg"), makeJpeg(w, h, 3, [](int, int y, int) { return uint8_t(y < 8 ? 255 : 0); }, 100));
    Image<unsigned char> bmp, jpg;
    loadBitmapImage(path("p.bmp"), bmp);
    loadJpegImage(path("p.jpg"), jpg);
    // The bitmap loader keeps the file's bottom-up rows, so its first row is the black bottom
    // half. The JPEG's first row is its white top.
    EXPECT_EQ(bmp.pixels[0], 0);
    EXPECT_GT(jpg.pixels[0], 240);
    // (15 * w) * 3 is the first byte of row 15, the last row.
    EXPECT_EQ(bmp.pixels[(15 * w) * 3], 255);
    EXPECT_LT(jpg.pixels[(15 * w) * 3], 15);
}

TEST_F(TextureFiles, ErrorsBeforeAnyGlCall) {
    writeFile(path("bad.bmp"), makeBmp(BmpLayout{.bitCount = 32}));
    writeFile(path("grey.jpg"), makeJpeg(8, 8, 1, rgbSample));
    writeFile(path("noext"), makeBmp(BmpLayout{}));
    // Texture names come from world files: what is no regular file is not
    // found, and a FIFO must not block the load.
    zk::test::Fifo bmpFifo(path("fifo.bmp")), jpgFifo(path("fifo.jpg"));
    std::filesystem::create_directory(path("dir.bmp"));
    struct Case { std::string p; std::string message; };
    // Extensions match without regard to case, since .BMP and .JpG reach the file lookup, and only
    // the last extension counts, as missing.tar.bmp shows; .Tga and .png are refused by extension.
    const Case cases[] = {
        {path("noext"), "null extension not supported."},
        {path("x.png"), "extension '.png' not supported."},
        {path("x.Tga"), "extension '.Tga' not supported."},
        {path("missing.BMP"), "file '" + path("missing.BMP") + "' not found."},
        {path("missing.JpG"), "file '" + path("missing.JpG") + "' not found."},
        {path("missing.tar.bmp"), "file '" + path("missing.tar.bmp") + "' not found."},
        {path("fifo.bmp"), "file '" + path("fifo.bmp") + "' not found."},
        {path("fifo.jpg"), "file '" + path("fifo.jpg") + "' not found."},
        {path("dir.bmp"), "file '" + path("dir.bmp") + "' not found."},
        {path("bad.bmp"), "couldn't load bitmap: biBitCount != 24 (only RGB supported)"},
        {path("grey.jpg"), "couldn't load '" + path("grey.jpg") + "'."},
    };
    auto tm = makeTextureManager();
    for (const Case& c : cases) {
        try {
            tm->load("t", c.p, false);
            ADD_FAILURE() << c.p << " loaded";
        } catch (const ITextureManager::Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // A failed load registers nothing under the name it was given.
        EXPECT_FALSE(tm->has("t"));
    }
    EXPECT_FALSE(bmpFifo.blocked() || jpgFifo.blocked());
    try {
        // Binding a name that was never loaded throws, with the name in the message.
        tm->bind("nothing");
        ADD_FAILURE();
    } catch (const ITextureManager::Error& e) {
        EXPECT_STREQ(e.what(), "unrecognized texture name 'nothing'.");
    }
}
