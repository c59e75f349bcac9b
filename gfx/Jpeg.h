// JPEG decoding through libjpeg.
#pragma once

#include <cstdint>
#include <cstdio>

// Decodes a 3-component JPEG from `file` (not closed) into a malloc'd RGBA
// buffer, top row first, and stores its size. Returns null (nothing leaked)
// for a picture that is not RGB (its size still stored, "Invalid JPEG Format"
// on stderr), a corrupt or truncated file, or a picture beyond jpegMaxPixels.
unsigned char* readJpeg(FILE* file, uint32_t* width, uint32_t* height);

constexpr uint64_t jpegMaxPixels = uint64_t(1) << 24;
constexpr uint32_t jpegMaxSide = 16384;
