// Font generator: turns installed DejaVu faces into the game's .glf vector
// fonts. Each glyph's outline is flattened into polygons (at most 255
// vertices), its holes are bridged into their outer contour and the result is
// ear-clipped into triangles that cover the glyph exactly (at most 255).
// One scale and one origin for every font: a capital or digit stands 0.9
// glyph units tall (round ones overshoot a little), on a baseline at -0.45, so
// capitals and digits are centred on the origin and fit the text layouts, whose
// lines and counters are 1 to 1.5 units apart.
//
// usage: zk_fontgen <dejavu-dir> <out-dir>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FontJob {
    const char* file;    // output, under <out-dir>
    const char* name;    // stored in the file; never the source face's name
    const char* source;  // DejaVu face
};

const FontJob jobs[] = {
    {"penta1.glf", "zk penta", "DejaVuSans-Bold.ttf"},
    {"courier1.glf", "zk courier", "DejaVuSansMono.ttf"},
    {"crystal1.glf", "zk crystal", "DejaVuSans-ExtraLight.ttf"},
    {"techno0.glf", "zk techno light", "DejaVuSansCondensed.ttf"},
    {"techno1.glf", "zk techno", "DejaVuSansCondensed-Bold.ttf"},
    {"times_new1.glf", "zk times", "DejaVuSerif.ttf"},
    {"broadway1.glf", "zk broadway", "DejaVuSerif-Bold.ttf"},
    {"cricket1.glf", "zk cricket", "DejaVuSansCondensed-Oblique.ttf"},
    {"garamond1.glf", "zk garamond", "DejaVuSerifCondensed-Italic.ttf"},
    {"gothic1.glf", "zk gothic", "DejaVuSansMono-Bold.ttf"},
    {"arial1.glf", "zk arial", "DejaVuSans.ttf"},
};

struct Pt {
    double x, y;
};

using Contour = std::vector<Pt>;

// Height of a capital and where the baseline lies, in glyph units.
constexpr double capUnits = 0.9;
constexpr double baseline = -capUnits / 2;

