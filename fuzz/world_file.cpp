// Arbitrary text must give a world or a zk::World::ParseError, nothing else,
// and the indexed reader must agree with the plain substring search.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/support/PlainWorldReader.h"
#include "world/WorldFile.h"

namespace {

// "ok:" + the world as written again, or "error:" + the parse error's detail.
std::string outcome(const std::string& text, bool indexed, zk::World* keep) {
  std::istringstream in(text);
  try {
    zk::World w = indexed ? zk::readWorld(in, "fuzz") : zk::testworld::readWorldPlain(in, "fuzz");
    std::ostringstream out;
    out << w;
    if (keep) *keep = std::move(w);
    return "ok:" + out.str();
  } catch (const zk::World::ParseError& e) {
    return "error:" + e.detail;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zk::World w;
  const std::string indexed = outcome(text, true, &w);
  if (indexed != outcome(text, false, nullptr)) std::abort();
  if (indexed.compare(0, 3, "ok:") == 0) {
    // Read what was written, and exercise the grid and the editing operations.
    outcome(indexed.substr(3), true, nullptr);
    const float lo[3] = {-1e30f, -1e30f, -1e30f}, hi[3] = {1e30f, 1e30f, 1e30f};
    std::vector<uint32_t> ids;
    w.collectSurfacesInBox(lo, hi, ids);
    if (!ids.empty()) w.eraseSurface(ids.back());
    w.addSurface();
    w.snapVertices(16);
  }
  return 0;
}
