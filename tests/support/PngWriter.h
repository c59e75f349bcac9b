// A minimal PNG writer for review pictures: 8-bit RGB, unfiltered rows
// deflated by zlib.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zk::testpng {

// rgb holds height rows of width pixels, top row first, or bottom row first
// (GL readback order) when bottomUp; the file stores the top row first.
bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
              bool bottomUp = false);

}  // namespace zk::testpng
