// Texture generator: the debug checker and the map textures, drawn from
// procedural patterns and written as 24-bit BMP (through the game's own BMP
// writer) or as JPEG.
//
// usage: zk_texgen <out-dir>
#include "gfx/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// Channels are meant to be in 0..1, but mixing may leave that range; values are clamped only when
// Picture::set stores a pixel.
struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb scale(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }

// Deterministic lattice noise in 0..1, tiling with the given period.
double hash(int x, int y, int seed) {
    // Wrapping 32-bit multiplies and xor-shifts give the same value for the same (x, y, seed); the
    // low 24 bits over 0xffffff put the result in 0..1 inclusive.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double((h ^ (h >> 16)) & 0xffffff) / double(0xffffff);
}

double valueNoise(double x, double y, int period, int seed) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    // Both lattice indices are wrapped into 0..period-1, negatives included: i = -1 with period 8
    // gives ((-1 % 8) + 8) % 8 = 7, so noise at x and x + period agree.
    auto h = [&](int i, int j) { return hash(((i % period) + period) % period, ((j % period) + period) % period, seed); };
    // Smoothstep weights 3f²−2f³ flatten the blend at lattice points so cell edges don't show; the
    // four corners are blended along x, then along y.
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = h(x0, y0) + (h(x0 + 1, y0) - h(x0, y0)) * sx;
    const double b = h(x0, y0 + 1) + (h(x0 + 1, y0 + 1) - h(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

// Fractal noise over a texture of `size` pixels, tiling.
double fbm(int px, int py, int size, int cells, int octaves, int seed) {
    double sum = 0, amp = 0.5, total = 0;
    for (int o = 0; o < octaves; ++o) {
        // Each octave doubles the cells and halves the weight with its own seed; px*c/size spans
        // exactly c cells, so every octave wraps over size pixels, and dividing by total (0.9375
        // for four octaves) keeps the sum in 0..1.
        const int c = cells << o;
        sum += amp * valueNoise(double(px) * c / size, double(py) * c / size, c, seed + o);
        total += amp;
        amp *= 0.5;
    }
    return sum / total;
}

struct Picture {
    int size;
    std::vector<unsigned char> rgb;  // top row first
    explicit Picture(int s) : size(s), rgb(size_t(s) * s * 3) {}
    void set(int x, int y, Rgb c) {
        // Pixels are row-major, three bytes each; x and y must lie in 0..size-1, as the index is
        // not checked.
        unsigned char* p = &rgb[size_t(y * size + x) * 3];
        // Each channel is clamped, then rounded to nearest: 0.5 becomes 128.
        p[0] = uint8_t(std::clamp(c.r, 0.0, 1.0) * 255 + 0.5);
        p[1] = uint8_t(std::clamp(c.g, 0.0, 1.0) * 255 + 0.5);
        p[2] = uint8_t(std::clamp(c.b, 0.0, 1.0) * 255 + 0.5);
    }
};

template <class F>
Picture paint(int size, F&& f) {
    // f is called once per pixel, top row first, left to right.
    Picture p(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) p.set(x, y, f(x, y));
    return p;
}

// Two greys in 32-pixel squares, a dark line every 32 pixels and a faint one
// every 8, so scale and orientation read at a glance.
Picture debugChecker() {
    return paint(256, [](int x, int y) {
        // The overrides below run in order: the 8-pixel line darkens, the 32-pixel line replaces,
        // and the red tint of the top-left square applies over both.
        const bool odd = ((x / 32) + (y / 32)) % 2;
        Rgb c = odd ? Rgb{0.55, 0.55, 0.6} : Rgb{0.75, 0.75, 0.8};
        if (x % 8 == 0 || y % 8 == 0) c = scale(c, 0.85);
        if (x % 32 == 0 || y % 32 == 0) c = {0.15, 0.15, 0.2};
        if (x < 32 && y < 32) c = mix(c, {0.9, 0.2, 0.2}, 0.5);  // marks the first texel corner
        return c;
    });
}

Picture floorTiles() {
    return paint(256, [](int x, int y) {
        const double n = fbm(x, y, 256, 8, 4, 11);
        Rgb c = mix({0.35, 0.33, 0.3}, {0.55, 0.52, 0.46}, n);
        // In each 64-pixel tile the first two rows and columns are dark grout and the next two a
        // lighter bevel.
        const int tx = x % 64, ty = y % 64;
        if (tx < 2 || ty < 2) c = scale(c, 0.45);
        else if (tx < 4 || ty < 4) c = scale(c, 1.15);
        return c;
    });
}

Picture bricks() {
    return paint(256, [](int x, int y) {
        const int row = y / 32;
        // Odd rows shift by half a 64-pixel brick; bx and by are positions inside the brick, and
        // their first 3 pixels are mortar.
        const int bx = (x + (row % 2) * 32) % 64, by = y % 32;
        const double n = fbm(x, y, 256, 16, 3, 23);
        // Hashing the brick's column and row gives the whole brick one extra red of up to 0.25.
        const double tint = hash((x + (row % 2) * 32) / 64, row, 5) * 0.25;
        Rgb c = mix({0.45 + tint, 0.18, 0.12}, {0.65 + tint, 0.3, 0.2}, n);
        if (bx < 3 || by < 3) c = mix({0.55, 0.53, 0.5}, {0.7, 0.68, 0.65}, n);
        return c;
    });
}

Picture metalPlates() {
    return paint(256, [](int x, int y) {
        // With y / 16 every 16 rows share one noise row, so the shading runs in horizontal bands.
        const double streak = fbm(x, y / 16, 256, 32, 2, 31) * 0.15;
        Rgb c = {0.45 + streak, 0.48 + streak, 0.52 + streak};
        const int px = x % 128, py = y % 128;
        if (px < 2 || py < 2) c = scale(c, 0.5);
        // Four rivets per 128-pixel plate, 10 pixels in from each edge; within radius 5 brightness
        // falls from full at the centre to half at the rim (1 − 5/10).
        for (int rx : {10, 118})
            for (int ry : {10, 118}) {
                const double d = std::hypot(px - rx, py - ry);
                if (d < 5) c = scale({0.7, 0.72, 0.75}, 1.0 - d / 10);
            }
        return c;
    });
}

Picture concrete() {
    return paint(128, [](int x, int y) {
        const double n = fbm(x, y, 128, 4, 5, 47);
        // About 3% of pixels, those hashing above 0.97, get a darker speck.
        const double speck = hash(x, y, 9) > 0.97 ? -0.12 : 0.0;
        const double v = 0.45 + 0.25 * n + speck;
        return Rgb{v, v, v * 1.02};
    });
}

Picture grate() {
    return paint(128, [](int x, int y) {
        const int gx = x % 16, gy = y % 16;
        const double n = fbm(x, y, 128, 8, 2, 53) * 0.2;
        // In each 16-pixel cell a 4-pixel bar runs along both axes and the rest is a near-black
        // hole.
        if (gx < 4 || gy < 4) return Rgb{0.4 + n, 0.38 + n, 0.33 + n};
        return Rgb{0.05, 0.05, 0.06};
    });
}

Picture lava() {
    return paint(256, [](int x, int y) {
        const double n = fbm(x, y, 256, 4, 5, 61);
        // Heat is 1 where the noise is 0.5 and 0 once it is 0.25 away: n = 0.6 gives 0.6, raised
        // to 1.5 about 0.46, so glow follows the mid-level contours.
        const double heat = std::pow(std::clamp(1.0 - std::fabs(n - 0.5) * 4, 0.0, 1.0), 1.5);
        return mix({0.25, 0.04, 0.02}, {1.0, 0.75, 0.15}, heat);
    });
}

Picture woodPlanks() {
    return paint(256, [](int x, int y) {
        const int plank = x / 32;
        // x * 4 and y / 2 squeeze the grain across the plank and stretch it along; each plank gets
        // its own seed.
        const double grain = fbm(x * 4, y / 2, 1024, 8, 3, 71 + plank);
        const double ring = 0.5 + 0.5 * std::sin(grain * 20 + plank);
        Rgb c = mix({0.35, 0.2, 0.1}, {0.6, 0.4, 0.22}, 0.3 + 0.5 * ring);
        if (x % 32 < 2) c = scale(c, 0.4);
        // Offsetting by plank * 97 rows puts each plank's end joint at a different height.
        if ((y + plank * 97) % 256 < 2) c = scale(c, 0.5);
        return c;
    });
}

bool writeBmp(const std::string& path, const Picture& p) {
    // BMP rows run bottom to top; keep the picture upright.
    Image<unsigned char> image;
    image.allocate(uint32_t(p.size), uint32_t(p.size), 3);
    // Output row y takes picture row size−1−y, flipping top-first rows into BMP order.
    for (int y = 0; y < p.size; ++y)
        std::copy_n(&p.rgb[size_t((p.size - 1 - y) * p.size) * 3], size_t(p.size) * 3,
                    image.pixels + size_t(y) * p.size * 3);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    zk::bitmap::write(f, image);
    return std::fclose(f) == 0;
}

bool writeJpeg(const std::string& path, const Picture& p) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The standard error manager of libjpeg ends the program on a fatal error instead of returning
    // here.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(p.size);
    cinfo.image_height = JDIMENSION(p.size);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Defaults depend on in_color_space, so that must be set first.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are already top first as JPEG expects, so next_scanline indexes directly; the
        // const_cast only fits JSAMPROW's type.
        JSAMPROW row = const_cast<unsigned char*>(&p.rgb[size_t(cinfo.next_scanline) * p.size * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zk_texgen <out-dir>\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct Job {
        const char* name;
        Picture (*make)();
    };
    const Job jobs[] = {
        {"debug.bmp", debugChecker}, {"floor.jpg", floorTiles}, {"wall.bmp", bricks},
        {"metal.jpg", metalPlates},  {"concrete.bmp", concrete}, {"grate.bmp", grate},
        {"lava.jpg", lava},          {"wood.jpg", woodPlanks},
    };
    // A failing file does not stop the others; status becomes 1 if any failed. The output
    // directory must exist already.
    int status = 0;
    for (const Job& j : jobs) {
        const std::string path = dir + "/" + j.name;
        const std::string n = j.name;
        // The .bmp suffix check binds before ?:, so those names go to writeBmp and every other
        // name to JPEG.
        const bool ok = n.size() > 4 && n.compare(n.size() - 4, 4, ".bmp") == 0 ? writeBmp(path, j.make())
                                                                                 : writeJpeg(path, j.make());
        if (!ok) {
            std::fprintf(stderr, "zk_texgen: cannot write %s\n", path.c_str());
            status = 1;
        }
    }
    return status;
}
