// Arbitrary bytes must give an image or a zk::bitmap::Error; an image read
// back must survive a write-read round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 16384) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    Image<unsigned char> image;
    bool ok = true;
    try {
        zk::bitmap::read(f, image);
    } catch (const zk::bitmap::Error&) {
        ok = false;
    }
    std::fclose(f);
    if (!ok) return 0;
    // Whatever was read fits in the bytes given.
    if (image.size() > size) std::abort();
    FILE* t = std::tmpfile();
    if (!t) return 0;
    zk::bitmap::write(t, image);
    std::rewind(t);
    Image<unsigned char> back;
    zk::bitmap::read(t, back);
    std::fclose(t);
    if (back.width != image.width || back.height != image.height ||
        std::memcmp(back.pixels, image.pixels, image.size()) != 0)
        std::abort();
    return 0;
}
