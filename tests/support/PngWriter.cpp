/*
 * Writes an 8-bit RGB picture as a PNG file. Rows are put in top-first order, each row is prefixed
 * with filter byte 0, and all rows are deflated together with zlib. The result is wrapped in IHDR,
 * IDAT and IEND chunks after the signature. Returns false if compression, opening, writing or
 * closing fails.
 */
#include "tests/support/PngWriter.h"

#include <zlib.h>

#include <cstdio>

namespace zk::testpng {

bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
              bool bottomUp) {
    auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
    };
    const size_t stride = size_t(width) * 3;
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (stride + 1));
    for (int y = 0; y < height; ++y) {
        // With bottomUp, output row y takes source row height-1-y; for height 3, y 0, 1, 2 read
        // rows 2, 1, 0.
        const size_t row = size_t(bottomUp ? height - 1 - y : y);
        raw.push_back(0);  // no filter: the pictures' flat areas deflate best as they are
        raw.insert(raw.end(), rgb.begin() + long(row * stride), rgb.begin() + long((row + 1) * stride));
    }
    uLongf zSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(zSize);
    if (compress2(z.data(), &zSize, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK) return false;
    z.resize(zSize);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        be32(out, uint32_t(data.size()));
        const size_t body = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        // The CRC covers the type and data but not the length, which is why body marks where the
        // type begins.
        be32(out, uint32_t(crc32(0, out.data() + body, uInt(out.size() - body))));
    };
    std::vector<uint8_t> ihdr;
    be32(ihdr, uint32_t(width));
    be32(ihdr, uint32_t(height));
    // Bit depth 8, colour type 2 (RGB), then default compression, filter method and no interlace.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", z);
    chunk("IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose is checked as well, because buffered bytes can still fail to reach the file when it
    // closes.
    return std::fclose(f) == 0 && ok;
}

}  // namespace zk::testpng
