/*
 * Keeps one process-wide library of loaded vector fonts, up to fontSlotCount of them, along with a
 * text console, and draws glyphs through immediate-mode OpenGL. A font read from a binary file
 * fills a FontRecord slot and becomes current. Each draw call looks up the glyph in the current
 * font, offsets its vertices by the anchor shift, and emits outlines, triangles or extruded 3D
 * geometry. The InFont variants switch the current font for one call only. The console is a
 * character grid that consolePutChar fills with wrapping and scrolling, and drawConsole renders it
 * in the console font.
 */
#include "gfx/Font.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <cstring>
#include <memory>
#include <string>

#include <GL/gl.h>

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

constexpr int optionOn = 1;
constexpr int optionOff = 2;

struct Library {
    std::array<std::unique_ptr<FontRecord>, fontSlotCount> fonts;
    // -1 means no current font, and every symbol lookup then yields nothing.
    int current = -1;
    float spaceSize = 2.0f;
    float symbolSpace = 0.2f;
    float symbolDepth = 0.2f;
    // Kept within 20 to 28 by setAnchorPoint; anchorShift indexes its table with anchor − 20.
    int anchor = 24;
    float contour[4] = {0, 0, 0, 0};
    int messages = optionOff;
    int texturing = optionOff;
    int contouring = optionOff;
    int consoleCursor = optionOn;
    int consoleWidth = 40, consoleHeight = 20;
    // Row-major grid of consoleWidth × consoleHeight chars, where 800 matches the 40 × 20 default.
    // A zero byte ends a row when drawing.
    std::vector<char> console = std::vector<char>(800, 0);
    int cursorColumn = 0, cursorRow = 0;
    int consoleFont = 0;
    // blinkCounter counts down once per drawConsole call. When it drops below zero it reloads from
    // blinkPeriod and cursorVisible toggles.
    int blinkPeriod = 10, blinkCounter = 10;
    bool cursorVisible = true;
};

Library& lib() {
    static Library l;
    return l;
}

FontRecord* font(int id) {
    if (id < 0 || id >= fontSlotCount) return nullptr;
    return lib().fonts[size_t(id)].get();
}

const FontSymbol* symbolOf(const FontRecord* f, char c) {
    // The char is cast to unsigned char so that bytes above 127 index entries 128 to 255 instead
    // of going negative.
    return f ? f->symbols[static_cast<unsigned char>(c)].get() : nullptr;
}

const FontSymbol* currentSymbol(char c) { return symbolOf(font(lib().current), c); }

// The anchor shifts every drawn vertex.
void anchorShift(float& ax, float& ay) {
    // Anchor 20 shifts by (1, −1) and anchor 24 by nothing. Anchors 26 to 28 also shift by
    // nothing.
    static const float shift[9][2] = {{1, -1}, {1, 0}, {1, 1}, {0, -1}, {0, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 0}};
    const int a = lib().anchor - 20;
    ax = shift[a][0];
    ay = shift[a][1];
}

// Runs `work` with `id` as the current font, restoring the previous one.
template <class F>
void inFont(int id, F&& work) {
    // An empty or out-of-range id does nothing, and the current font is left unchanged.
    if (!font(id)) return;
    Library& l = lib();
    const int previous = l.current;
    l.current = id;
    work();
    l.current = previous;
}

bool readAll(FILE* f, void* dst, size_t n) { return std::fread(dst, 1, n, f) == n; }

void message(const char* text) {
    if (lib().messages == optionOn) std::printf("%s\n", text);
}

// Index range of contour k.
void contourRange(const FontSymbol& s, int k, int& first, int& last) {
    // contourEnds holds each contour's last vertex index. Ends {3, 7} make contour 0 vertices 0 to
    // 3 and contour 1 vertices 4 to 7.
    first = k == 0 ? 0 : s.contourEnds[size_t(k - 1)] + 1;
    last = s.contourEnds[size_t(k)];
}

