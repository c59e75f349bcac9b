/*
 * Parses and formats the ten-number text style and draws a string with it. The font table lives in
 * a function-local static shared by every call and is loaded lazily by the first parseTextStyle.
 * drawText does not load fonts itself, so drawing before any parse passes font ids that are still
 * -1.
 */
#include "gfx/TextStyle.h"

#include "gfx/Font.h"

#include <algorithm>
#include <array>
#include <locale>
#include <sstream>
#include <stdexcept>

#include <GL/gl.h>

namespace {

// A style's font field indexes this table, so the order of entries fixes which number picks which
// font; the eleven entries match textStyleFontCount.
const char* const fontFiles[textStyleFontCount] = {
    "fonts/penta1.glf",    "fonts/courier1.glf",  "fonts/crystal1.glf", "fonts/techno0.glf",
    "fonts/techno1.glf",   "fonts/times_new1.glf", "fonts/broadway1.glf", "fonts/cricket1.glf",
    "fonts/garamond1.glf", "fonts/gothic1.glf",   "fonts/arial1.glf",
};

// The ids stay -1 until loadFonts fills them; loaded stays false unless every font loaded.
struct Fonts {
    std::array<int, textStyleFontCount> ids;
    bool loaded = false;
    Fonts() { ids.fill(-1); }
};

Fonts& fonts() {
    static Fonts f;
    return f;
}

// Every font is attempted even after one fails, and the message names the lowest failing index.
// Since loaded is set only on full success, a later parse repeats the whole load, initFontLibrary
// included.
void loadFonts() {
    Fonts& f = fonts();
    initFontLibrary();
    int failed = -1;
    for (int i = 0; i < textStyleFontCount; ++i) {
        f.ids[size_t(i)] = loadFont(fontFiles[i]);
        if (f.ids[size_t(i)] == -1 && failed == -1) failed = i;
    }
    if (failed != -1) throw std::runtime_error("Error: couldn't load font #" + std::to_string(failed) + "!");
    f.loaded = true;
}

} // namespace

TextStyle parseTextStyle(const std::string& text) {
    TextStyle s{};
    if (!fonts().loaded) loadFonts();
    std::istringstream in(text);
    // The classic locale keeps '.' as the decimal separator whatever the global locale is, so text
    // from formatTextStyle reads back the same.
    in.imbue(std::locale::classic());
    float* floats[] = {&s.x, &s.y, &s.sx, &s.sy, &s.r, &s.g, &s.b};
    for (float* f : floats) {
        float v;
        // Reading stops at the first unreadable number, and that field and the later ones keep the
        // zero from s{}: "1 2 x" gives x=1, y=2 and every other field 0.
        if (!(in >> v)) return s;
        *f = v;
    }
    unsigned* ints[] = {&s.font, &s.align, &s.style};
    for (unsigned* u : ints) {
        unsigned v;
        if (!(in >> v)) return s;
        *u = v;
    }
    return s;
}

std::string formatTextStyle(const TextStyle& s) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << s.x << ' ' << s.y << ' ' << s.sx << ' ' << s.sy << ' ' << s.r << ' ' << s.g << ' ' << s.b << ' ' << s.font
        << ' ' << s.align << ' ' << s.style;
    return out.str();
}

void drawText(const TextStyle& style, const std::string& text) {
    // Out-of-range fonts fall back to the nearest table entry, e.g. 14 draws with font 10.
    const int index = std::clamp(static_cast<int>(style.font), 0, textStyleFontCount - 1);
    setCurrentFont(fonts().ids[size_t(index)]);
    float left = 0, bottom = 0, right = 0, top = 0;
    getStringBounds(text.c_str(), &left, &bottom, &right, &top);

    // Both matrices are reset to identity so x, y, sx and sy map straight to normalised device
    // coordinates; the pops at the end undo these pushes.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The scale multiplies the later translation, so x and offset are in glyph units: with left=0,
    // align 0, x=2 and sx=0.05 the string's left bound lands at 0.1.
    glScalef(style.sx, style.sy, 0);
    float offset = 0;
    switch (style.align) {
    // The offset moves the chosen bound of the string onto x; for align 2 with bounds 0..8 the
    // offset is -4.
    case 0: offset = -left; break;
    case 1: offset = -right; break;
    case 2: offset = -(left + right) / 2; break;
    default: break;
    }
    glTranslatef(style.x + offset, style.y, 0);
    const float color[3] = {style.r, style.g, style.b};
    glColor3fv(color);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    if (style.style == 0)
        drawWiredString(text.c_str());
    else
        drawSolidString(text.c_str());
    // Smoothing and blending end disabled, whatever they were before the call.
    glDisable(GL_LINE_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDisable(GL_BLEND);
}

// Out-of-range indices give nullptr here and -1 below instead of reading past the table.
const char* textStyleFontFile(int index) {
    return index >= 0 && index < textStyleFontCount ? fontFiles[index] : nullptr;
}

int textStyleFontId(int index) {
    return index >= 0 && index < textStyleFontCount ? fonts().ids[size_t(index)] : -1;
}
