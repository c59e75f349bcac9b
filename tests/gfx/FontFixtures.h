// Small .glf files built in the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gfxtest {

struct GlfSymbol {
    uint8_t code;
    std::vector<float> xy;
    std::vector<uint8_t> facets;
    std::vector<uint8_t> ends;
};

// A unit square (-0.5..0.5, shifted by dx) with two triangles and one contour.
inline GlfSymbol squareSymbol(uint8_t code, float left, float right, float bottom = -1, float top = 1) {
    return {code, {left, bottom, right, bottom, right, top, left, top}, {0, 1, 2, 0, 2, 3}, {3}};
}

inline std::vector<uint8_t> makeGlf(const std::vector<GlfSymbol>& symbols, int declaredCount = -1) {
    std::vector<uint8_t> out(128, 0);
    std::memcpy(out.data(), "GLF", 3);
    std::memcpy(out.data() + 3, "test font", 9);
    out[99] = uint8_t(declaredCount >= 0 ? declaredCount : int(symbols.size()));
    for (const GlfSymbol& s : symbols) {
        out.push_back(s.code);
        out.push_back(uint8_t(s.xy.size() / 2));
        out.push_back(uint8_t(s.facets.size() / 3));
        out.push_back(uint8_t(s.ends.size()));
        for (float f : s.xy) {
            uint8_t b[4];
            std::memcpy(b, &f, 4);
            out.insert(out.end(), b, b + 4);
        }
        out.insert(out.end(), s.facets.begin(), s.facets.end());
        out.insert(out.end(), s.ends.begin(), s.ends.end());
    }
    return out;
}

// The test font used by layout and bounds tests:
// 'a' spans x -0.5..0.5, y -1..1; 'b' spans x -0.3..0.7, y -1.5..0.5.
inline std::vector<uint8_t> testFont() {
    return makeGlf({squareSymbol('a', -0.5f, 0.5f), squareSymbol('b', -0.3f, 0.7f, -1.5f, 0.5f)});
}

} // namespace gfxtest
