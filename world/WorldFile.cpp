#include "world/WorldFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <locale>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>

namespace xml {

UnmatchedFieldTag::UnmatchedFieldTag(const std::string& t)
    : std::runtime_error("xml read error: unmatched field tag " + t), tag(t) {}

namespace {

// Views into `text` of the bodies of the fields named tag.
std::vector<std::string_view> fieldViews(std::string_view text, const std::string& tag) {
  const std::string open = "<" + tag + ">";
  const std::string close = "</" + tag + ">";
  std::vector<std::string_view> bodies;
  std::string_view window = text;
  for (;;) {
    const size_t o = window.find(open);
    if (o == std::string_view::npos) return bodies;
    // The closing tag is searched from the window's start, so a stray closing
    // tag before the opening one is an error.
    const size_t c = window.find(close);
    if (c == std::string_view::npos || c < o) throw UnmatchedFieldTag(tag);
    const size_t bodyStart = o + open.size();
    if (c < bodyStart) throw UnmatchedFieldTag(tag);  // closing tag overlaps the opening one
    bodies.push_back(window.substr(bodyStart, c - bodyStart));
    window.remove_prefix(c + close.size());
  }
}

std::string_view firstField(std::string_view text, const std::string& tag, bool& found) {
  const auto f = fieldViews(text, tag);
  found = !f.empty();
  return found ? f.front() : std::string_view();
}

}  // namespace

std::vector<std::string> readFields(std::string_view text, const std::string& tag) {
  std::vector<std::string> out;
  for (std::string_view b : fieldViews(text, tag)) out.emplace_back(b);
  return out;
}

}  // namespace xml

namespace zk {

namespace {

using xml::fieldViews;
using xml::firstField;

bool isClassicSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct NumGet : std::num_get<char, const char*> {
  NumGet() : std::num_get<char, const char*>(1) {}
};

// Formatted float input as a string stream in the classic locale would do it:
// leading white space skipped, longest numeric prefix taken. A blank body
// leaves `value` alone; a malformed or out-of-range number gives 0.
void extractFloat(std::string_view body, float& value) {
  size_t i = 0;
  while (i < body.size() && isClassicSpace(body[i])) ++i;
  if (i == body.size()) return;
  static const NumGet numGet;
  thread_local std::istringstream format = [] {
    std::istringstream s;
    s.imbue(std::locale::classic());
    return s;
  }();
  std::ios_base::iostate err = std::ios_base::goodbit;
  float v = 0;
  numGet.get(body.data() + i, body.data() + body.size(), format, err, v);
  value = (err & std::ios_base::failbit) ? 0.0f : v;
  if (!std::isfinite(value)) value = 0;
}

// strtod of the body, as f32; non-finite or beyond the f32 range gives 0.
float strtodFloat(std::string_view body) {
  const std::string s(body);  // strtod needs a terminated string
  const double d = std::strtod(s.c_str(), nullptr);
  if (!(std::fabs(d) <= FLT_MAX)) return 0;
  return static_cast<float>(d);
}

float strtodField(std::string_view body, const std::string& tag) {
  bool found;
  const std::string_view f = firstField(body, tag, found);
  return found ? strtodFloat(f) : 0.0f;
}

int16_t angleField(std::string_view body, const std::string& tag) {
  return degreesToAngle(strtodField(body, tag));
}

// Writes an f32 the way every number of the file is written: as a double with
// the stream's current formatting.
struct Num {
  float v;
};
std::ostream& operator<<(std::ostream& os, Num n) { return os << static_cast<double>(n.v); }

void writePolygonBody(std::ostream& os, const Surface& s) {
  for (const Vertex& p : s.points) {
    os << "<point>"
       << "<x>" << Num{p.x} << "</x>"
       << "<y>" << Num{p.y} << "</y>"
       << "<z>" << Num{p.z} << "</z>"
       << "<s>" << Num{p.s} << "</s>"
       << "<t>" << Num{p.t} << "</t>"
       << "<r>" << Num{p.r} << "</r>"
       << "<g>" << Num{p.g} << "</g>"
       << "<b>" << Num{p.b} << "</b>"
       << "<a>" << Num{p.a} << "</a>"
       << "</point>\n";
  }
  os << "<texname>" << s.texname << "</texname>\n";
  os << "<texscale>" << Num{s.texscale} << "</texscale>\n";
  os << "<texscales>" << Num{s.texscales} << "</texscales>\n";
  os << "<texscalet>" << Num{s.texscalet} << "</texscalet>\n";
  os << "<texangle>" << Num{s.texangle} << "</texangle>\n";
  if (s.forceuv) os << "<forceuv></forceuv>\n";
}

// A stream buffer over a file descriptor, so that the file can be checked with
// fstat on the very descriptor that is read.
class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd) : fd_(fd), buf_(new char[kSize]) {}
  ~FdBuf() override { ::close(fd_); }
  FdBuf(const FdBuf&) = delete;
  FdBuf& operator=(const FdBuf&) = delete;

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t n;
    do {
      n = ::read(fd_, buf_.get(), kSize);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return traits_type::eof();
    setg(buf_.get(), buf_.get(), buf_.get() + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  static constexpr size_t kSize = 1 << 16;
  int fd_;
  std::unique_ptr<char[]> buf_;
};

// Opens `path` only if it is a regular file: device nodes such as /dev/zero
// and FIFOs (which would block) are refused. -1 on failure.
int openRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

float angleToDegrees(int16_t angle) { return static_cast<float>(angle) * 360.0f / 65535.0f; }

int16_t degreesToAngle(float degrees) {
  const float units = degrees * 65535.0f / 360.0f;
  // Out of the 32-bit range (or not a number) the truncation is undefined: 0.
  if (!(units >= -2147483648.0f && units < 2147483648.0f)) return 0;
  const int32_t whole = static_cast<int32_t>(units);
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(whole) & 0xFFFFu));
}

