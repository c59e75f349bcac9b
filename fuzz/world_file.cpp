// Arbitrary text must give a world or a zk::World::ParseError, nothing else,
// and the indexed reader must agree with the plain substring search. The
// input's bytes, made into the body of number fields, must read to the bits
// the standard library gives for them.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale>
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

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Up to 80 bytes of the input, without what would end a body or a line.
void checkNumbers(const std::string& input) {
  std::string body;
  for (char c : input) {
    if (body.size() == 80) break;
    if (c != '<' && c != '#' && c != '\n') body += c;
  }
  float streamValue = 0;
  if (body.find_first_not_of(" \t\n\v\f\r") != std::string::npos) {
    std::istringstream in(body);
    in.imbue(std::locale::classic());
    in >> streamValue;
    if (in.fail() || !std::isfinite(streamValue)) streamValue = 0;
  }
  const double d = std::strtod(body.c_str(), nullptr);
  const float strtodValue = std::fabs(d) <= FLT_MAX ? static_cast<float>(d) : 0.0f;

  const std::string map = "<map><world></world><spawn></spawn><item><name>i</name><x>" + body + "</x><y>" + body +
                          "</y><z>" + body + "</z><val>" + body + "</val></item></map>";
  // The second text is left by the one-pass reading to the tag index.
  for (const std::string& text : {map, map + "<end>"}) {
    std::istringstream in(text);
    const zk::World w = zk::readWorld(in, "fuzz");
    if (!sameBits(w.items.at(0).x, streamValue) || !sameBits(w.items.at(0).val, strtodValue)) std::abort();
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
  checkNumbers(text);
  return 0;
}
