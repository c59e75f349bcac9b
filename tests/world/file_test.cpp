#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <locale>
#include <fstream>
#include <sstream>

#include "tests/support/PlainWorldReader.h"
#include "tests/support/WorldBuilder.h"
#include "world/WorldFile.h"

namespace {

using zk::World;
using zk::testworld::makeSurface;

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
  odd.points.push_back({1234567, -0.0000001f, 2.5f, 0.125f, -3, 1, 1, 1, 1});
  odd.recompute();
  w.surfs.push_back(odd);

  w.items.push_back({"item_health", 1.5f, 2, -3, 30000, 25});
  w.spawns.push_back({0, 24, -0.5f, 16383});
  World::Trigger t;
  t.name = "trigger_teleport";
  t.px = 1;
  t.py = 2;
  t.pz = 3;
  t.vy = 500;
  t.yaw = -16384;
  t.pitch = 134;
  w.triggers.push_back(t);
  w.colors.resize(2);
  w.buildGrid();
  return w;
}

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

World parse(const std::string& text, std::string name = "test") {
  std::istringstream in(text);
  return zk::readWorld(in, std::move(name));
}

// Detail of the parse error of `text`, or "" when it parses.
std::string parseError(const std::string& text) {
  try {
    parse(text);
  } catch (const World::ParseError& e) {
    EXPECT_EQ(std::string(e.what()), "Error parsing world: " + e.detail + ".");
    return e.detail;
  }
  return "";
}

std::string withSpawn(const std::string& spawnBody) {
  return "<map><world></world><spawn>" + spawnBody + "</spawn></map>";
}

TEST(WorldFile, WriterOutputIsExact) { EXPECT_EQ(written(sampleWorld()), kSampleText); }

TEST(WorldFile, RecordWriters) {
  const World w = sampleWorld();
  std::ostringstream a, b, c, d;
  zk::writeSpawn(w.spawns[0], a);
  zk::writeSpawn(b, w.spawns[0]);
  zk::writeItem(w.items[0], c);
  zk::writeItem(d, w.items[0]);
  EXPECT_EQ(a.str(), "<x>0</x><y>24</y><z>-0.5</z><yaw>89.9959</yaw>\n");
  EXPECT_EQ(b.str(), a.str());
  EXPECT_EQ(c.str(), "<name>item_health</name><x>1.5</x><y>2</y><z>-3</z><rt>30000</rt><val>25</val>\n");
  EXPECT_EQ(d.str(), c.str());
  EXPECT_EQ(written(World{}), "<map>\n<world>\n</world>\n</map>\n");
}

TEST(WorldFile, WriterFollowsStreamFormatting) {
  World w = sampleWorld();
  // Awkward values: many digits, tiny, huge, negative zero, exponent limits.
  uint32_t bits = 12345;
  for (int i = 0; i < 2000; ++i) {
    bits = bits * 1664525u + 1013904223u;
    float f;
    const uint32_t b = (bits & 0x807FFFFFu) | (((bits >> 23) % 60 + 100) << 23);
    std::memcpy(&f, &b, sizeof f);
    w.surfs[0].points[i % 3].x = f;
    w.items.push_back({"i", f, -f, f * 1e-20f, bits, f * 1e20f});
  }
  w.items.push_back({"z", -0.0f, 1e-5f, 1e-4f, 0, 999999.5f});
  w.items.push_back({"w", 1e6f, 123456.7f, 0.000123456f, UINT32_MAX, 3.4028235e38f});
  // An unnamed locale with classic facets formats the same way but takes the
  // stream's own operators.
  std::ostringstream plain, viaStream, fixed;
  viaStream.imbue(std::locale(std::locale::classic(), new std::numpunct<char>));
  plain << w;
  viaStream << w;
  EXPECT_EQ(plain.str(), viaStream.str());
  // The caller's formatting applies.
  fixed << std::fixed << std::setprecision(2);
  zk::writeSpawn(w.spawns[0], fixed);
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
  for (const auto& c : cases) EXPECT_EQ(parseError(c.text), c.detail) << c.text;
}