// ---- writer ----

void writeSpawn(const World::Spawn& sp, std::ostream& os) {
  os << "<x>" << Num{sp.x} << "</x>"
     << "<y>" << Num{sp.y} << "</y>"
     << "<z>" << Num{sp.z} << "</z>"
     << "<yaw>" << Num{angleToDegrees(sp.yaw)} << "</yaw>\n";
}

void writeItem(const World::Item& it, std::ostream& os) {
  os << "<name>" << it.name << "</name>"
     << "<x>" << Num{it.x} << "</x>"
     << "<y>" << Num{it.y} << "</y>"
     << "<z>" << Num{it.z} << "</z>"
     << "<rt>" << it.rt << "</rt>"
     << "<val>" << Num{it.val} << "</val>\n";
}

void writeSpawn(std::ostream& os, const World::Spawn& spawn) { writeSpawn(spawn, os); }
void writeItem(std::ostream& os, const World::Item& item) { writeItem(item, os); }

std::ostream& operator<<(std::ostream& os, const World& w) {
  os << "<map>\n"
     << "<world>\n";
  for (size_t i = 0; i < w.surfs.size(); ++i) {
    os << "<poly>\n"
       << "<index>" << i << "</index>\n";
    writePolygonBody(os, w.surfs[i]);
    os << "</poly>\n";
  }
  os << "</world>\n";
  for (const auto& it : w.items) {
    os << "<item>\n";
    writeItem(it, os);
    os << "</item>";
  }
  for (const auto& sp : w.spawns) {
    os << "<spawn>\n";
    writeSpawn(sp, os);
    os << "</spawn>";
  }
  for (const auto& tr : w.triggers) {
    os << "<trigger>\n"
       << "<name>" << tr.name << "</name>\n"
       << "<yaw>" << Num{angleToDegrees(tr.yaw)} << "</yaw>"
       << "<pitch>" << Num{angleToDegrees(tr.pitch)} << "</pitch>\n"
       << "<px>" << Num{tr.px} << "</px>"
       << "<py>" << Num{tr.py} << "</py>"
       << "<pz>" << Num{tr.pz} << "</pz>\n"
       << "<vx>" << Num{tr.vx} << "</vx>"
       << "<vy>" << Num{tr.vy} << "</vy>"
       << "<vz>" << Num{tr.vz} << "</vz>\n";
    writePolygonBody(os, tr.volume);
    os << "</trigger>";
  }
  os << "</map>\n";
  return os;
}