double cross(const Pt& o, const Pt& a, const Pt& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

double signedArea(const Contour& c) {
    double a = 0;
    for (size_t i = 0, n = c.size(); i < n; ++i) a += c[i].x * c[(i + 1) % n].y - c[(i + 1) % n].x * c[i].y;
    return a / 2;
}

bool inside(const Contour& c, Pt p) {
    bool in = false;
    for (size_t i = 0, n = c.size(), j = n - 1; i < n; j = i++) {
        if ((c[i].y > p.y) != (c[j].y > p.y) &&
            p.x < (c[j].x - c[i].x) * (p.y - c[i].y) / (c[j].y - c[i].y) + c[i].x)
            in = !in;
    }
    return in;
}

// Proper crossing of segments ab and cd (touching at end points excluded).
bool crosses(Pt a, Pt b, Pt c, Pt d) {
    const double d1 = cross(a, b, c), d2 = cross(a, b, d), d3 = cross(c, d, a), d4 = cross(c, d, b);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// ---- Outline flattening ----------------------------------------------------

struct Flattener {
    std::vector<Contour> contours;
    int steps = 4;  // segments per curve
    Pt last{0, 0};

    void lineTo(Pt p) {
        contours.back().push_back(p);
        last = p;
    }
};

Pt pt(const FT_Vector* v) { return {double(v->x), double(v->y)}; }

int moveTo(const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    f->contours.emplace_back();
    f->lineTo(pt(to));
    return 0;
}

int lineTo(const FT_Vector* to, void* user) {
    static_cast<Flattener*>(user)->lineTo(pt(to));
    return 0;
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    const Pt p0 = f->last, p1 = pt(control), p2 = pt(to);
    for (int i = 1; i <= f->steps; ++i) {
        const double t = double(i) / f->steps, u = 1 - t;
        f->lineTo({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
    }
    return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    const Pt p0 = f->last, p1 = pt(c1), p2 = pt(c2), p3 = pt(to);
    for (int i = 1; i <= f->steps; ++i) {
        const double t = double(i) / f->steps, u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        f->lineTo({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
    return 0;
}

// Drops repeated points, the closing duplicate and collinear points.
Contour clean(Contour c, double eps) {
    bool changed = true;
    while (changed && c.size() >= 3) {
        changed = false;
        for (size_t i = 0; i < c.size() && c.size() >= 3; ++i) {
            const Pt& a = c[(i + c.size() - 1) % c.size()];
            const Pt& b = c[i];
            const Pt& d = c[(i + 1) % c.size()];
            const double len = std::hypot(d.x - a.x, d.y - a.y);
            const bool same = std::hypot(b.x - a.x, b.y - a.y) < eps;
            if (same || std::fabs(cross(a, b, d)) <= eps * len) {
                c.erase(c.begin() + long(i));
                changed = true;
                --i;
            }
        }
    }
    if (c.size() < 3) c.clear();
    return c;
}

// ---- Triangulation -----------------------------------------------------------

struct Glyph {
    std::vector<Pt> vertices;             // all contours, one after another
    std::vector<uint8_t> contourEnds;     // last vertex of each contour
    std::vector<uint8_t> facets;          // triangles
};

// A polygon as indices into the glyph's vertices (a bridged polygon repeats
// the two ends of each bridge).
using Ring = std::vector<int>;

bool pointInTriangle(Pt p, Pt a, Pt b, Pt c) {
    return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
}

bool samePos(Pt a, Pt b) { return a.x == b.x && a.y == b.y; }

// Ear clipping of a counter-clockwise ring. Returns false if it gets stuck.
bool earClip(const std::vector<Pt>& v, Ring ring, std::vector<uint8_t>& out) {
    auto P = [&](int i) { return v[size_t(i)]; };
    size_t guard = 0;
    while (ring.size() > 3) {
        if (++guard > 100000) return false;
        bool clipped = false;
        const size_t n = ring.size();
        // Zero-area corners first: they add nothing and block real ears.
        for (size_t i = 0; i < n && !clipped; ++i) {
            const int a = ring[(i + n - 1) % n], b = ring[i], c = ring[(i + 1) % n];
            if (samePos(P(a), P(b)) || samePos(P(b), P(c)) || cross(P(a), P(b), P(c)) == 0) {
                ring.erase(ring.begin() + long(i));
                clipped = true;
            }
        }
        for (size_t i = 0; i < n && !clipped; ++i) {
            const int a = ring[(i + n - 1) % n], b = ring[i], c = ring[(i + 1) % n];
            if (cross(P(a), P(b), P(c)) <= 0) continue;
            bool ear = true;
            for (size_t j = 0; j < n && ear; ++j) {
                const int k = ring[j];
                const Pt q = P(k);
                if (samePos(q, P(a)) || samePos(q, P(b)) || samePos(q, P(c))) continue;
                if (pointInTriangle(q, P(a), P(b), P(c))) ear = false;
            }
            // A bridge vertex at a corner may hide an edge crossing the ear's
            // diagonal.
            for (size_t j = 0; j < n && ear; ++j) {
                const Pt e0 = P(ring[j]), e1 = P(ring[(j + 1) % n]);
                if (crosses(P(a), P(c), e0, e1)) ear = false;
            }
            if (!ear) continue;
            out.push_back(uint8_t(a));
            out.push_back(uint8_t(b));
            out.push_back(uint8_t(c));
            ring.erase(ring.begin() + long(i));
            clipped = true;
        }
        if (!clipped) return false;
    }
    if (ring.size() == 3 && cross(P(ring[0]), P(ring[1]), P(ring[2])) > 0) {
        out.push_back(uint8_t(ring[0]));
        out.push_back(uint8_t(ring[1]));
        out.push_back(uint8_t(ring[2]));
    }
    return true;
}

// Whether the direction from ring vertex a towards b starts inside the filled
// region, which lies to the left of the ring (a bridge end that appears twice
// in a ring must be taken at the right copy).
bool locallyInside(Pt prev, Pt a, Pt next, Pt b) {
    if (cross(prev, a, next) > 0) return cross(a, next, b) >= 0 && cross(a, b, prev) >= 0;
    return cross(a, prev, b) <= 0 || cross(a, b, next) <= 0;
}

// Joins each hole into the ring through a bridge from the hole's rightmost
// vertex to the nearest ring vertex it can see.
bool bridgeHoles(const std::vector<Pt>& v, Ring& ring, std::vector<Ring> holes) {
    auto P = [&](int i) { return v[size_t(i)]; };
    auto rightmost = [&](const Ring& h) {
        size_t best = 0;
        for (size_t i = 1; i < h.size(); ++i)
            if (P(h[i]).x > P(h[best]).x) best = i;
        return best;
    };
    std::sort(holes.begin(), holes.end(),
              [&](const Ring& a, const Ring& b) { return P(a[rightmost(a)]).x > P(b[rightmost(b)]).x; });
    for (size_t h = 0; h < holes.size(); ++h) {
        const Ring& hole = holes[h];
        const size_t mi = rightmost(hole);
        const Pt m = P(hole[mi]);
        int best = -1;
        double bestD = 0;
        for (size_t i = 0; i < ring.size(); ++i) {
            const Pt p = P(ring[i]);
            const double d = (p.x - m.x) * (p.x - m.x) + (p.y - m.y) * (p.y - m.y);
            if (best >= 0 && d >= bestD) continue;
            const size_t rn = ring.size();
            if (!locallyInside(P(ring[(i + rn - 1) % rn]), p, P(ring[(i + 1) % rn]), m)) continue;
            const size_t hn = hole.size();
            if (!locallyInside(P(hole[(mi + hn - 1) % hn]), m, P(hole[(mi + 1) % hn]), p)) continue;
            bool visible = true;
            auto blocked = [&](const Ring& r) {
                for (size_t j = 0; j < r.size(); ++j)
                    if (crosses(m, p, P(r[j]), P(r[(j + 1) % r.size()]))) return true;
                return false;
            };
            if (blocked(ring)) visible = false;
            for (size_t k = h; k < holes.size() && visible; ++k)
                if (blocked(holes[k])) visible = false;
            if (!visible) continue;
            // The bridge must run through the filled region.
            const Pt mid{(m.x + p.x) / 2, (m.y + p.y) / 2};
            Contour outer;
            for (int idx : ring) outer.push_back(P(idx));
            if (!inside(outer, mid)) continue;
            bool inHole = false;
            for (size_t k = h; k < holes.size() && !inHole; ++k) {
                Contour hc;
                for (int idx : holes[k]) hc.push_back(P(idx));
                inHole = inside(hc, mid);
            }
            if (inHole) continue;
            best = int(i);
            bestD = d;
        }
        if (best < 0) return false;
        Ring merged(ring.begin(), ring.begin() + best + 1);
        for (size_t k = 0; k <= hole.size(); ++k) merged.push_back(hole[(mi + k) % hole.size()]);
        merged.push_back(ring[size_t(best)]);
        merged.insert(merged.end(), ring.begin() + best + 1, ring.end());
        ring = std::move(merged);
    }
    return true;
}

// Builds vertices, contours and facets from cleaned contours.
bool triangulate(const std::vector<Contour>& contours, Glyph& g) {
    g = Glyph{};
    std::vector<Ring> rings;
    for (const Contour& c : contours) {
        Ring r;
        for (const Pt& p : c) {
            r.push_back(int(g.vertices.size()));
            g.vertices.push_back(p);
        }
        if (g.vertices.size() > 255) return false;
        g.contourEnds.push_back(uint8_t(g.vertices.size() - 1));
        rings.push_back(std::move(r));
    }
    // Nesting depth decides outer (even) or hole (odd); a hole belongs to the
    // smallest outer containing it.
    const size_t n = contours.size();
    std::vector<int> depth(n, 0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            if (i != j && inside(contours[j], contours[i][0])) ++depth[i];
    for (size_t o = 0; o < n; ++o) {
        if (depth[o] % 2) continue;
        Ring outer = rings[o];
        if (signedArea(contours[o]) < 0) std::reverse(outer.begin(), outer.end());
        std::vector<Ring> holes;
        for (size_t h = 0; h < n; ++h) {
            if (depth[h] != depth[o] + 1 || !inside(contours[o], contours[h][0])) continue;
            Ring hole = rings[h];
            if (signedArea(contours[h]) > 0) std::reverse(hole.begin(), hole.end());
            holes.push_back(std::move(hole));
        }
        if (!bridgeHoles(g.vertices, outer, holes) || !earClip(g.vertices, outer, g.facets)) return false;
    }
    return g.facets.size() / 3 <= 255;
}

// ---- Font file -------------------------------------------------------------

void put32(std::vector<uint8_t>& out, float f) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
}

bool makeFont(FT_Library ft, const std::string& src, const FontJob& job, const std::string& dst) {
    FT_Face face;
    if (FT_New_Face(ft, src.c_str(), 0, &face)) {
        std::fprintf(stderr, "zk_fontgen: cannot open %s\n", src.c_str());
        return false;
    }
    // One scale for the font, from the cap height of 'H'.
    double capHeight = 0;
    if (!FT_Load_Char(face, 'H', FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) {
        FT_BBox box;
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        capHeight = double(box.yMax);
    }
    if (capHeight <= 0) {
        std::fprintf(stderr, "zk_fontgen: %s has no cap height\n", src.c_str());
        FT_Done_Face(face);
        return false;
    }
    const double scale = capUnits / capHeight;
    const double eps = face->units_per_EM / 2000.0;

    std::vector<uint8_t> body;
    int count = 0;
    for (int ch = 33; ch <= 126; ++ch) {
        if (FT_Load_Char(face, FT_ULong(ch), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            continue;
        FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
        Glyph g;
        bool done = false;
        // Finer curves first; coarser until the glyph fits the format's limits.
        for (int steps = 6; steps >= 1 && !done; --steps) {
            Flattener f;
            f.steps = steps;
            if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &f)) break;
            std::vector<Contour> contours;
            for (Contour& c : f.contours) {
                Contour k = clean(std::move(c), eps);
                if (k.size() >= 3 && std::fabs(signedArea(k)) > eps * eps) contours.push_back(std::move(k));
            }
            if (contours.empty()) break;
            done = triangulate(contours, g);
        }
        if (!done) {
            std::fprintf(stderr, "zk_fontgen: %s: cannot triangulate '%c'\n", src.c_str(), ch);
            FT_Done_Face(face);
            return false;
        }
        double minX = g.vertices[0].x, maxX = minX;
        for (const Pt& p : g.vertices) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
        }
        const double cx = (minX + maxX) / 2;
        body.push_back(uint8_t(ch));
        body.push_back(uint8_t(g.vertices.size()));
        body.push_back(uint8_t(g.facets.size() / 3));
        body.push_back(uint8_t(g.contourEnds.size()));
        for (const Pt& p : g.vertices) {
            put32(body, float((p.x - cx) * scale));
            put32(body, float(p.y * scale + baseline));
        }
        body.insert(body.end(), g.facets.begin(), g.facets.end());
        body.insert(body.end(), g.contourEnds.begin(), g.contourEnds.end());
        ++count;
    }
    FT_Done_Face(face);

    std::vector<uint8_t> file(128, 0);
    std::memcpy(file.data(), "GLF", 3);
    std::strncpy(reinterpret_cast<char*>(file.data() + 3), job.name, 95);
    file[99] = uint8_t(count);
    file.insert(file.end(), body.begin(), body.end());
    FILE* out = std::fopen(dst.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "zk_fontgen: cannot write %s\n", dst.c_str());
        return false;
    }
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zk_fontgen <dejavu-dir> <out-dir>\n");
        return 2;
    }
    FT_Library ft;
    if (FT_Init_FreeType(&ft)) {
        std::fprintf(stderr, "zk_fontgen: cannot start FreeType\n");
        return 1;
    }
    int status = 0;
    for (const FontJob& job : jobs)
        if (!makeFont(ft, std::string(argv[1]) + "/" + job.source, job, std::string(argv[2]) + "/" + job.file))
            status = 1;
    FT_Done_FreeType(ft);
    return status;
}