void outline(const FontSymbol& s, float ax, float ay, bool withZ, float z) {
    for (int k = 0; k < s.contourCount; ++k) {
        int first, last;
        contourRange(s, k, first, last);
        glBegin(GL_LINE_LOOP);
        for (int i = first; i <= last; ++i) {
            const float x = s.vertices[size_t(2 * i)] + ax, y = s.vertices[size_t(2 * i + 1)] + ay;
            if (withZ)
                glVertex3f(x, y, z);
            else
                glVertex2f(x, y);
        }
        glEnd();
    }
}

void wired3D(const FontSymbol& s, float ax, float ay) {
    // Draws the front outline at z=1 and the back outline at z=1+depth, with one edge per vertex
    // joining the two.
    const float depth = lib().symbolDepth;
    outline(s, ax, ay, true, 1);
    outline(s, ax, ay, true, 1 + depth);
    glBegin(GL_LINES);
    for (int i = 0; i < s.vertexCount; ++i) {
        const float x = s.vertices[size_t(2 * i)] + ax, y = s.vertices[size_t(2 * i + 1)] + ay;
        glVertex3f(x, y, 1);
        glVertex3f(x, y, 1 + depth);
    }
    glEnd();
}

int optionValue(int option) {
    Library& l = lib();
    switch (option) {
    case fontOptionMessages: return l.messages;
    case fontOptionTexturing: return l.texturing;
    case fontOptionContouring: return l.contouring;
    case fontOptionConsoleCursor: return l.consoleCursor;
    default: return 0;
    }
}

void setOption(int option, int value) {
    Library& l = lib();
    switch (option) {
    case fontOptionMessages: l.messages = value; break;
    case fontOptionTexturing: l.texturing = value; break;
    case fontOptionContouring: l.contouring = value; break;
    case fontOptionConsoleCursor: l.consoleCursor = value; break;
    default: break;
    }
}

void consoleNewLine() {
    Library& l = lib();
    l.cursorColumn = 0;
    // Moving past the last row scrolls: rows shift up by one, the bottom row is zeroed, and the
    // cursor stays on it.
    if (++l.cursorRow >= l.consoleHeight) {
        const size_t w = size_t(l.consoleWidth);
        std::memmove(l.console.data(), l.console.data() + w, w * size_t(l.consoleHeight - 1));
        std::memset(l.console.data() + w * size_t(l.consoleHeight - 1), 0, w);
        l.cursorRow = l.consoleHeight - 1;
    }
}

} // namespace

// Drops every loaded font and restores most defaults. spaceSize, symbolSpace, symbolDepth and
// consoleFont keep their current values.
void initFontLibrary() {
    Library& l = lib();
    for (auto& f : l.fonts) f.reset();
    l.current = -1;
    l.anchor = 24;
    std::fill(std::begin(l.contour), std::end(l.contour), 0.0f);
    l.messages = l.texturing = l.contouring = optionOff;
    l.consoleCursor = optionOn;
    l.consoleWidth = 40;
    l.consoleHeight = 20;
    l.console.assign(800, 0);
    l.cursorColumn = l.cursorRow = 0;
    l.blinkPeriod = l.blinkCounter = 10;
    l.cursorVisible = true;
}