// ---- reader ----

void stripDelimited(std::string& text, const std::string& open, const std::string& close) {
  if (open.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(open, pos)) != std::string::npos) {
    const size_t c = text.find(close, pos + open.size());
    if (close.empty() || c == std::string::npos) {
      text.erase(pos);
      return;
    }
    text.erase(pos, c + close.size() - pos);
  }
}

float readFloatField(std::string_view body, const std::string& tag) { return strtodField(body, tag); }

std::string requireField(std::string_view body, const std::string& tag, const std::string& record) {
  bool found;
  const std::string_view f = firstField(body, tag, found);
  if (!found) throw World::ParseError(record + " missing <" + tag + ">");
  return std::string(f);
}

void readPosition(std::string_view body, float out[3]) {
  bool fx, fy, fz;
  const std::string_view x = firstField(body, "x", fx);
  const std::string_view y = firstField(body, "y", fy);
  const std::string_view z = firstField(body, "z", fz);
  if (!(fx && fy && fz)) return;
  extractFloat(x, out[0]);
  extractFloat(y, out[1]);
  extractFloat(z, out[2]);
}

Vertex readPoint(std::string_view body) {
  Vertex v;  // all nine fields 0
  float pos[3] = {0, 0, 0};
  readPosition(body, pos);
  v.x = pos[0];
  v.y = pos[1];
  v.z = pos[2];
  bool fr, fg, fb, fa;
  const std::string_view r = firstField(body, "r", fr);
  const std::string_view g = firstField(body, "g", fg);
  const std::string_view b = firstField(body, "b", fb);
  const std::string_view a = firstField(body, "a", fa);
  if (fr && fg && fb && fa) {
    extractFloat(r, v.r);
    extractFloat(g, v.g);
    extractFloat(b, v.b);
    extractFloat(a, v.a);
  }
  return v;
}

void readSurface(std::string_view body, Surface& s) {
  s.clearPoints();
  const auto pointBodies = fieldViews(body, "point");
  s.points.reserve(pointBodies.size());
  for (std::string_view p : pointBodies) s.points.push_back(readPoint(p));

  bool found;
  const std::string_view tex = firstField(body, "texname", found);
  if (!found) {
    s.texname = "debug.bmp";
  } else {
    size_t b = 0;
    while (b < tex.size() && isClassicSpace(tex[b])) ++b;
    size_t e = b;
    while (e < tex.size() && !isClassicSpace(tex[e])) ++e;
    s.texname.assign(tex.substr(b, e - b));
  }
  struct {
    const char* tag;
    float def;
    float* field;
  } const scalars[] = {{"texscale", 512, &s.texscale},
                       {"texscales", 1, &s.texscales},
                       {"texscalet", 1, &s.texscalet},
                       {"texangle", 0, &s.texangle}};
  for (const auto& sc : scalars) {
    float v = sc.def;
    const std::string_view f = firstField(body, sc.tag, found);
    if (found) extractFloat(f, v);
    *sc.field = v;
  }
  s.visible = true;
  s.flat = false;
  firstField(body, "forceuv", s.forceuv);

  // The writer stores s and t of every point; a polygon that keeps its own
  // texture coordinates takes them back instead of losing them.
  if (s.forceuv) {
    for (size_t i = 0; i < pointBodies.size(); ++i) {
      bool fs, ft;
      const std::string_view sv = firstField(pointBodies[i], "s", fs);
      const std::string_view tv = firstField(pointBodies[i], "t", ft);
      if (fs && ft) {
        extractFloat(sv, s.points[i].s);
        extractFloat(tv, s.points[i].t);
      }
    }
  }
  s.recompute();
}

