// Uncompressed 24-bit BMP files.
#pragma once

#include "gfx/Image.h"

#include <cstdio>
#include <stdexcept>

namespace zk::bitmap {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a BMP from the start of `file` into `image` (RGB, file row order:
// row 0 is the picture's bottom). Does not close the file. Throws Error.
void read(FILE* file, Image<unsigned char>& image);

// Writes `image` (taken as RGB) as a BMP at the file's current position.
void write(FILE* file, const Image<unsigned char>& image);

} // namespace zk::bitmap
