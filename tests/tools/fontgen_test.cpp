// The generated fonts: every file loads, every printable ASCII glyph is
// there, and each glyph's triangles cover exactly its outline. A line of
// text in every font is saved as fonts-review.png in the build tree.
#include "gfx/Font.h"
#include "gfx/TextStyle.h"

#include "tests/support/PngWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct P {
    double x, y;
};

// Splits the flat vertex list into contours. Vertices are stored as interleaved x,y pairs, and
// each entry of contourEnds is the inclusive index of a contour's last vertex; for example, ends
// {3, 7} give vertices 0..3 and 4..7. The uint8_t ends limit a glyph to 256 vertices.
std::vector<std::vector<P>> contoursOf(const FontSymbol& s) {
    std::vector<std::vector<P>> out;
    int first = 0;
    for (uint8_t end : s.contourEnds) {
        std::vector<P> c;
        for (int i = first; i <= end; ++i) c.push_back({s.vertices[size_t(2 * i)], s.vertices[size_t(2 * i + 1)]});
        out.push_back(std::move(c));
        first = end + 1;
    }
    return out;
}

// Shoelace formula, closing the contour from its last vertex back to the first. The result is
// signed, positive for counter-clockwise contours in a y-up frame, so callers take fabs when only
// the size counts.
double area(const std::vector<P>& c) {
    double a = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const P& p = c[i];
        const P& q = c[(i + 1) % c.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2;
}

// Even-odd rule over all contours.
bool insideGlyph(const std::vector<std::vector<P>>& cs, P p) {
    // Casts a ray towards +x and flips on each edge it crosses. The straddle test guarantees the
    // two y values differ, so the intersection division never divides by zero. Holes and nested
    // contours fall out of the parity.
    bool in = false;
    for (const auto& c : cs)
        for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++)
            if ((c[i].y > p.y) != (c[j].y > p.y) &&
                p.x < (c[j].x - c[i].x) * (p.y - c[i].y) / (c[j].y - c[i].y) + c[i].x)
                in = !in;
    return in;
}

// Smallest distance from p to any edge segment, found by projecting p onto each edge and clamping
// the projection parameter to [0,1]. A zero-length edge measures to its endpoint j. With no
// contours the result stays at 1e9.
double distanceToOutline(const std::vector<std::vector<P>>& cs, P p) {
    double best = 1e9;
    for (const auto& c : cs)
        for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
            const double dx = c[i].x - c[j].x, dy = c[i].y - c[j].y;
            const double len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((p.x - c[j].x) * dx + (p.y - c[j].y) * dy) / len2 : 0;
            t = std::fmax(0, std::fmin(1, t));
            best = std::fmin(best, std::hypot(p.x - (c[j].x + t * dx), p.y - (c[j].y + t * dy)));
        }
    return best;
}

// Facets hold three vertex indices per triangle, so corner k of facet f is index 3f+k.
P vertex(const FontSymbol& s, int facet, int k) {
    const int i = s.facets[size_t(3 * facet + k)];
    return {s.vertices[size_t(2 * i)], s.vertices[size_t(2 * i + 1)]};
}

// Twice the signed area of triangle o,a,b: positive when b lies left of the line o→a.
double cross(P o, P a, P b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Counts the triangles that hold p strictly inside, accepting either winding. A point exactly on
// an edge counts for none, which is why callers skip points near the outline.
int trianglesContaining(const FontSymbol& s, P p) {
    int n = 0;
    for (int f = 0; f < s.facetCount; ++f) {
        const P a = vertex(s, f, 0), b = vertex(s, f, 1), c = vertex(s, f, 2);
        const double d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
        if ((d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0)) ++n;
    }
    return n;
}

std::string fontPath(int i) { return std::string(ZK_RUN_DIR) + "/" + textStyleFontFile(i); }

} // namespace