// Reads the layout: "GLF", a 96-byte name, a symbol count byte and 28 unused bytes. Each symbol
// then has a 4-byte head (char code, vertex, facet and contour counts), 8 bytes per vertex holding
// two floats in host byte order, 3 index bytes per facet, and one end byte per contour. Any short
// read or check failure returns -1.
int readFontFile(const char* path, FontRecord& record) {
    if (!path) return -1;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) return -1;
    FILE* f = file.get();
    char magic[3];
    if (!readAll(f, magic, 3) || std::memcmp(magic, "GLF", 3) != 0) {
        message("Error reading font file: incorrect file format");
        return -1;
    }
    unsigned char count = 0;
    char reserved[28];
    if (!readAll(f, record.name, 96) || !readAll(f, &count, 1) || !readAll(f, reserved, 28)) return -1;
    record.name[96] = 0;
    record.symbolCount = count;
    // Symbols are cleared first, so a failed read leaves a partly filled record. loadFont then
    // discards it.
    for (auto& s : record.symbols) s.reset();

    for (unsigned n = 0; n < count; ++n) {
        unsigned char head[4];
        if (!readAll(f, head, 4)) return -1;
        auto& slot = record.symbols[head[0]];
        // A char code appearing twice in one file fails the load.
        if (slot) {
            message("Error reading font file: encountered symbols in font");
            return -1;
        }
        auto s = std::make_unique<FontSymbol>();
        s->vertexCount = head[1];
        s->facetCount = head[2];
        s->contourCount = head[3];
        s->vertices.resize(size_t(s->vertexCount) * 2);
        s->facets.resize(size_t(s->facetCount) * 3);
        s->contourEnds.resize(s->contourCount);
        for (int i = 0; i < s->vertexCount; ++i) {
            unsigned char b[8];
            if (!readAll(f, b, 8)) return -1;
            float x, y;
            std::memcpy(&x, b, 4);
            std::memcpy(&y, b + 4, 4);
            s->vertices[size_t(2 * i)] = x;
            s->vertices[size_t(2 * i + 1)] = y;
            // Each glyph's bounds grow outward from FontSymbol's initial left, right, bottom and
            // top values.
            if (x < s->left) s->left = x;
            if (x > s->right) s->right = x;
            if (y < s->bottom) s->bottom = y;
            if (y > s->top) s->top = y;
        }
        if (!s->facets.empty() && !readAll(f, s->facets.data(), s->facets.size())) return -1;
        if (!s->contourEnds.empty() && !readAll(f, s->contourEnds.data(), s->contourEnds.size())) return -1;
        // Indices are used to address the vertex array: a file must keep
        // them inside it, and contours must partition it.
        for (uint8_t i : s->facets)
            if (i >= s->vertexCount) return -1;
        for (size_t k = 0; k < s->contourEnds.size(); ++k) {
            if (s->contourEnds[k] >= s->vertexCount) return -1;
            if (k > 0 && s->contourEnds[k] <= s->contourEnds[k - 1]) return -1;
        }
        // The last contour must end at the last vertex, so when contours exist every vertex
        // belongs to exactly one of them.
        if (!s->contourEnds.empty() && s->contourEnds.back() != s->vertexCount - 1) return -1;
        slot = std::move(s);
    }
    return 0;
}

// Takes the lowest empty slot. A failed read leaves that slot empty and the current font
// unchanged, while success makes the new font current.
int loadFont(const char* path) {
    Library& l = lib();
    for (int id = 0; id < fontSlotCount; ++id) {
        if (l.fonts[size_t(id)]) continue;
        auto record = std::make_unique<FontRecord>();
        if (readFontFile(path, *record) != 0) return -1;
        l.fonts[size_t(id)] = std::move(record);
        l.current = id;
        return id;
    }
    return -1;
}

int unloadCurrentFont() {
    Library& l = lib();
    if (!font(l.current)) return -1;
    l.fonts[size_t(l.current)].reset();
    l.current = -1;
    return 0;
}

int unloadFont(int id) {
    Library& l = lib();
    if (!font(id)) return -1;
    l.fonts[size_t(id)].reset();
    // Unloading the current font leaves no current font, so drawing does nothing until another is
    // set.
    if (l.current == id) l.current = -1;
    return 0;
}

int setCurrentFont(int id) {
    if (!font(id)) return -1;
    lib().current = id;
    return 0;
}

int getCurrentFont() { return lib().current; }

const FontRecord* getFont(int id) { return font(id); }

void setSpaceSize(float size) { lib().spaceSize = size; }
float getSpaceSize() { return lib().spaceSize; }
void setSymbolSpace(float space) { lib().symbolSpace = space; }
float getSymbolSpace() { return lib().symbolSpace; }
void setSymbolDepth(float depth) { lib().symbolDepth = depth; }
float getSymbolDepth() { return lib().symbolDepth; }

void setAnchorPoint(int anchor) {
    // Values outside 20 to 28 are ignored, which keeps anchorShift's index inside its table.
    if (anchor >= 20 && anchor <= 28) lib().anchor = anchor;
}
int getAnchorPoint() { return lib().anchor; }