// The reader's tag index must find exactly what a substring search finds.
TEST(WorldFile, IndexedReaderAgreesWithSearch) {
  const auto outcome = [](const std::string& text, bool indexed) -> std::string {
    std::istringstream in(text);
    try {
      const World w = indexed ? zk::readWorld(in, "n") : zk::testworld::readWorldPlain(in, "n");
      std::ostringstream os;
      os << w;
      return os.str();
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
  };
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
  EXPECT_EQ(w.cells.size(), 1000u);
}

TEST(WorldFile, FieldRules) {
  // Missing y: the position stays (0, 0, 0).
  World w = parse(withSpawn("<x>1</x><z>2</z>"));
  EXPECT_EQ(w.spawns[0].x, 0);
  EXPECT_EQ(w.spawns[0].z, 0);
  // First field wins; blanks skipped; comments dropped; lines joined.
  w = parse(withSpawn("<x> 1</x><x>2</x><y>5 # five\n</y><z>1\n2</z>"));
  EXPECT_EQ(w.spawns[0].x, 1);
  EXPECT_EQ(w.spawns[0].y, 5);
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
  EXPECT_EQ(w.surfs[0].texname, "debug.bmp");
  EXPECT_EQ(w.surfs[0].texscale, 512);
  EXPECT_TRUE(w.surfs[0].visible);
  EXPECT_FALSE(w.surfs[0].flat);
  EXPECT_FALSE(w.surfs[0].forceuv);
  EXPECT_EQ(w.surfs[1].texname, "first");
  EXPECT_EQ(w.surfs[1].texscale, 512);  // blank body keeps the default
  EXPECT_EQ(w.surfs[1].texangle, 0);    // not a number
  EXPECT_TRUE(w.surfs[1].forceuv);
  EXPECT_EQ(w.surfs[2].texname, "");
  EXPECT_EQ(w.colors.size(), 3u);
  EXPECT_EQ(w.colors[2], (std::array<float, 3>{0, 0, 0}));

  // Item and trigger names are taken verbatim.
  w = parse(
      "<map><world></world><spawn></spawn>"
      "<item><name> item_armor </name><rt>2.9</rt><val>2.5xyz</val></item>"
      "<trigger><name> a b </name><point><x>0</x><y>0</y><z>0</z></point>"
      "<point><x>0</x><y>0</y><z>10</z></point><point><x>10</x><y>0</y><z>10</z></point>"
      "<px>4</px><vz>-2</vz></trigger></map>");
  EXPECT_EQ(w.items[0].name, " item_armor ");
  EXPECT_EQ(w.items[0].rt, 2u);
  EXPECT_EQ(w.items[0].val, 2.5f);
  EXPECT_EQ(w.triggers[0].name, " a b ");
  EXPECT_EQ(w.triggers[0].px, 4);
  EXPECT_EQ(w.triggers[0].vz, -2);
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
  EXPECT_EQ(w.cells[(5 * 10 + 5) * 10 + 5], std::vector<uint32_t>{0});
}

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

TEST(WorldFile, RoundTrip) {
  World w = sampleWorld();
  w.spawns.push_back({-100.5f, 0.25f, 1e6f, 16384});
  w.triggers[0].yaw = 16384;
  w.triggers[0].pitch = -16384;
  w.triggers[0].volume = makeSurface({{0, 0, 0}, {0, 64, 0}, {0, 64, 64}});
  const std::string text = written(w);
  const World r = parse(text);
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
  EXPECT_EQ(r.spawns[1].z, 1e6f);
  EXPECT_EQ(r.triggers[0].pitch, -16384);
  EXPECT_EQ(r.triggers[0].volume.points.size(), 3u);
  EXPECT_EQ(r.items[0].rt, 30000u);
  EXPECT_EQ(r.spawns[0].yaw, 16383);  // 89.9959 degrees
}

TEST(Xml, ReadFields) {
  EXPECT_EQ(xml::readFields("<a>1</a>x<a>2</a></a>", "a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(xml::readFields("<a><b>1</b></a>", "b"), std::vector<std::string>{"1"});
  EXPECT_TRUE(xml::readFields("nothing", "a").empty());
  try {
    xml::readFields("<a>1</a></a><a>", "a");
    FAIL();
  } catch (const xml::UnmatchedFieldTag& e) {
    EXPECT_EQ(e.tag, "a");
    EXPECT_STREQ(e.what(), "xml read error: unmatched field tag a");
  }
  std::string s = "ab#cd#ef";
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
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(mkdir("map", 0755), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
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
  EXPECT_EQ(r.world->name, "here");
  EXPECT_EQ(r.world->spawns[0].x, 1);
  r = zk::loadWorld("there");
  ASSERT_TRUE(r.world) << r.error;
  EXPECT_EQ(r.world->name, "there");
  EXPECT_EQ(r.world->surfs.size(), 2u);
  r = zk::loadWorld(dir_ + "/map/there");
  ASSERT_TRUE(r.world) << r.error;
  EXPECT_EQ(r.world->name, dir_ + "/map/there");
}

TEST_F(LoadWorld, Errors) {
  writeFile("map/bad", "<map><world></world></map>");
  auto r = zk::loadWorld("bad");
  EXPECT_FALSE(r.world);
  EXPECT_EQ(r.error, "Error loading world file 'bad': no spawns found");
  writeFile("unmatched", "<map>");
  r = zk::loadWorld("unmatched");
  EXPECT_EQ(r.error, "Error loading world file 'unmatched': unmatched <map> tag");
  r = zk::loadWorld("missing");
  EXPECT_FALSE(r.world);
  EXPECT_EQ(r.error, "Error: couldn't find world file 'missing'.");
}

TEST_F(LoadWorld, OpensOnlyRegularFiles) {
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
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(WorldFile, WriteFailureReachesAStreamThatThrows) {
  FailingBuf buf;
  std::ostream os(&buf);
  os.exceptions(std::ios_base::badbit);
  EXPECT_THROW(os << sampleWorld(), std::ios_base::failure);
  std::ostream spawnOut(&buf);
  spawnOut.exceptions(std::ios_base::badbit);
  EXPECT_THROW(zk::writeSpawn(World::Spawn{}, spawnOut), std::ios_base::failure);
  // Without exceptions the failure shows in the stream's state.
  std::ostream quiet(&buf);
  quiet << sampleWorld();
  EXPECT_TRUE(quiet.bad());
}

}  // namespace
