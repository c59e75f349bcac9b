// Arbitrary bytes must give null or an RGBA picture of the size reported,
// without ending the process, leaking, or reading out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gfx/Jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 8192) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    uint32_t w = 0, h = 0;
    unsigned char* rgba = readJpeg(f, &w, &h);
    std::fclose(f);
    if (!rgba) return 0;
    if (w == 0 || h == 0 || uint64_t(w) * h > jpegMaxPixels) std::abort();
    // Every alpha is opaque; touching the last byte checks the buffer's size.
    if (rgba[(size_t(w) * h - 1) * 4 + 3] != 255) std::abort();
    std::free(rgba);
    return 0;
}