TEST(FontGenerator, EveryFontHasEveryPrintableGlyphWithinTheFormat) {
    for (int i = 0; i < textStyleFontCount; ++i) {
        FontRecord font;
        ASSERT_EQ(readFontFile(fontPath(i).c_str(), font), 0) << fontPath(i);
        // rfind at position 0 is a prefix test: the name must begin with "zk ".
        EXPECT_EQ(std::string(font.name).rfind("zk ", 0), 0u) << font.name;
        EXPECT_EQ(std::string(font.name).find("Vera"), std::string::npos);
        // 33 to 126 is printable ASCII without the space.
        for (int ch = 33; ch <= 126; ++ch) {
            const FontSymbol* s = font.symbols[size_t(ch)].get();
            ASSERT_NE(s, nullptr) << fontPath(i) << " '" << char(ch) << "'";
            EXPECT_GE(s->vertexCount, 3);
            EXPECT_GE(s->facetCount, 1);
        }
        // One scale and origin for all: capitals stand on -0.45 and reach
        // +0.45; every capital without a tail and every digit, round ones
        // with their overshoot, is 0.9 to 1.0 units tall and centred, so
        // lines 1 unit apart never touch.
        const FontSymbol* h = font.symbols['H'].get();
        EXPECT_NEAR(h->bottom, -0.45f, 0.002f) << fontPath(i);
        EXPECT_NEAR(h->top, 0.45f, 0.002f) << fontPath(i);
        // J and Q are left out because their tails reach below the line.
        for (const char* c = "0123456789ABCDEFGHIKLMNOPRSTUVWXYZ"; *c; ++c) {
            const FontSymbol* s = font.symbols[uint8_t(*c)].get();
            // 0.898 rather than 0.9 leaves room for rounding in the stored bounds.
            EXPECT_GE(s->top - s->bottom, 0.898f) << fontPath(i) << " '" << *c << "'";
            EXPECT_GT(s->bottom, -0.5f) << fontPath(i) << " '" << *c << "'";
            EXPECT_LT(s->top, 0.5f) << fontPath(i) << " '" << *c << "'";
        }
        // Width in proportion: an 'H' is neither squeezed nor stretched.
        EXPECT_GT(h->right - h->left, 0.5f) << fontPath(i);
        EXPECT_LT(h->right - h->left, 1.2f) << fontPath(i);
        // The descender of 'g' must reach well below the capitals' -0.45 baseline.
        EXPECT_LT(font.symbols['g']->bottom, -0.6f) << fontPath(i);
    }
}

TEST(FontGenerator, TrianglesCoverEachGlyphExactly) {
    for (int i = 0; i < textStyleFontCount; ++i) {
        FontRecord font;
        ASSERT_EQ(readFontFile(fontPath(i).c_str(), font), 0);
        for (int ch = 33; ch <= 126; ++ch) {
            const FontSymbol& s = *font.symbols[size_t(ch)];
            const auto cs = contoursOf(s);
            // Net outline area by nesting (even depth adds, odd subtracts).
            double outline = 0;
            // The nesting depth of a contour is the number of other contours that hold its first
            // vertex. For an 'O', the outer ring has depth 0 and adds its area, while the hole has
            // depth 1 and subtracts.
            for (size_t a = 0; a < cs.size(); ++a) {
                int depth = 0;
                for (size_t b = 0; b < cs.size(); ++b)
                    if (a != b && insideGlyph({cs[b]}, cs[a][0])) ++depth;
                // fabs makes the sum independent of the direction in which each contour is wound.
                outline += (depth % 2 ? -1 : 1) * std::fabs(area(cs[a]));
            }
            double covered = 0;
            int positive = 0, negative = 0;
            for (int f = 0; f < s.facetCount; ++f) {
                const double a = cross(vertex(s, f, 0), vertex(s, f, 1), vertex(s, f, 2)) / 2;
                covered += std::fabs(a);
                positive += a > 0;
                negative += a < 0;
            }
            // The tolerance is relative (1e-4 of the outline) plus a small absolute term, so tiny
            // glyphs are not held to an impossible bound.
            EXPECT_NEAR(covered, outline, 1e-4 * std::fabs(outline) + 1e-6)
                << fontPath(i) << " '" << char(ch) << "'";
            // Every facet must have the same winding; a flipped triangle would show up here even
            // if the areas happened to match. Zero-area facets count in neither total.
            EXPECT_TRUE(positive == 0 || negative == 0) << fontPath(i) << " '" << char(ch) << "'";
            // Points well inside are covered once, points well outside not at all.
            for (int gy = 0; gy < 12; ++gy)
                for (int gx = 0; gx < 12; ++gx) {
                    // Off the box diagonals, where facet edges often run.
                    const P p{s.left + (s.right - s.left) * (gx + 0.37) / 12,
                              s.bottom + (s.top - s.bottom) * (gy + 0.61) / 12};
                    // Within 1e-3 of the outline, the inside test and the strict triangle test can
                    // disagree by rounding, so such points are skipped.
                    if (distanceToOutline(cs, p) < 1e-3) continue;
                    // A count of 2 means overlapping triangles, and 0 inside means a gap.
                    EXPECT_EQ(trianglesContaining(s, p), insideGlyph(cs, p) ? 1 : 0)
                        << fontPath(i) << " '" << char(ch) << "' at " << p.x << "," << p.y;
                }
        }
    }
}