void setContourColor(float r, float g, float b, float a) {
    float* c = lib().contour;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}

void enableFontOption(int option) { setOption(option, optionOn); }
void disableFontOption(int option) { setOption(option, optionOff); }
// Unknown options read as 0, so they never count as enabled and setOption ignores them.
bool isFontOptionEnabled(int option) { return optionValue(option) == optionOn; }

void drawWiredSymbol(char c) {
    const FontSymbol* s = currentSymbol(c);
    if (!s) return;
    float ax, ay;
    anchorShift(ax, ay);
    outline(*s, ax, ay, false, 0);
}

void drawSolidSymbol(char c) {
    const FontSymbol* s = currentSymbol(c);
    if (!s) return;
    Library& l = lib();
    float ax, ay;
    anchorShift(ax, ay);
    const bool textured = l.texturing == optionOn;
    glBegin(GL_TRIANGLES);
    for (uint8_t i : s->facets) {
        const float x = s->vertices[size_t(2 * i)] + ax, y = s->vertices[size_t(2 * i + 1)] + ay;
        // (x+1)/2 maps −1 to 0 and 1 to 1, as it does for y.
        if (textured) glTexCoord2f((x + 1) / 2, (y + 1) / 2);
        glVertex2f(x, y);
    }
    glEnd();
    if (l.contouring == optionOn) {
        float saved[4];
        // The current colour is saved and restored so the contour colour does not leak into later
        // drawing.
        glGetFloatv(GL_CURRENT_COLOR, saved);
        glColor4f(l.contour[0], l.contour[1], l.contour[2], l.contour[3]);
        outline(*s, ax, ay, false, 0);
        glColor4fv(saved);
    }
}

void draw3DWiredSymbol(char c) {
    const FontSymbol* s = currentSymbol(c);
    if (!s) return;
    float ax, ay;
    anchorShift(ax, ay);
    wired3D(*s, ax, ay);
}

void draw3DSolidSymbol(char c) {
    const FontSymbol* s = currentSymbol(c);
    if (!s) return;
    Library& l = lib();
    float ax, ay;
    anchorShift(ax, ay);
    const float depth = l.symbolDepth;
    auto vx = [&](int i) { return s->vertices[size_t(2 * i)] + ax; };
    auto vy = [&](int i) { return s->vertices[size_t(2 * i + 1)] + ay; };

    glBegin(GL_TRIANGLES);
    glNormal3f(0, 0, 1);
    // The front face at z=1+depth lists each triangle's indices in reverse, and the back face at
    // z=1 in file order, so the two faces wind in opposite directions.
    for (int t = 0; t < s->facetCount; ++t)
        for (int k = 2; k >= 0; --k) {
            const int i = s->facets[size_t(3 * t + k)];
            glVertex3f(vx(i), vy(i), 1 + depth);
        }
    glEnd();
    glBegin(GL_TRIANGLES);
    glNormal3f(0, 0, -1);
    for (int t = 0; t < s->facetCount; ++t)
        for (int k = 0; k < 3; ++k) {
            const int i = s->facets[size_t(3 * t + k)];
            glVertex3f(vx(i), vy(i), 1);
        }
    glEnd();
    for (int k = 0; k < s->contourCount; ++k) {
        int first, last;
        contourRange(*s, k, first, last);
        if (last < first) continue;
        glBegin(GL_QUAD_STRIP);
        // Each contour becomes a quad strip of side walls. Running one step past last repeats the
        // first vertex to close the strip. A side normal is the vertex's own x and y.
        for (int i = first; i <= last + 1; ++i) {
            const int j = i <= last ? i : first;
            glNormal3f(vx(j), vy(j), 0);
            glVertex3f(vx(j), vy(j), 1);
            glVertex3f(vx(j), vy(j), 1 + depth);
        }
        glEnd();
    }
    if (l.contouring == optionOn) {
        // Lighting is switched off for the contour and switched back on only if it was on before.
        const GLboolean lit = glIsEnabled(GL_LIGHTING);
        glDisable(GL_LIGHTING);
        float saved[4];
        glGetFloatv(GL_CURRENT_COLOR, saved);
        glColor4f(l.contour[0], l.contour[1], l.contour[2], l.contour[3]);
        wired3D(*s, ax, ay);
        glColor4fv(saved);
        if (lit) glEnable(GL_LIGHTING);
    }
}

