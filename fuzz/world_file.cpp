// Arbitrary text must give a world or a zk::World::ParseError, nothing else.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "world/WorldFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    zk::World w = zk::readWorld(in, "fuzz");
    // Exercise the writer and the grid on whatever was read.
    std::ostringstream out;
    out << w;
    std::istringstream again(out.str());
    try {
      zk::readWorld(again, "again");
    } catch (const zk::World::ParseError&) {
    }
    const float lo[3] = {-1e30f, -1e30f, -1e30f}, hi[3] = {1e30f, 1e30f, 1e30f};
    std::vector<uint32_t> ids;
    w.collectSurfacesInBox(lo, hi, ids);
    if (!ids.empty()) w.eraseSurface(ids.back());
    w.addSurface();
    w.snapVertices(16);
  } catch (const zk::World::ParseError&) {
  }
  return 0;
}