World::Spawn readSpawn(std::string_view body) {
  World::Spawn sp;
  float pos[3] = {0, 0, 0};
  readPosition(body, pos);
  sp.x = pos[0];
  sp.y = pos[1];
  sp.z = pos[2];
  sp.yaw = angleField(body, "yaw");
  return sp;
}

World::Item readItem(std::string_view body) {
  World::Item it;
  it.name = requireField(body, "name", "item");
  float pos[3] = {0, 0, 0};
  readPosition(body, pos);
  it.x = pos[0];
  it.y = pos[1];
  it.z = pos[2];
  // Truncated toward zero to 64 bits, low 32 bits kept; beyond the 64-bit
  // range the conversion is undefined, so such values read as 0.
  const float rt = strtodField(body, "rt");
  if (rt >= -9223372036854775808.0f && rt < 9223372036854775808.0f)
    it.rt = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(rt)));
  it.val = strtodField(body, "val");
  return it;
}

World::Trigger readTrigger(std::string_view body) {
  World::Trigger tr;
  tr.name = requireField(body, "name", "trigger");
  tr.yaw = angleField(body, "yaw");
  tr.pitch = angleField(body, "pitch");
  tr.px = strtodField(body, "px");
  tr.py = strtodField(body, "py");
  tr.pz = strtodField(body, "pz");
  tr.vx = strtodField(body, "vx");
  tr.vy = strtodField(body, "vy");
  tr.vz = strtodField(body, "vz");
  readSurface(body, tr.volume);
  return tr;
}

World readWorld(std::istream& in, std::string name) {
  std::string text;
  std::string line;
  static const std::string hash = "#", lf = "\n";
  while (std::getline(in, line)) {
    stripDelimited(line, hash, lf);
    text += line;
  }

  try {
    const auto maps = fieldViews(text, "map");
    if (maps.empty()) throw World::ParseError("map tag not found");
    if (maps.size() > 1) throw World::ParseError("only one map tag allowed");
    const std::string_view mapText = maps.front();

    const auto worlds = fieldViews(mapText, "world");
    if (worlds.size() != 1) throw World::ParseError("one and only one world allowed");

    World w;
    const auto polys = fieldViews(worlds.front(), "poly");
    w.surfs.reserve(polys.size());
    for (std::string_view body : polys) {
      Surface s;
      readSurface(body, s);
      w.surfs.push_back(std::move(s));
    }
    for (std::string_view body : fieldViews(mapText, "item")) w.items.push_back(readItem(body));
    for (std::string_view body : fieldViews(mapText, "spawn")) w.spawns.push_back(readSpawn(body));
    if (w.spawns.empty()) throw World::ParseError("no spawns found");
    for (std::string_view body : fieldViews(mapText, "trigger"))
      w.triggers.push_back(readTrigger(body));

    w.colors.assign(w.surfs.size(), std::array<float, 3>{0, 0, 0});
    w.buildGrid();
    w.name = std::move(name);
    return w;
  } catch (const xml::UnmatchedFieldTag& e) {
    throw World::ParseError("unmatched <" + e.tag + "> tag");
  }
}

WorldLoadResult loadWorld(const std::string& name) {
  WorldLoadResult result;
  int fd = openRegularFile(name);
  if (fd < 0) fd = openRegularFile("map/" + name);
  if (fd < 0) {
    result.error = "Error: couldn't find world file '" + name + "'.";
    return result;
  }
  FdBuf buf(fd);
  std::istream in(&buf);
  try {
    result.world.emplace(readWorld(in, name));
  } catch (const World::ParseError& e) {
    result.error = "Error loading world file '" + name + "': " + e.detail;
  }
  return result;
}

}  // namespace zk
