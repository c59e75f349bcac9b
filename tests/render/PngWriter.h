// A minimal PNG writer for review pictures: 8-bit RGB, zlib stream of stored
// (uncompressed) deflate blocks, so it needs no compression library.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace rendertest {

// Bitwise CRC-32 over the reflected PNG polynomial; 0u - (crc & 1u) is all ones only when the low
// bit is set, so the polynomial is xored in just then. The inversion on entry and exit lets a
// previous result be passed as crc to continue a running checksum.
inline uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes v big-endian, most significant byte first, as PNG lengths and CRCs need.
inline void putBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// The length counts the body only, while the CRC covers the four type bytes and the body, not the
// length.
inline void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
    putBe32(out, uint32_t(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putBe32(out, crc32(typed.data(), typed.size()));
}

// rgb holds height rows of width pixels, bottom row first (GL readback order);
// the file stores the top row first.
inline bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (width * 3 + 1));
    // Rows go out top first, each led by filter byte 0; 240 rows of 320 pixels give 240 × 961 =
    // 230640 raw bytes.
    for (int row = height - 1; row >= 0; --row) {
        raw.push_back(0);  // no filter
        const uint8_t* p = &rgb[size_t(row) * width * 3];
        raw.insert(raw.end(), p, p + size_t(width) * 3);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        // Adler-32 of the raw bytes, written big-endian after the blocks to close the zlib stream.
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    // Stored blocks hold at most 65535 bytes, each with a final-block flag and little-endian LEN
    // then NLEN. The at == 0 test and the break make empty input still emit one final empty block.
    // 230640 bytes make four blocks, the last of 34035.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n >= raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        if (raw.empty()) break;
    }
    putBe32(z, (b << 16) | a);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    putBe32(ihdr, uint32_t(width));
    putBe32(ihdr, uint32_t(height));
    // Bit depth 8, colour type 2 (RGB), then compression, filter and interlace 0.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // False if the file could not be opened or the write failed.
    return bool(f);
}

}  // namespace rendertest
