/*
 * Reads and writes uncompressed 24-bit BMP files that have a 54-byte header. read checks each
 * header field, refuses a file shorter than its declared pixel data before allocating anything,
 * then reads the padded rows and swaps each triple's first and third bytes. write emits the same
 * header layout and padded rows with the same swap, so a written file passes read's checks. Rows
 * stay in file order in both directions. Header fields are handled little-endian, one byte at a
 * time, whatever the host byte order.
 */
#include "gfx/Bitmap.h"

#include <cstdint>
#include <new>
#include <optional>
#include <vector>

namespace zk::bitmap {
namespace {

// A little-endian field read byte by byte; a byte past the end of the file
// makes the whole field -1, which fails every check.
int64_t field(FILE* f, int bytes) {
    // Only 2- and 4-byte fields are read, so a complete field is never negative and -1 cannot be
    // mistaken for data.
    int64_t v = 0;
    bool eof = false;
    for (int i = 0; i < bytes; ++i) {
        int c = std::fgetc(f);
        if (c == EOF) eof = true;
        v |= int64_t(c & 0xff) << (8 * i);
    }
    return eof ? -1 : v;
}

void skip(FILE* f, int bytes) {
    // Skipped bytes are not checked; a short file shows up at a later field or at the size check.
    for (int i = 0; i < bytes; ++i) std::fgetc(f);
}

// Bytes from `pos` to the end (negative when the file ends before `pos`), or
// nothing when the file cannot tell.
std::optional<int64_t> bytesAfter(FILE* f, long pos) {
    // The stream position is restored afterwards, so reading carries on where it was.
    long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return std::nullopt;
    long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    if (end < 0) return std::nullopt;
    return int64_t(end) - pos;
}

void put(FILE* f, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(int((v >> (8 * i)) & 0xff), f);
}

} // namespace

void read(FILE* file, Image<unsigned char>& image) {
    if (!file) throw Error("NULL file pointer");
    const int64_t type = field(file, 2);
    // These 8 bytes are skipped and not validated.
    skip(file, 8);
    const int64_t offset = field(file, 4);
    if (type != 0x4D42) throw Error("Invalid file header type");
    // An offset of 54 means the pixels follow the 40-byte info header directly.
    if (offset != 54) throw Error("Invalid file header size");

    const int64_t biSize = field(file, 4);
    const int64_t biWidth = field(file, 4);
    const int64_t biHeight = field(file, 4);
    const int64_t biPlanes = field(file, 2);
    const int64_t biBitCount = field(file, 2);
    const int64_t biCompression = field(file, 4);
    const int64_t biSizeImage = field(file, 4);
    skip(file, 16);

    if (biSize != 40) throw Error("Invalid info header size");
    if (biWidth <= 0) throw Error("Invalid width (<= 0)");
    if (biHeight <= 0) throw Error("Invalid height (<= 0)");
    if (biPlanes != 1) throw Error("biPlanes != 1");
    if (biBitCount != 24) throw Error("biBitCount != 24 (only RGB supported)");
    if (biCompression != 0) throw Error("biCompression != BI_RGB (only RGB supported)");
    // Rows are padded up to a multiple of 4 bytes. Width 5 gives 15 bytes, padded to 16.
    int64_t lineLength = biWidth * 3;
    if (lineLength % 4) lineLength += 4 - lineLength % 4;
    // lineLength * biHeight may not fit 64 bits; compare by division instead.
    if (biSizeImage < 0 || biSizeImage % biHeight != 0 || biSizeImage / biHeight != lineLength)
        throw Error("biSizeImage != lineLength * biHeight");

    // Allocate only what the file holds: a header declaring more pixels than
    // follow it is a truncated file, refused before any allocation.
    const std::optional<int64_t> available = bytesAfter(file, 54);
    // If the file length cannot be found this check is skipped, and the row reads below still fail
    // on a short file.
    if (available && *available < biSizeImage) throw Error("error reading triples");

    std::vector<unsigned char> row;
    try {
        image.allocate(uint32_t(biWidth), uint32_t(biHeight), 3);
        row.resize(size_t(lineLength));
    } catch (const std::bad_alloc&) {
        throw Error("out of memory");
    }

    // After a full header the position is already 54, so this seek normally does not move.
    if (std::fseek(file, 54, SEEK_SET) != 0) throw Error("error reading triples");
    const size_t w = image.width;
    for (uint32_t y = 0; y < image.height; ++y) {
        // Each row is read whole, padding included. Only the first width × 3 bytes are kept.
        if (std::fread(row.data(), 1, row.size(), file) != row.size()) throw Error("error reading triples");
        unsigned char* out = image.pixels + size_t(y) * w * 3;
        for (size_t x = 0; x < w; ++x) {
            // Byte 2 of each file triple becomes byte 0 of the image, and byte 0 becomes byte 2.
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
}

void write(FILE* file, const Image<unsigned char>& image) {
    uint64_t lineLength = uint64_t(image.width) * 3;
    if (lineLength % 4) lineLength += 4 - lineLength % 4;
    // This is the same padded size that read requires biSizeImage to equal.
    const uint64_t size = lineLength * image.height;

    std::fputc('B', file);
    std::fputc('M', file);
    put(file, 54 + size, 4);
    put(file, 0, 4);
    put(file, 54, 4);
    put(file, 40, 4);
    put(file, image.width, 4);
    put(file, image.height, 4);
    put(file, 1, 2);
    put(file, 24, 2);
    put(file, 0, 4);
    put(file, size, 4);
    put(file, 2925, 4);
    put(file, 2925, 4);
    put(file, 0, 4);
    put(file, 0, 4);

    // A zero-width image is written as the header alone.
    if (image.width == 0) return;
    // The buffer is zero-filled once and only its first width × 3 bytes are overwritten per row,
    // so padding bytes are always zero.
    std::vector<unsigned char> row(size_t(lineLength), 0);
    for (uint32_t y = 0; y < image.height; ++y) {
        const unsigned char* in = image.pixels + size_t(y) * image.width * 3;
        for (size_t x = 0; x < image.width; ++x) {
            row[3 * x] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x];
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
}

} // namespace zk::bitmap