TEST(FontGenerator, ReviewImageOfEveryFont) {
    // Each font gets a 48-pixel band of the image.
    const int width = 1000, lineHeight = 48, height = lineHeight * textStyleFontCount;
    const double px = 22;  // pixels per glyph unit
    std::vector<uint8_t> rgb(size_t(width) * height * 3, 255);
    const std::string text = "The quick brown fox: 0123456789 {}[]!?&@";
    for (int i = 0; i < textStyleFontCount; ++i) {
        FontRecord font;
        ASSERT_EQ(readFontFile(fontPath(i).c_str(), font), 0);
        double pen = 1.5;
        const double baseY = lineHeight * i + lineHeight * 0.7;
        for (size_t k = 0; k < text.size(); ++k) {
            // Spaces, and any character without a glyph, advance the pen by 2 units and draw
            // nothing.
            const FontSymbol* s = text[k] == ' ' ? nullptr : font.symbols[uint8_t(text[k])].get();
            if (!s) {
                pen += 2.0;
                continue;
            }
            // Shifts the glyph so that its left edge lands on the pen position.
            const double ox = pen - s->left;
            for (int f = 0; f < s->facetCount; ++f) {
                const P a = vertex(*s, f, 0), b = vertex(*s, f, 1), c = vertex(*s, f, 2);
                // Image rows grow downwards, so y is flipped, and the +0.45 puts the capitals'
                // bottom on baseY. For example, y=-0.45 maps to baseY and y=+0.45 maps to
                // baseY-19.8 px.
                auto toPx = [&](P p) { return P{(p.x + ox) * px, baseY - (p.y + 0.45) * px}; };
                const P A = toPx(a), B = toPx(b), C = toPx(c);
                const int x0 = int(std::floor(std::fmin(A.x, std::fmin(B.x, C.x))));
                const int x1 = int(std::ceil(std::fmax(A.x, std::fmax(B.x, C.x))));
                const int y0 = int(std::floor(std::fmin(A.y, std::fmin(B.y, C.y))));
                const int y1 = int(std::ceil(std::fmax(A.y, std::fmax(B.y, C.y))));
                // The triangle's pixel bounding box is clamped to the image.
                for (int y = std::max(y0, 0); y <= std::min(y1, height - 1); ++y)
                    for (int x = std::max(x0, 0); x <= std::min(x1, width - 1); ++x) {
                        const P q{x + 0.5, y + 0.5};
                        const double d1 = cross(A, B, q), d2 = cross(B, C, q), d3 = cross(C, A, q);
                        // Unlike trianglesContaining, the test is inclusive, so pixels on edges
                        // shared by two facets are still filled.
                        if ((d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0))
                            for (int ch = 0; ch < 3; ++ch) rgb[size_t(y * width + x) * 3 + ch] = 0;
                    }
            }
            // Advances by the glyph's width plus a 0.2-unit gap.
            pen += s->right - s->left + 0.2;
        }
    }
    const std::string out = std::string(ZK_BINARY_DIR) + "/fonts-review.png";
    ASSERT_TRUE(zk::testpng::writePng(out, width, height, rgb)) << out;
}
