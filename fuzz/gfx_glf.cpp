// Arbitrary bytes as a .glf font file must load or give -1; a loaded font's
// indices all stay inside its vertex arrays and it measures without faults.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "gfx/Font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    static int fd = memfd_create("glf", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    FontRecord font;
    if (readFontFile(path.c_str(), font) != 0) return 0;
    for (const auto& s : font.symbols) {
        if (!s) continue;
        if (s->vertices.size() != size_t(s->vertexCount) * 2) std::abort();
        for (uint8_t i : s->facets)
            if (i >= s->vertexCount) std::abort();
        for (uint8_t e : s->contourEnds)
            if (e >= s->vertexCount) std::abort();
    }
    initFontLibrary();
    const int id = loadFont(path.c_str());
    if (id != 0) std::abort();
    float l, b, r, t;
    getStringBounds("The quick brown fox", &l, &b, &r, &t);
    unloadFont(id);
    return 0;
}