// Advances between glyphs with glTranslatef inside a push/pop, so the caller's matrix is unchanged
// afterwards. A space, or a char with no glyph, moves by spaceSize. After a glyph, a following
// space adds symbolSpace, and a following glyph adds this right edge minus the next left edge plus
// symbolSpace. For example, right 0.8, next left −0.6 and symbolSpace 0.2 give 1.6.
void drawStringWith(const char* s, void (*draw)(char)) {
    Library& l = lib();
    const FontRecord* f = font(l.current);
    if (!s || !*s || !f || !draw) return;
    glPushMatrix();
    const size_t n = std::strlen(s);
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == ' ') {
            glTranslatef(l.spaceSize, 0, 0);
            continue;
        }
        draw(c);
        const FontSymbol* sym = symbolOf(f, c);
        if (!sym) {
            glTranslatef(l.spaceSize, 0, 0);
        } else if (i + 1 < n) {
            const char next = s[i + 1];
            if (next == ' ') {
                glTranslatef(l.symbolSpace, 0, 0);
            } else if (const FontSymbol* ns = symbolOf(f, next)) {
                glTranslatef(sym->right - ns->left + l.symbolSpace, 0, 0);
            }
        }
    }
    glPopMatrix();
}

void drawWiredString(const char* s) { drawStringWith(s, drawWiredSymbol); }
void drawSolidString(const char* s) { drawStringWith(s, drawSolidSymbol); }
void draw3DWiredString(const char* s) { drawStringWith(s, draw3DWiredSymbol); }
void draw3DSolidString(const char* s) { drawStringWith(s, draw3DSolidSymbol); }

void drawWiredSymbolInFont(int id, char c) { inFont(id, [&] { drawWiredSymbol(c); }); }
void drawSolidSymbolInFont(int id, char c) { inFont(id, [&] { drawSolidSymbol(c); }); }
void draw3DWiredSymbolInFont(int id, char c) { inFont(id, [&] { draw3DWiredSymbol(c); }); }
void draw3DSolidSymbolInFont(int id, char c) { inFont(id, [&] { draw3DSolidSymbol(c); }); }
void drawWiredStringInFont(int id, const char* s) { inFont(id, [&] { drawWiredString(s); }); }
void drawSolidStringInFont(int id, const char* s) { inFont(id, [&] { drawSolidString(s); }); }
void draw3DWiredStringInFont(int id, const char* s) { inFont(id, [&] { draw3DWiredString(s); }); }
void draw3DSolidStringInFont(int id, const char* s) { inFont(id, [&] { draw3DSolidString(s); }); }

// Width adds each glyph's width plus symbolSpace, or spaceSize for spaces and unknown chars,
// starting from the first glyph's left edge. low and high start at 10 and −10, so a string with no
// glyphs reports bottom 10 and top −10. Outputs are written only in pairs, right with top and left
// with bottom.
void getStringBounds(const char* s, float* left, float* bottom, float* right, float* top) {
    Library& l = lib();
    const FontRecord* f = font(l.current);
    if (!f || !s) return;
    const FontSymbol* first = symbolOf(f, s[0]);
    const float x0 = first ? first->left : 0.0f;
    float width = 0, low = 10, high = -10;
    for (const char* p = s; *p; ++p) {
        const FontSymbol* sym = *p == ' ' ? nullptr : symbolOf(f, *p);
        if (!sym) {
            width += l.spaceSize;
            continue;
        }
        width += sym->right - sym->left + l.symbolSpace;
        if (sym->bottom < low) low = sym->bottom;
        if (sym->top > high) high = sym->top;
    }
    if (right && top) {
        *right = x0 + width;
        *top = high;
    }
    if (left && bottom) {
        *left = x0;
        *bottom = low;
    }
}

