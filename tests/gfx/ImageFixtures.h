// BMP and JPEG files built in memory for the image and texture tests.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace gfxtest {

// A 24-bit BMP whose header fields can be bent one at a time.
struct BmpLayout {
    // Widths and heights are 64-bit so a test can ask for values that do not fit the 4-byte header
    // fields; put keeps only the low bytes. The defaults describe a valid 1x1, 24-bit,
    // uncompressed picture whose pixel data starts right after the 54-byte header.
    int64_t width = 1, height = 1;
    uint32_t offset = 54, biSize = 40;
    uint16_t planes = 1, bitCount = 24;
    uint32_t compression = 0;
    int64_t sizeImage = -1;  // -1: lineLength * height
    // Pixel (x, y) in file row order, as R, G, B.
    uint8_t (*pixel)(int64_t x, int64_t y, int c) = [](int64_t x, int64_t y, int c) {
        // Values wrap modulo 256 through the cast; for example x=1, y=0, c=2 gives 40+0+180+1 =
        // 221.
        return uint8_t(x * 40 + y * 7 + c * 90 + 1);
    };
};

// BMP rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, padded to 16; width 4
// gives 12, which is left as it is.
inline int64_t bmpLineLength(int64_t width) {
    int64_t l = width * 3;
    return l % 4 ? l + 4 - l % 4 : l;
}

// Writes little-endian, low byte first: 54 in 4 bytes becomes 36 00 00 00. A width of -1 cast to
// uint64_t comes out as FF FF FF FF.
inline void put(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

inline std::vector<uint8_t> makeBmp(const BmpLayout& s) {
    const int64_t line = bmpLineLength(s.width);
    const int64_t size = s.sizeImage >= 0 ? s.sizeImage : line * s.height;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    // The file-size field always counts the fixed 54 header bytes plus the image size, even when
    // offset or biSize is bent.
    put(out, uint64_t(54 + size), 4);
    put(out, 0, 4);
    put(out, s.offset, 4);
    put(out, s.biSize, 4);
    put(out, uint64_t(s.width), 4);
    put(out, uint64_t(s.height), 4);
    put(out, s.planes, 2);
    put(out, s.bitCount, 2);
    put(out, s.compression, 4);
    put(out, uint64_t(size), 4);
    // Horizontal and vertical resolution fields, both set to the same fixed value.
    put(out, 2925, 4);
    put(out, 2925, 4);
    put(out, 0, 4);
    put(out, 0, 4);
    // Pixel rows are written only for dimensions from 1 to 4095, so headers bent to zero, negative
    // or huge sizes produce files that hold the header alone.
    if (s.width > 0 && s.height > 0 && s.width < 4096 && s.height < 4096) {
        for (int64_t y = 0; y < s.height; ++y) {
            for (int64_t x = 0; x < s.width; ++x)
                for (int c = 2; c >= 0; --c) out.push_back(s.pixel(x, y, c));
            for (int64_t k = s.width * 3; k < line; ++k) out.push_back(0);
        }
    }
    return out;
}

// A FILE over a copy of the bytes; closed by the destructor.
class MemFile {
public:
    // An empty input gets one dummy byte so data() is not null, and the stream is opened over 0
    // bytes. If fmemopen refuses a zero size, an empty temporary file stands in, so readers still
    // get an empty stream.
    explicit MemFile(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
        if (bytes_.empty()) bytes_.push_back(0), empty_ = true;
        f_ = fmemopen(bytes_.data(), empty_ ? 0 : bytes_.size(), "rb");
        if (!f_ && empty_) f_ = std::tmpfile();
    }
    ~MemFile() {
        if (f_) std::fclose(f_);
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    FILE* get() const { return f_; }

private:
    // The stream reads straight from this buffer, so it has to outlive f_. The destructor closes
    // f_ before the members are destroyed.
    std::vector<uint8_t> bytes_;
    bool empty_ = false;
    FILE* f_ = nullptr;
};

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// JPEG encoding with libjpeg; `components` 1 (grey), 3 (RGB) or 4 (CMYK).
inline std::vector<uint8_t> makeJpeg(int width, int height, int components,
                                     uint8_t (*sample)(int x, int y, int c), int quality = 95) {
    // jpeg_std_error installs libjpeg's default error handler, which ends the process on a fatal
    // error instead of returning.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    // libjpeg allocates `mem` with malloc while compressing. It is copied into the result and then
    // released with free further down.
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (components == 3) {
        // No chroma subsampling, so small test pictures keep their colours.
        for (int i = 0; i < 3; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(width) * size_t(components));
    // jpeg_write_scanlines advances next_scanline by one per row written, which ends the loop
    // after image_height rows.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) row[size_t(x * components + c)] = sample(x, y, c);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> out(mem, mem + memSize);
    std::free(mem);
    jpeg_destroy_compress(&cinfo);
    return out;
}

} // namespace gfxtest
