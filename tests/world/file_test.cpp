/*
 * Tests the map text format: the writer's exact output, the reader's errors, its field rules and
 * number parsing, and whether shipped maps come back unchanged after being read and written.
 * Worlds are compared through fingerprint, a text that holds every float's bits and the grid's
 * cell lists, so two readings must agree to the bit. The indexed reader is checked against the
 * plain substring-search reader on many well-formed and broken texts. Numbers are checked against
 * standard stream input and strtod. The LoadWorld tests run inside a scratch directory that has a
 * map subdirectory and restore the working directory afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <locale>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/PlainWorldReader.h"
#include "tests/support/WorldBuilder.h"
#include "world/WorldFile.h"

namespace {

using zk::World;
using zk::testworld::makeSurface;

// Builds a triangle floor and a one-point polygon that keeps its own texture coordinates, plus one
// item, one spawn and one trigger; written out, it gives exactly kSampleText.
World sampleWorld() {
  World w;
  zk::Surface floor = makeSurface({{0, 0, 0}, {0, 0, 512}, {512, 0, 512}});
  floor.texname = "floor.bmp";
  floor.points[0].r = 0.5f;
  floor.points[0].g = 0.25f;
  floor.points[0].b = 1;
  floor.points[0].a = 1;
  w.surfs.push_back(floor);

  zk::Surface odd;
  odd.texname = "wall.jpg";
  odd.texscale = 0.0001f;
  odd.texangle = 45.5f;
  odd.forceuv = true;
  // Fields run x, y, z, s, t, r, g, b, a; at six significant digits 1234567 is written as
  // 1.23457e+06, so this value does not come back exactly.
  odd.points.push_back({1234567, -0.0000001f, 2.5f, 0.125f, -3, 1, 1, 1, 1});
  odd.recompute();
  w.surfs.push_back(odd);

  w.items.push_back({"item_health", 1.5f, 2, -3, 30000, 25});
  // Yaw 16383 is written as 89.9959 degrees.
  w.spawns.push_back({0, 24, -0.5f, 16383});
  World::Trigger t;
  t.name = "trigger_teleport";
  t.px = 1;
  t.py = 2;
  t.pz = 3;
  t.vy = 500;
  // Yaw −16384 is written as −90.0014 and pitch 134 as 0.736095.
  t.yaw = -16384;
  t.pitch = 134;
  w.triggers.push_back(t);
  // Colours are sized to the surface count, and the grid is built last so that it sees both
  // surfaces.
  w.colors.resize(2);
  w.buildGrid();
  return w;
}

// Floats appear at the stream's default six significant digits. Texture defaults (scale 512, s and
// t scale 1, angle 0) are written even when they were never set. An empty forceuv element stands
// for forceuv being set.
const char* const kSampleText =
    "<map>\n"
    "<world>\n"
    "<poly>\n"
    "<index>0</index>\n"
    "<point><x>0</x><y>0</y><z>0</z><s>0</s><t>0</t><r>0.5</r><g>0.25</g><b>1</b><a>1</a></point>\n"
    "<point><x>0</x><y>0</y><z>512</z><s>1</s><t>0</t><r>1</r><g>1</g><b>1</b><a>1</a></point>\n"
    "<point><x>512</x><y>0</y><z>512</z><s>1</s><t>1</t><r>1</r><g>1</g><b>1</b><a>1</a></point>\n"
    "<texname>floor.bmp</texname>\n"
    "<texscale>512</texscale>\n"
    "<texscales>1</texscales>\n"
    "<texscalet>1</texscalet>\n"
    "<texangle>0</texangle>\n"
    "</poly>\n"
    "<poly>\n"
    "<index>1</index>\n"
    "<point><x>1.23457e+06</x><y>-1e-07</y><z>2.5</z><s>0.125</s><t>-3</t><r>1</r><g>1</g><b>1</b><a>1</a></point>\n"
    "<texname>wall.jpg</texname>\n"
    "<texscale>0.0001</texscale>\n"
    "<texscales>1</texscales>\n"
    "<texscalet>1</texscalet>\n"
    "<texangle>45.5</texangle>\n"
    "<forceuv></forceuv>\n"
    "</poly>\n"
    "</world>\n"
    "<item>\n"
    "<name>item_health</name><x>1.5</x><y>2</y><z>-3</z><rt>30000</rt><val>25</val>\n"
    "</item>"
    "<spawn>\n"
    "<x>0</x><y>24</y><z>-0.5</z><yaw>89.9959</yaw>\n"
    "</spawn>"
    "<trigger>\n"
    "<name>trigger_teleport</name>\n"
    "<yaw>-90.0014</yaw><pitch>0.736095</pitch>\n"
    "<px>1</px><py>2</py><pz>3</pz>\n"
    "<vx>0</vx><vy>500</vy><vz>0</vz>\n"
    "<texname></texname>\n"
    "<texscale>512</texscale>\n"
    "<texscales>1</texscales>\n"
    "<texscalet>1</texscalet>\n"
    "<texangle>0</texangle>\n"
    "</trigger>"
    "</map>\n";

std::string written(const World& w) {
  std::ostringstream os;
  os << w;
  return os.str();
}

// Reads with the library reader; the name argument becomes World::name.
World parse(const std::string& text, std::string name = "test") {
  std::istringstream in(text);
  return zk::readWorld(in, std::move(name));
}

// Reads the same text with the plain substring-search reader, the reference the indexed reader
// must match.
World parsePlain(const std::string& text, std::string name = "test") {
  std::istringstream in(text);
  return zk::testworld::readWorldPlain(in, std::move(name));
}

// Every field of a world, floats by their bits, the grid included.
std::string fingerprint(const World& w) {
  std::string out;
  // Each float goes in as 8 hex digits of its bit pattern, so 0 and −0, or two NaN payloads, still
  // differ.
  const auto bits = [&](std::initializer_list<float> values) {
    for (float v : values) {
      uint32_t b;
      std::memcpy(&b, &v, sizeof b);
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08x ", b);
      out += hex;
    }
  };
  const auto surface = [&](const zk::Surface& s) {
    for (const zk::Vertex& p : s.points) bits({p.x, p.y, p.z, p.s, p.t, p.r, p.g, p.b, p.a});
    out += "[" + s.texname + "] ";
    bits({s.texscale, s.texscales, s.texscalet, s.texangle, s.color[0], s.color[1], s.color[2], s.normal[0],
          s.normal[1], s.normal[2], s.boundsMin[0], s.boundsMin[1], s.boundsMin[2], s.boundsMax[0],
          s.boundsMax[1], s.boundsMax[2], s.planeDist});
    out += std::to_string(s.visible) + std::to_string(s.flat) + std::to_string(s.solid) +
           std::to_string(s.forceuv) + "\n";
  };
  for (const auto& s : w.surfs) surface(s);
  for (const auto& it : w.items) {
    out += "item [" + it.name + "] " + std::to_string(it.rt) + " ";
    bits({it.x, it.y, it.z, it.val});
  }
  for (const auto& sp : w.spawns) {
    out += "spawn " + std::to_string(sp.yaw) + " ";
    bits({sp.x, sp.y, sp.z});
  }
  for (const auto& tr : w.triggers) {
    out += "trigger [" + tr.name + "] " + std::to_string(tr.yaw) + " " + std::to_string(tr.pitch) + " ";
    bits({tr.px, tr.py, tr.pz, tr.vx, tr.vy, tr.vz});
    surface(tr.volume);
  }
  for (const auto& c : w.colors) bits({c[0], c[1], c[2]});
  // Grid bounds, inverse cell sizes and the per-axis count are included, so a differently built
  // grid changes the fingerprint.
  bits({w.gridMin[0], w.gridMin[1], w.gridMin[2], w.gridMax[0], w.gridMax[1], w.gridMax[2], w.invCellSize[0],
        w.invCellSize[1], w.invCellSize[2]});
  out += std::to_string(w.cellsPerAxis) + "\n";
  for (const auto& cell : w.cells) {
    for (uint32_t i : cell) out += std::to_string(i) + ",";
    out += ";";
  }
  return out + "\n" + w.name;
}

// Detail of the parse error of `text`, or "" when it parses.
std::string parseError(const std::string& text) {
  try {
    parse(text);
  } catch (const World::ParseError& e) {
    // The exception's message must wrap its detail exactly as "Error parsing world: <detail>.".
    EXPECT_EQ(std::string(e.what()), "Error parsing world: " + e.detail + ".");
    return e.detail;
  }
  return "";
}

std::string withSpawn(const std::string& spawnBody) {
  // This is the smallest map that reads: one empty world and one spawn.
  return "<map><world></world><spawn>" + spawnBody + "</spawn></map>";
}

// The next of a sequence of floats with random signs and mantissas whose
// biased exponents run from `lowest` to lowest + count - 1; `seed` steps on.
float nextAwkwardFloat(uint32_t& seed, uint32_t lowest, uint32_t count) {
  // A linear congruential step; the new seed drives both the sign/mantissa bits and the exponent.
  seed = seed * 1664525u + 1013904223u;
  // The mask keeps the sign and the 23 mantissa bits, and the exponent field becomes lowest +
  // (seed >> 23) % count. With lowest 100 and count 60, biased exponents run 100..159, magnitudes
  // of about 2^-27 to 2^32.
  const uint32_t b = (seed & 0x807FFFFFu) | (((seed >> 23) % count + lowest) << 23);
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

TEST(WorldFile, WriterOutputIsExact) { EXPECT_EQ(written(sampleWorld()), kSampleText); }

TEST(WorldFile, RecordWriters) {
  const World w = sampleWorld();
  std::ostringstream a, b, c, d;
  zk::writeSpawn(w.spawns[0], a);
  // Both argument orders must write the same text.
  zk::writeSpawn(b, w.spawns[0]);
  zk::writeItem(w.items[0], c);
  zk::writeItem(d, w.items[0]);
  EXPECT_EQ(a.str(), "<x>0</x><y>24</y><z>-0.5</z><yaw>89.9959</yaw>\n");
  EXPECT_EQ(b.str(), a.str());
  EXPECT_EQ(c.str(), "<name>item_health</name><x>1.5</x><y>2</y><z>-3</z><rt>30000</rt><val>25</val>\n");
  EXPECT_EQ(d.str(), c.str());
  // An empty world writes only the map and world tags.
  EXPECT_EQ(written(World{}), "<map>\n<world>\n</world>\n</map>\n");
}

TEST(WorldFile, WriterFollowsStreamFormatting) {
  World w = sampleWorld();
  // Awkward values: many digits, tiny, huge, negative zero, exponent limits.
  uint32_t bits = 12345;
  for (int i = 0; i < 2000; ++i) {
    const float f = nextAwkwardFloat(bits, 100, 60);
    w.surfs[0].points[i % 3].x = f;
    // Item fields are name, x, y, z, rt and val; scaling by 1e-20 and 1e20 pushes values toward
    // both ends of the float range.
    w.items.push_back({"i", f, -f, f * 1e-20f, bits, f * 1e20f});
  }
  w.items.push_back({"z", -0.0f, 1e-5f, 1e-4f, 0, 999999.5f});
  w.items.push_back({"w", 1e6f, 123456.7f, 0.000123456f, UINT32_MAX, 3.4028235e38f});
  // An unnamed locale with classic facets formats the same way but takes the
  // stream's own operators.
  std::ostringstream plain, viaStream, fixed;
  // The unnamed locale carrying classic facets makes the stream format through its own operators
  // rather than a classic fast path; the two outputs must still be identical.
  viaStream.imbue(std::locale(std::locale::classic(), new std::numpunct<char>));
  plain << w;
  viaStream << w;
  EXPECT_EQ(plain.str(), viaStream.str());
  // The caller's formatting applies.
  fixed << std::fixed << std::setprecision(2);
  zk::writeSpawn(w.spawns[0], fixed);
  // Yaw 16383, that is 89.9959 degrees, shows as 90.00 at two fixed decimals.
  EXPECT_EQ(fixed.str(), "<x>0.00</x><y>24.00</y><z>-0.50</z><yaw>90.00</yaw>\n");
}

TEST(WorldFile, ReaderErrors) {
  struct Case {
    std::string text, detail;
  } cases[] = {
      {"", "map tag not found"},
      {"# <map><world></world><spawn></spawn></map>", "map tag not found"},
      {"<map></map><map></map>", "only one map tag allowed"},
      {"<map><world></world><spawn></spawn></map><map></map>", "only one map tag allowed"},
      {"<map><world></world><world></world><spawn></spawn></map>", "one and only one world allowed"},
      {"<map><spawn></spawn></map>", "one and only one world allowed"},
      {"<map><world></world></map>", "no spawns found"},
      {"<map><world></world><item><x>1</x></item><spawn></spawn></map>", "item missing <name>"},
      {"<map><world></world><item></item></map>", "item missing <name>"},  // items before spawns
      {"<map><world></world><spawn></spawn><trigger></trigger></map>", "trigger missing <name>"},
      {"<map>", "unmatched <map> tag"},
      {"</map><map></map>", "unmatched <map> tag"},
      {withSpawn("</x><x>1</x>"), "unmatched <x> tag"},
      {"<map><world><poly><point><x>1</x><y>2</y><z>3</point></poly></world><spawn></spawn></map>",
       "unmatched <z> tag"},
      {"<map><world><poly><texscale>2</poly></world><spawn></spawn></map>", "unmatched <texscale> tag"},
      {"<map><world></world><spawn></spawn><trigger><name>t</name><point><x>1</point></trigger></map>",
       "unmatched <x> tag"},
      // A "#" inside a body removes the rest of the line, closing tag included.
      {withSpawn("<x>1#</x>\n<y>2</y><z>3</z>"), "unmatched <x> tag"},
  };
  // The cases show the check order: the map tag first, then the world count, then items, then
  // spawns, so an item without a name is reported even when no spawn exists.
  for (const auto& c : cases) EXPECT_EQ(parseError(c.text), c.detail) << c.text;
}

// The reader (in one pass where the fields nest as the writer nests them,
// else through its tag index) must find exactly what a substring search finds.
TEST(WorldFile, IndexedReaderAgreesWithSearch) {
  // A failure becomes "error: <detail>", so the two readers must agree on which texts fail and on
  // why.
  const auto outcome = [](const std::string& text, bool indexed) -> std::string {
    try {
      return fingerprint(indexed ? parse(text, "n") : parsePlain(text, "n"));
    } catch (const World::ParseError& e) {
      return "error: " + e.detail;
    }
  };
  const std::string texts[] = {
      kSampleText,
      withSpawn("<x>1</x></x><y>2</y><z>3</z>"),
      withSpawn("</x><x>1</x>"),
      withSpawn("<<x>>1</x><y>2</y><z>3</z></y>"),
      withSpawn("<x><x>1</x></x><y>2</y><z>3</z>"),
      withSpawn("<x>1</x><y>2</y><z>3</z><yaw>4</yaw><yaw>5"),
      "<map><world><poly><point></point><point><x>1</x></poly></world><spawn></spawn></map>",
      "<map><world><poly><texname></texname><texname></poly></world><spawn></spawn></map>",
      "<map><world><poly></poly></world></world><spawn></spawn></map>",
      "<map><world></world><item><name><name></name></item><spawn></spawn></map>",
      "<map><world></world><spawn><spawn></spawn><trigger><name>a</name></trigger></map>",
      "<map><world></world><spawn></spawn><trigger><name>a</name><point><x>1</x><y>1</y><z>1</z></point>"
      "</trigger><trigger></trigger></map>",
      "<map><world>< /world></world><spawn></spawn></map></map>",
      // Nested as written, with what the one-pass reading must get right:
      // blanks between fields, fields in any order, repeated fields, index
      // anywhere in a poly, kept texture coordinates, text around the map.
      "head <map> <spawn> <yaw>90</yaw> <z>3</z><y>2</y><x>1</x><x>9</x> </spawn>\n"
      "<item><val> 5</val><name>a</name><rt>7</rt><name>b</name></item><world>\n"
      "<poly><forceuv>x</forceuv><point><t>2</t><s>1</s><x>0</x><y>0</y><z>0</z><a>1</a><b>1</b><g>1</g><r>1</r>"
      "</point><index>4</index><point><x>0</x><y>1</y><z>0</z><s>3</s></point>"
      "<point><x>1</x><y>0</y><z>0</z><s>5</s><t>6</t></point><texname>  t.bmp  u</texname><index></index>"
      "<texangle>30</texangle><texangle>40</texangle></poly>\n"
      "<poly></poly><poly><texname></texname><texscale>2</texscale></poly></world>"
      "<trigger><point><x>0</x><y>0</y><z>0</z></point><vz>3</vz><name> n </name><yaw>-90</yaw>"
      "<point><x>0</x><y>0</y><z>1</z></point><point><x>1</x><y>0</y><z>1</z></point><pitch>45</pitch>"
      "<texname>w</texname><px>1</px><forceuv></forceuv></trigger><spawn></spawn> tail > </map> end",
      // Close to it, but each one for the search to decide.
      withSpawn("<x>1<y>2</y></x><z>3</z>"),
      withSpawn("<x>1</x><y>2</y><z>3</z><point><x>4</x></point>"),
      withSpawn("<x>1</x><y>2</y><z>3</z></spawn><spawn><x>5</x>"),
      withSpawn("<x>1</y><y>2</x>"),
      withSpawn("<x>1</x><y>2</y><z>3</z><index>4</index>"),
      withSpawn("<x>1</x><y>2</y><z>3</z>") + "<map></map>",
      withSpawn("<x>1</x><y>2</y><z>3</z>") + "<x>",
      "<x></x>" + withSpawn("<x>1</x><y>2</y><z>3</z>"),
      "<map><world><poly><point><x>1</x><point></point></point></poly></world><spawn></spawn></map>",
      "<map><world><poly><texname>a<item><name>i</name></item></texname></poly></world><spawn></spawn></map>",
      "<map><world><poly><item><name>i</name></item></poly></world><spawn></spawn></map>",
      "<map><world><poly><point><x>1</x><y>2</y><z>3</z><yaw>4</yaw></point></poly></world><spawn></spawn></map>",
      "<map><world><poly><x>1</x></poly></world><spawn></spawn></map>",
      "<map><world><poly></poly><spawn></spawn></world></map>",
      "<map><world></world><world></world><spawn></spawn></map>",
      "<map><world></world></map>",
      "<map><world></world><spawn></spawn><item><x>1</x></item></map>",
      "<map><world></world><spawn></spawn><trigger><yaw>1</yaw></trigger></map>",
      "<map><world></world><spawn></spawn><trigger><name>t</name><index>1</index></trigger></map>",
      "<map><world></world><spawn><name>s</name></spawn></map>",
      "<map><world></world><spawn></spawn><texname>t</texname></map>",
      "<map><world></world><spawn></spawn><unknown></unknown></map>",
      "<map><world></world><spawn></spawn><item><name>i</name><x>1</x</item></map>",
      "<map><world></world><spawn></spawn><item><name>i</name><x>1</x><rt>2</rt></item>",
      "<map><world></world><spawn><yaw>1</yaw></spawn><texscales>2</texscales></map>",
      "<map><world></world><spawn></spawn></map><",
      "<map><world></world><spawn></spawn></map",
      "<map><world></world><spawn></spawn></map >",
      "<map><world></world><spawn></spawn>< /map></map>",
  };
  // Each text goes through both readers, and their outcomes must match exactly.
  for (const auto& t : texts) EXPECT_EQ(outcome(t, true), outcome(t, false)) << t;
}

TEST(WorldFile, MinimalWorld) {
  const World w = parse(withSpawn(""), "dm1");
  EXPECT_TRUE(w.surfs.empty());
  ASSERT_EQ(w.spawns.size(), 1u);
  EXPECT_EQ(w.spawns[0].x, 0);
  EXPECT_EQ(w.spawns[0].yaw, 0);
  EXPECT_TRUE(w.colors.empty());
  EXPECT_EQ(w.name, "dm1");
  // Even with no surfaces the grid has 10 × 10 × 10 cells.
  EXPECT_EQ(w.cells.size(), 1000u);
}

TEST(WorldFile, FieldRules) {
  // Missing y: the position stays (0, 0, 0).
  World w = parse(withSpawn("<x>1</x><z>2</z>"));
  // x and z are dropped as well, so a spawn position is taken only when all three coordinates are
  // present.
  EXPECT_EQ(w.spawns[0].x, 0);
  EXPECT_EQ(w.spawns[0].z, 0);
  // First field wins; blanks skipped; comments dropped; lines joined.
  w = parse(withSpawn("<x> 1</x><x>2</x><y>5 # five\n</y><z>1\n2</z>"));
  EXPECT_EQ(w.spawns[0].x, 1);
  EXPECT_EQ(w.spawns[0].y, 5);
  // The line feed inside "1\n2" is removed, giving 12.
  EXPECT_EQ(w.spawns[0].z, 12);
  // Text outside the fields is ignored.
  w = parse("junk <map> more junk <world>x</world> <spawn>y</spawn> z</map> tail");
  EXPECT_EQ(w.spawns.size(), 1u);

  const std::string poly =
      "<map><world>"
      "<poly><point><x>1</x><y>2</y><z>3</z><r>0.5</r><g>0.5</g><b>0.5</b></point>"
      "<point><x>4</x><y>5</y><z>6</z><r>0.1</r><g>0.2</g><b>0.3</b><a>0.4</a></point></poly>"
      "<poly><texname> first second</texname><texscale>  </texscale><texangle>abc</texangle>"
      "<forceuv>no</forceuv><index>7</index></poly>"
      "<poly><texname> </texname></poly>"
      "</world><spawn></spawn></map>";
  w = parse(poly);
  ASSERT_EQ(w.surfs.size(), 3u);
  const auto& p = w.surfs[0].points;
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].x, 1);
  EXPECT_EQ(p[0].z, 3);
  EXPECT_EQ(p[0].r, 0);  // no a: colour (0, 0, 0, 0)
  EXPECT_EQ(p[0].a, 0);
  EXPECT_EQ(p[1].r, 0.1f);
  EXPECT_EQ(p[1].a, 0.4f);
  // A polygon with no texname gets debug.bmp, with texscale 512.
  EXPECT_EQ(w.surfs[0].texname, "debug.bmp");
  EXPECT_EQ(w.surfs[0].texscale, 512);
  EXPECT_TRUE(w.surfs[0].visible);
  EXPECT_FALSE(w.surfs[0].flat);
  EXPECT_FALSE(w.surfs[0].forceuv);
  // Only the first whitespace-separated word is kept; a blank body gives an empty name.
  EXPECT_EQ(w.surfs[1].texname, "first");
  EXPECT_EQ(w.surfs[1].texscale, 512);  // blank body keeps the default
  EXPECT_EQ(w.surfs[1].texangle, 0);    // not a number
  // Any forceuv element sets forceuv, even one whose body is "no".
  EXPECT_TRUE(w.surfs[1].forceuv);
  EXPECT_EQ(w.surfs[2].texname, "");
  EXPECT_EQ(w.colors.size(), 3u);
  // There is one zeroed colour per surface read.
  EXPECT_EQ(w.colors[2], (std::array<float, 3>{0, 0, 0}));

  // Item and trigger names are taken verbatim.
  w = parse(
      "<map><world></world><spawn></spawn>"
      "<item><name> item_armor </name><rt>2.9</rt><val>2.5xyz</val></item>"
      "<trigger><name> a b </name><point><x>0</x><y>0</y><z>0</z></point>"
      "<point><x>0</x><y>0</y><z>10</z></point><point><x>10</x><y>0</y><z>10</z></point>"
      "<px>4</px><vz>-2</vz></trigger></map>");
  EXPECT_EQ(w.items[0].name, " item_armor ");
  // rt 2.9 truncates to 2, and val reads the leading 2.5 of "2.5xyz".
  EXPECT_EQ(w.items[0].rt, 2u);
  EXPECT_EQ(w.items[0].val, 2.5f);
  EXPECT_EQ(w.triggers[0].name, " a b ");
  EXPECT_EQ(w.triggers[0].px, 4);
  EXPECT_EQ(w.triggers[0].vz, -2);
  // The trigger volume is recomputed from its points, so it is solid and faces +y.
  EXPECT_TRUE(w.triggers[0].volume.solid);
  EXPECT_EQ(w.triggers[0].volume.normal[1], 1);
}

TEST(WorldFile, ReadPolygonIsRecomputed) {
  const World w = parse(written(sampleWorld()));
  const auto& s = w.surfs[0];
  EXPECT_TRUE(s.solid);
  EXPECT_EQ(s.normal[1], 1);
  EXPECT_EQ(s.points[2].s, 1);
  EXPECT_EQ(s.points[2].t, 1);
  // Cell (5, 5, 5), flat index (5·10 + 5)·10 + 5 = 555, holds surface 0 after the read rebuilds
  // the grid.
  EXPECT_EQ(w.cells[(5 * 10 + 5) * 10 + 5], std::vector<uint32_t>{0});
}

// The results fit degrees × 65535 / 360, truncated and kept to 16 bits: 90 gives 16383.75 → 16383,
// and 360 gives 65535, which is −1 as int16.
TEST(WorldFile, NumbersAndAngles) {
  struct Case {
    std::string body;
    float x;
    int16_t yaw;
  } spawns[] = {
      {"<yaw>90</yaw>", 0, 16383},
      {"<yaw>-90</yaw>", 0, -16383},  // 49153 as unsigned
      {"<yaw>360</yaw>", 0, -1},      // 65535
      {"<yaw>0.736095</yaw>", 0, 133},
      {"<yaw>1e6</yaw>", 0, -17344},  // low 16 bits of 182041664 (f32 arithmetic)
      {"<yaw>abc</yaw>", 0, 0},
      // Non-finite and out of range read as 0.
      {"<yaw>inf</yaw>", 0, 0},
      {"<yaw>-infinity</yaw>", 0, 0},
      {"<yaw>nan</yaw>", 0, 0},
      {"<yaw>1e30</yaw>", 0, 0},
      {"<yaw>1e300</yaw>", 0, 0},
      {"<x>1e50</x><y>0</y><z>0</z>", 0, 0},
      {"<x>-1e39</x><y>0</y><z>0</z>", 0, 0},
      {"<x>inf</x><y>0</y><z>0</z>", 0, 0},
      {"<x>abc</x><y>0</y><z>0</z>", 0, 0},
      {"<x>3e38</x><y>0</y><z>0</z>", 3e38f, 0},
      {"<x>\t-7.25e1z</x><y>0</y><z>0</z>", -72.5f, 0},
  };
  for (const auto& c : spawns) {
    const World w = parse(withSpawn(c.body));
    EXPECT_EQ(w.spawns[0].x, c.x) << c.body;
    EXPECT_EQ(w.spawns[0].yaw, c.yaw) << c.body;
  }
  // Pitch −90 gives −16383, which is 49153 as uint16.
  EXPECT_EQ(static_cast<uint16_t>(parse("<map><world></world><spawn></spawn><trigger><name>t</name>"
                                        "<pitch>-90</pitch></trigger></map>")
                                      .triggers[0]
                                      .pitch),
            49153);

  struct ItemCase {
    std::string body;
    uint32_t rt;
    float val;
  } items[] = {
      {"<rt>1e30</rt><val>1e39</val>", 0, 0},
      {"<rt>1e19</rt><val>inf</val>", 0, 0},
      {"<rt>nan</rt><val>nan</val>", 0, 0},
      {"<rt>-inf</rt><val>-1e300</val>", 0, 0},
      {"<rt>-1</rt><val>-1</val>", 4294967295u, -1},
      {"<rt>5e9</rt><val>0x10</val>", 705032704u, 16},
      {"<rt> 250.7</rt><val></val>", 250, 0},
  };
  for (const auto& c : items) {
    const World w = parse("<map><world></world><spawn></spawn><item><name>i</name>" + c.body + "</item></map>");
    EXPECT_EQ(w.items[0].rt, c.rt) << c.body;
    EXPECT_EQ(w.items[0].val, c.val) << c.body;
  }

  EXPECT_EQ(zk::degreesToAngle(90), 16383);
}

// The two ways the format reads a number, written with the standard library:
// formatted input from a string stream in the classic locale (a blank body
// keeps `def`), and strtod to f32; a failure, a non-finite value or one beyond
// the f32 range reads as 0.
float streamReading(const std::string& body, float def) {
  // A body of only blanks keeps the default instead of failing.
  if (body.find_first_not_of(" \t\n\v\f\r") == std::string::npos) return def;
  std::istringstream in(body);
  in.imbue(std::locale::classic());
  float v = def;
  in >> v;
  // Failure, infinity and NaN all give 0; values beyond the f32 range come back infinite from the
  // stream and so give 0 as well.
  return in.fail() || !std::isfinite(v) ? 0.0f : v;
}

float strtodReading(const std::string& body) {
  const double d = std::strtod(body.c_str(), nullptr);
  // NaN fails the comparison and becomes 0, as does anything above FLT_MAX in magnitude.
  return std::fabs(d) <= FLT_MAX ? static_cast<float>(d) : 0.0f;
}

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Bodies of every form of number, and of some that only look like one.
std::vector<std::string> numberBodies() {
  std::vector<std::string> bodies = {
      "", " ", "\t\v\f\r", "0", "-0", "+0", "0.0", "-0.0", "00", "007", "-007.50", "1", "-1", "+1", "1.",
      ".5", "-.5", "+.5", ".", "-.", "+", "-", "+-1", "-+1", "--1", "++1", "1e5", "1E5", "1e+5", "1e-5",
      "1.e5", ".5e1", "1e", "1e+", "1e-", "1ex", "1E+x", "1e.5", "1e5.5", "1e5e5", ".e5", "e5", "-e5",
      "1.5.5", "1,5", "1 2", " 7", "\t-7.25e1z", "1234567", "1.23457e+06", "1e-07", "0.0001", "89.9959",
      "-90.0014", "0.736095", "3.40282e+38", "3.4028235e38", "3.4028236e38", "3.40282357e38",
      "3.4028235677973366e38", "3.4028235677973367e38", "-3.4028235677973366e38", "1e38", "1e39",
      "-1e39", "1e300", "1e309", "-1e309", "1e-38", "1.17549435e-38", "1e-40", "-1e-40", "1e-45",
      "1.4e-45", "7.006492321624085354618647916449580656401309709382578858785341419448955413429303e-46",
      "7.0064923216240853546186479164495806564013097093825788587853414194489554134293031e-46",
      "7e-46", "-7e-46", "1e-50", "-1e-50", "1e-400", "-1e-400", "2.4703282292062327e-324",
      "2.4703282292062328e-324", "1e99999999999999999999", "1e-99999999999999999999",
      "0e99999999999999999999", "0.000000000000000000000000000000000000000000001", "inf", "-inf",
      "+INF", "infinity", "-Infinity", "nan", "-nan", "NaN(123)", "infx", "0x10", "0X1F", "-0x10",
      "+0x1p3", "0x1.8p1", "0x.8", "0x.p1", "0x", "0xg", "-0x", "-0xg", "0x1p", "0x1p-", "0x1p-1074",
      "0x1p-1075", "0x1p-149", "0x1p-150", "0x1.fffffep127", "0x1.ffffffp127", "0x1p128",
      "0x1.fffffffffffffp1023", "0x1p1024", "0x1.000000000000080000000001p0", "0x-5", "0x+5",
      "0xinf", "0xnan", "1p3", "\xff", "1\xff", "\xd9\xa1", std::string("1\0" "5", 3), "1>2", "1/2",
  };
  // Long digit strings: hundreds of digits, on either side of the point.
  std::string digits;
  // The digit pattern (7i + 3) mod 10 cycles through all ten digits: 3, 0, 7, 4, 1, 8, 5, 2, 9, 6.
  for (int i = 0; i < 400; ++i) digits += static_cast<char>('0' + (i * 7 + 3) % 10);
  bodies.push_back(digits);
  bodies.push_back("0." + digits);
  bodies.push_back("-" + digits.substr(0, 45) + "." + digits + "e-80");
  bodies.push_back("0.000" + digits + "e+50");
  bodies.push_back(digits + "e-400");

  // A fixed seed keeps the set of bodies the same on every run.
  std::mt19937 rng(20240531);
  char text[1200];
  for (int i = 0; i < 2500; ++i) {
    // Floats of every exponent, written in every way a writer might.
    const uint32_t b = static_cast<uint32_t>(rng());
    float f;
    std::memcpy(&f, &b, sizeof f);
    // Infinity and NaN bit patterns are skipped; the named forms such as "inf" and "nan" are
    // already in the table.
    if (!std::isfinite(f)) continue;
    const double d = f;
    // Short, round-trip, very long, hex, exponent and fixed renderings of the same value, plus one
    // with a leading blank and sign.
    for (const char* format : {"%.6g", "%.9g", "%.17g", "%a", "%.3e", "%.40f", " %+.8e"}) {
      std::snprintf(text, sizeof text, format, d);
      bodies.push_back(text);
    }
    if (i % 5 != 0) continue;
    // Halfway between two floats (ties go to even) and just above that, in
    // decimal, exactly; and halfway between two doubles.
    const double up = std::nextafter(f, INFINITY);
    if (std::isfinite(up)) {
      // 120 digits write the midpoint exactly; inserting "1" before the exponent lifts it just
      // above, where it must round up instead of to even.
      std::snprintf(text, sizeof text, "%.120e", (d + up) / 2);
      std::string half = text;
      bodies.push_back(half);
      bodies.push_back(half.insert(half.find('e'), "1"));
    }
    // The long double midpoint between two doubles tests rounding when the first conversion is to
    // double.
    const long double halfDouble = (static_cast<long double>(d) + std::nextafter(d, INFINITY)) / 2;
    std::snprintf(text, sizeof text, "%.100Le", halfDouble);
    bodies.push_back(text);
  }
  // Random text from the characters numbers are made of.
  const std::string alphabet = "0123456789012345.eE+- \txXpPabcdfinINF";
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) s += alphabet[rng() % alphabet.size()];
    bodies.push_back(s);
  }
  return bodies;
}

void sortUnique(std::vector<std::string>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Every number of a file reads to the very bits the standard library gives,
// whether the fields nest as the writer nests them or not. Numbers come from
// a table of forms, generated floats, the shipped maps and a written world.
TEST(WorldFile, NumbersReadBitForBitAsTheStandardLibraryReadsThem) {
  std::vector<std::string> bodies = numberBodies();
  const auto addBodiesOf = [&](const std::string& text) {
    // What lies between a ">" and the next "<" on each line.
    size_t gt = 0;
    // Only bodies that sit on one line are taken, since the reader joins lines.
    while ((gt = text.find('>', gt)) != std::string::npos) {
      const size_t lt = text.find('<', gt + 1);
      if (lt == std::string::npos) break;
      const std::string body = text.substr(gt + 1, lt - gt - 1);
      if (!body.empty() && body.find('\n') == std::string::npos) bodies.push_back(body);
      gt = lt;
    }
  };
  for (const auto& f : std::filesystem::directory_iterator(ZK_SOURCE_DIR "/data/map")) {
    std::ifstream in(f.path());
    std::stringstream text;
    text << in.rdbuf();
    addBodiesOf(text.str());
  }
  World awkward = sampleWorld();
  uint32_t seed = 99;
  for (int i = 0; i < 500; ++i) {
    const float f = nextAwkwardFloat(seed, 2, 250);
    // Magnitudes run across most of the exponent range; seed also fills rt, so large unsigned
    // values are written.
    awkward.items.push_back({"i", f, -f, f * 1e-3f, seed, f * 7});
  }
  addBodiesOf(written(awkward));
  // Duplicates are dropped so each body is read once.
  sortUnique(bodies);

  std::string text = "<map><world></world><spawn></spawn>";
  size_t usable = 0;
  for (const std::string& b : bodies) {
    // A body holds no tag, and the reader drops line feeds and comments.
    if (b.find_first_of("<#\n") != std::string::npos) continue;
    // The same body goes into x, y, z and val, so x exercises the stream reading and val the
    // strtod reading.
    text += "<item><name>i</name><x>" + b + "</x><y>" + b + "</y><z>" + b + "</z><val>" + b + "</val></item>";
    ++usable;
  }
  text += "</map>";
  // Guards against the corpus silently shrinking.
  ASSERT_GT(usable, 20000u);
  // A tag after the map leaves the one-pass reading to the search.
  for (const std::string& t : {text, text + "<end>"}) {
    const World w = parse(t);
    ASSERT_EQ(w.items.size(), usable);
    size_t i = 0;
    for (const std::string& b : bodies) {
      if (b.find_first_of("<#\n") != std::string::npos) continue;
      const World::Item& it = w.items[i++];
      // Item x must match the stream reading with default 0.
      EXPECT_EQ(bitsOf(it.x), bitsOf(streamReading(b, 0))) << "'" << b << "'";
      // Item val must match strtod narrowed to f32.
      EXPECT_EQ(bitsOf(it.val), bitsOf(strtodReading(b))) << "'" << b << "'";
    }
  }
}

TEST(WorldFile, RoundTrip) {
  World w = sampleWorld();
  w.spawns.push_back({-100.5f, 0.25f, 1e6f, 16384});
  w.triggers[0].yaw = 16384;
  w.triggers[0].pitch = -16384;
  w.triggers[0].volume = makeSurface({{0, 0, 0}, {0, 64, 0}, {0, 64, 64}});
  const std::string text = written(w);
  const World r = parse(text);
  // Writing what was read must give the same text; the float fields are compared only
  // approximately, because six digits do not hold every float.
  EXPECT_EQ(written(r), text);
  ASSERT_EQ(r.surfs.size(), w.surfs.size());
  for (size_t i = 0; i < w.surfs.size(); ++i) {
    const auto &a = w.surfs[i], &b = r.surfs[i];
    ASSERT_EQ(a.points.size(), b.points.size());
    EXPECT_EQ(a.texname, b.texname);
    EXPECT_EQ(a.forceuv, b.forceuv);
    EXPECT_EQ(a.solid, b.solid);
    for (size_t j = 0; j < a.points.size(); ++j) {
      EXPECT_FLOAT_EQ(a.points[j].z, b.points[j].z);
      EXPECT_FLOAT_EQ(a.points[j].r, b.points[j].r);
    }
  }
  // Texture coordinates of a polygon that keeps its own come back too.
  EXPECT_EQ(r.surfs[1].points[0].s, 0.125f);
  EXPECT_EQ(r.surfs[1].points[0].t, -3);
  EXPECT_EQ(r.spawns[1].yaw, 16384);
  // 1e6 has few significant digits, so it survives the six-digit text exactly.
  EXPECT_EQ(r.spawns[1].z, 1e6f);
  EXPECT_EQ(r.triggers[0].pitch, -16384);
  EXPECT_EQ(r.triggers[0].volume.points.size(), 3u);
  EXPECT_EQ(r.items[0].rt, 30000u);
  EXPECT_EQ(r.spawns[0].yaw, 16383);  // 89.9959 degrees
}

// A stream buffer that hands out its text a few bytes at a time.
class TricklingBuf : public std::streambuf {
 public:
  explicit TricklingBuf(std::string text) : text_(std::move(text)) {}

 protected:
  int_type underflow() override {
    if (pos_ >= text_.size()) return traits_type::eof();
    char* p = text_.data() + pos_;
    // At most 7 bytes per refill, so tags and numbers are split across buffer boundaries.
    const size_t n = std::min<size_t>(7, text_.size() - pos_);
    // The get area points into text_, so the buffer must outlive any read from it.
    setg(p, p, p + n);
    pos_ += n;
    return traits_type::to_int_type(*p);
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

// A file's text as the writer gives it back once read: the comment lines
// dropped, and every angle in whole units, as it reads, written again.
std::string writtenBack(const std::string& text) {
  std::string out, line;
  std::istringstream lines(text);
  while (std::getline(lines, line))
    if (line.empty() || line[0] != '#') out += line + "\n";
  for (const std::string tag : {"yaw", "pitch"}) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    for (size_t o = out.find(open); o != std::string::npos; o = out.find(open, o + 1)) {
      const size_t b = o + open.size(), c = out.find(close, b);
      std::ostringstream degrees;
      // Degrees go to an angle and back, so a file's "90" is written back as 89.9959.
      degrees << static_cast<double>(zk::angleToDegrees(zk::degreesToAngle(strtodReading(out.substr(b, c - b)))));
      out.replace(b, c - b, degrees.str());
    }
  }
  return out;
}

// Every map we ship (and the copies laid out in the run directory), read and
// written again, gives the bytes of its file but for its comments and the
// angles the format moves; from a file, from a stream that trickles, and by
// the plain search, the world is the same to the bit.
TEST(WorldFile, ShippedMapsWriteBackByteForByte) {
  std::vector<std::filesystem::path> maps;
  // The run directory copy is optional; a missing directory is skipped.
  for (const char* dir : {ZK_SOURCE_DIR "/data/map", ZK_RUN_DIR "/map"}) {
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& f : std::filesystem::directory_iterator(dir))
      if (f.is_regular_file()) maps.push_back(f.path());
  }
  // Demands at least five maps, so a wrong directory cannot pass vacuously.
  ASSERT_GE(maps.size(), 5u);
  for (const auto& path : maps) {
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    const std::string text = contents.str();
    const zk::WorldLoadResult loaded = zk::loadWorld(path.string());
    ASSERT_TRUE(loaded.world) << path << ": " << loaded.error;
    // Compares the written world with the file minus its comments and with its angles written
    // back.
    EXPECT_EQ(written(*loaded.world), writtenBack(text)) << path;
    const std::string bits = fingerprint(*loaded.world);
    TricklingBuf buf(text);
    std::istream trickle(&buf);
    // The trickling stream must give a world identical to the bit with the one from the file.
    EXPECT_EQ(fingerprint(zk::readWorld(trickle, path.string())), bits) << path;
    // The plain search must give the same bits.
    EXPECT_EQ(fingerprint(parsePlain(text, path.string())), bits) << path;
  }
}

TEST(Xml, ReadFields) {
  // A stray closing tag after the last pair is passed over.
  EXPECT_EQ(xml::readFields("<a>1</a>x<a>2</a></a>", "a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(xml::readFields("<a><b>1</b></a>", "b"), std::vector<std::string>{"1"});
  EXPECT_TRUE(xml::readFields("nothing", "a").empty());
  try {
    // An opening tag with no close after it throws, and the exception names the tag.
    xml::readFields("<a>1</a></a><a>", "a");
    FAIL();
  } catch (const xml::UnmatchedFieldTag& e) {
    EXPECT_EQ(e.tag, "a");
    EXPECT_STREQ(e.what(), "xml read error: unmatched field tag a");
  }
  std::string s = "ab#cd#ef";
  // Removal runs from each open through its close; an open with no close, as in "<!--y", removes
  // the rest of the text.
  zk::stripDelimited(s, "#", "\n");
  EXPECT_EQ(s, "ab");
  s = "a<!--x-->b<!--y";
  zk::stripDelimited(s, "<!--", "-->");
  EXPECT_EQ(s, "ab");
  // An empty close follows the open at once: only the opens go.
  s = "a#b#c";
  zk::stripDelimited(s, "#", "");
  EXPECT_EQ(s, "abc");
}

class LoadWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zk_world_XXXXXX";
    // mkdtemp replaces the X's in tmpl, so dir_ holds the real directory name.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    // The test runs in the scratch directory, so relative world names resolve there.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // map/ is the second place loadWorld looks for a name.
    ASSERT_EQ(mkdir("map", 0755), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    // Removes the whole scratch tree after the working directory has been restored.
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
  }
  std::string dir_, oldCwd_;
};

TEST_F(LoadWorld, FindsFileDirectlyOrUnderMap) {
  writeFile("here", withSpawn("<x>1</x><y>0</y><z>0</z>"));
  writeFile("map/there", written(sampleWorld()));
  auto r = zk::loadWorld("here");
  ASSERT_TRUE(r.world) << r.error;
  EXPECT_EQ(r.error, "");
  // The world's name is the name as it was passed, not the path where the file was found.
  EXPECT_EQ(r.world->name, "here");
  EXPECT_EQ(r.world->spawns[0].x, 1);
  r = zk::loadWorld("there");
  ASSERT_TRUE(r.world) << r.error;
  EXPECT_EQ(r.world->name, "there");
  EXPECT_EQ(r.world->surfs.size(), 2u);
  // An absolute path is opened directly, and the whole path becomes the name.
  r = zk::loadWorld(dir_ + "/map/there");
  ASSERT_TRUE(r.world) << r.error;
  EXPECT_EQ(r.world->name, dir_ + "/map/there");
}

TEST_F(LoadWorld, Errors) {
  writeFile("map/bad", "<map><world></world></map>");
  auto r = zk::loadWorld("bad");
  EXPECT_FALSE(r.world);
  // The parse detail is wrapped with the file name as it was given.
  EXPECT_EQ(r.error, "Error loading world file 'bad': no spawns found");
  writeFile("unmatched", "<map>");
  r = zk::loadWorld("unmatched");
  EXPECT_EQ(r.error, "Error loading world file 'unmatched': unmatched <map> tag");
  r = zk::loadWorld("missing");
  EXPECT_FALSE(r.world);
  // A file that cannot be found has its own message form, without a detail.
  EXPECT_EQ(r.error, "Error: couldn't find world file 'missing'.");
}

TEST_F(LoadWorld, OpensOnlyRegularFiles) {
  // A FIFO with no writer would block on open or read, which is why only regular files may be
  // opened.
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(mkdir("map/dir", 0755), 0);
  // Neither may block or read without end; each is reported as not found.
  for (std::string name : {"/dev/zero", "/dev/null", "fifo", "dir", "", "."}) {
    auto r = zk::loadWorld(name);
    EXPECT_FALSE(r.world) << name;
    EXPECT_EQ(r.error, "Error: couldn't find world file '" + name + "'.");
  }
}

// A stream buffer that refuses every character.
struct FailingBuf : std::streambuf {
  // Refusing every character makes each write fail, so the stream sets badbit.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(WorldFile, WriteFailureReachesAStreamThatThrows) {
  FailingBuf buf;
  std::ostream os(&buf);
  // With badbit in the exception mask, the first failed write throws out of the writer.
  os.exceptions(std::ios_base::badbit);
  EXPECT_THROW(os << sampleWorld(), std::ios_base::failure);
  std::ostream spawnOut(&buf);
  spawnOut.exceptions(std::ios_base::badbit);
  EXPECT_THROW(zk::writeSpawn(World::Spawn{}, spawnOut), std::ios_base::failure);
  // Without exceptions the failure shows in the stream's state.
  std::ostream quiet(&buf);
  quiet << sampleWorld();
  // Without the mask, the same failure is left in the stream's state for the caller to check.
  EXPECT_TRUE(quiet.bad());
}

}  // namespace
