// Styled 2-D text: position, scale, colour, font, alignment and glyph style,
// kept as ten numbers in a console variable's text.
#pragma once

#include <string>

struct TextStyle {
    float x, y;      // glyph units (times sx, sy gives screen units)
    float sx, sy;    // glyph units to normalised device coordinates
    float r, g, b;
    unsigned font;   // 0..10 (larger values use 10)
    unsigned align;  // 0 left bound at x, 1 right bound, 2 centred, else none
    unsigned style;  // 0 outlines, otherwise filled

    void nextLine(unsigned n = 1) { y -= float(n) * 1.5f; }
};

constexpr int textStyleFontCount = 11;

// The first call loads the eleven fonts from fonts/ (relative to the working
// directory) and throws std::runtime_error "Error: couldn't load font #<i>!"
// if any fails. Missing or malformed numbers leave that field and the later
// ones 0.
TextStyle parseTextStyle(const std::string& text);
std::string formatTextStyle(const TextStyle& style);
// Draws with identity matrices: (-1,-1)..(1,1) is the viewport.
void drawText(const TextStyle& style, const std::string& text);

// Font file of an index, and the font id loaded for it (-1 before loading).
const char* textStyleFontFile(int index);
int textStyleFontId(int index);
