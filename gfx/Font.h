// Vector fonts from .glf files: up to 256 loaded fonts, drawn in immediate
// mode as outlines, filled triangles or extruded solids, plus a scrolling
// character console. All state is process-wide; use from the drawing thread.
// Failures are reported by returning -1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct FontSymbol {
    uint8_t vertexCount = 0;
    uint8_t facetCount = 0;
    uint8_t contourCount = 0;
    std::vector<float> vertices;       // x, y pairs
    std::vector<uint8_t> facets;       // three vertex indices per triangle
    std::vector<uint8_t> contourEnds;  // last vertex of each contour, ascending
    float left = 10, right = -10, bottom = 10, top = -10;
};

struct FontRecord {
    char name[97] = {};
    unsigned symbolCount = 0;
    std::array<std::unique_ptr<FontSymbol>, 256> symbols;
};

constexpr int fontSlotCount = 256;

// Options of enableFontOption / disableFontOption.
constexpr int fontOptionMessages = 10;
constexpr int fontOptionTexturing = 11;
constexpr int fontOptionContouring = 12;
constexpr int fontOptionConsoleCursor = 30;

// Widest console row the drawing buffer takes.
constexpr int maxConsoleWidth = 511;

void initFontLibrary();
int loadFont(const char* path);
// Reads a .glf file into `font`. Every read, facet index and contour end is
// checked; a bad or short file gives -1.
int readFontFile(const char* path, FontRecord& font);
int unloadCurrentFont();
int unloadFont(int id);
int setCurrentFont(int id);
int getCurrentFont();
// The loaded font of a slot, or null.
const FontRecord* getFont(int id);

void setSpaceSize(float size);
float getSpaceSize();
void setSymbolSpace(float space);
float getSymbolSpace();
void setSymbolDepth(float depth);
float getSymbolDepth();
void setAnchorPoint(int anchor);   // 20..28, others ignored
int getAnchorPoint();
void setContourColor(float r, float g, float b, float a);
void enableFontOption(int option);
void disableFontOption(int option);
bool isFontOptionEnabled(int option);

void drawWiredSymbol(char c);
void drawWiredSymbolInFont(int font, char c);
void drawWiredString(const char* s);
void drawWiredStringInFont(int font, const char* s);
void drawSolidSymbol(char c);
void drawSolidSymbolInFont(int font, char c);
void drawSolidString(const char* s);
void drawSolidStringInFont(int font, const char* s);
void draw3DWiredSymbol(char c);
void draw3DWiredSymbolInFont(int font, char c);
void draw3DWiredString(const char* s);
void draw3DWiredStringInFont(int font, const char* s);
void draw3DSolidSymbol(char c);
void draw3DSolidSymbolInFont(int font, char c);
void draw3DSolidString(const char* s);
void draw3DSolidStringInFont(int font, const char* s);
// Lays out `s` like the string operations, drawing each symbol with `draw`.
void drawStringWith(const char* s, void (*draw)(char));

// Writes only pairs whose both destinations are given: (left, bottom) and
// (right, top). Nothing for an invalid font.
void getStringBounds(const char* s, float* left, float* bottom, float* right, float* top);
void getStringBoundsInFont(int font, const char* s, float* left, float* bottom, float* right, float* top);

// Width 1..maxConsoleWidth and height >= 1; anything else gives -1 and
// changes nothing. A new size starts an empty console.
int setConsoleSize(int width, int height);
int setConsoleFont(int id);
void clearConsole();
void consoleWrite(const char* text, int count);
void consolePuts(const char* text);
void consolePutChar(char c);
void drawConsole();
void setCursorBlinkRate(int period);
// The console text, width x height bytes row by row, and its cursor.
const char* getConsoleBuffer(int* width, int* height);
void getConsoleCursor(int* column, int* row);
// Phase of the blinking cursor after the last drawConsole.
bool isConsoleCursorVisible();