void getStringBoundsInFont(int id, const char* s, float* left, float* bottom, float* right, float* top) {
    inFont(id, [&] { getStringBounds(s, left, bottom, right, top); });
}

int setConsoleSize(int width, int height) {
    // Width is capped at maxConsoleWidth because drawConsole copies each row into a fixed buffer;
    // height has no upper bound here.
    if (width < 1 || width > maxConsoleWidth || height < 1) return -1;
    Library& l = lib();
    std::vector<char> buffer;
    try {
        buffer.assign(size_t(width) * size_t(height), 0);
    } catch (const std::exception&) {
        return -1;
    }
    // The new buffer replaces the old one only after allocation succeeds, so a failure leaves the
    // console unchanged. Success clears the contents and homes the cursor.
    l.console = std::move(buffer);
    l.consoleWidth = width;
    l.consoleHeight = height;
    l.cursorColumn = l.cursorRow = 0;
    return 0;
}

int setConsoleFont(int id) {
    if (!font(id)) return -1;
    lib().consoleFont = id;
    return 0;
}

void clearConsole() {
    Library& l = lib();
    std::fill(l.console.begin(), l.console.end(), 0);
    l.cursorColumn = l.cursorRow = 0;
}

void consolePutChar(char c) {
    Library& l = lib();
    // Bytes below 32 are dropped except newline. So are bytes 128 to 255, which are negative as
    // signed char.
    if (static_cast<signed char>(c) < 32) {
        if (c == '\n') consoleNewLine();
        return;
    }
    l.console[size_t(l.cursorRow) * size_t(l.consoleWidth) + size_t(l.cursorColumn)] = c;
    if (++l.cursorColumn >= l.consoleWidth) consoleNewLine();
}

void consoleWrite(const char* text, int count) {
    if (!text) return;
    for (int i = 0; i < count; ++i) consolePutChar(text[i]);
}

void consolePuts(const char* text) {
    if (!text) return;
    for (const char* p = text; *p; ++p) consolePutChar(*p);
}

void drawConsole() {
    Library& l = lib();
    // The buffer has room for a full row plus its terminator. The cursor underscore is added only
    // when the row is shorter than the width, so index width is the highest ever written.
    char row[maxConsoleWidth + 1];
    for (int r = 0; r < l.consoleHeight; ++r) {
        const char* src = l.console.data() + size_t(r) * size_t(l.consoleWidth);
        size_t len = 0;
        while (len < size_t(l.consoleWidth) && src[len]) {
            row[len] = src[len];
            ++len;
        }
        row[len] = 0;
        if (l.consoleCursor == optionOn && r == l.cursorRow) {
            if (--l.blinkCounter < 0) {
                l.blinkCounter = l.blinkPeriod;
                l.cursorVisible = !l.cursorVisible;
            }
            if (l.cursorVisible && len < size_t(l.consoleWidth)) {
                row[len] = '_';
                row[len + 1] = 0;
            }
        }
        if (row[0]) drawSolidStringInFont(l.consoleFont, row);
        // Each row moves the matrix 2 units down and it is not restored, so the caller's matrix
        // ends 2 × height units lower.
        glTranslatef(0, -2, 0);
    }
}

void setCursorBlinkRate(int period) {
    // A non-positive period is ignored. A valid one restarts the blink with the cursor visible.
    if (period <= 0) return;
    Library& l = lib();
    l.blinkPeriod = l.blinkCounter = period;
    l.cursorVisible = true;
}

const char* getConsoleBuffer(int* width, int* height) {
    Library& l = lib();
    if (width) *width = l.consoleWidth;
    if (height) *height = l.consoleHeight;
    // Rows are consoleWidth bytes with no terminator, so a full row contains no zero byte.
    return l.console.data();
}

void getConsoleCursor(int* column, int* row) {
    Library& l = lib();
    if (column) *column = l.cursorColumn;
    if (row) *row = l.cursorRow;
}

bool isConsoleCursorVisible() { return lib().cursorVisible; }
