#include "world/WorldFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <locale>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "core/RegularFile.h"

namespace xml {

UnmatchedFieldTag::UnmatchedFieldTag(const std::string& t)
    : std::runtime_error("xml read error: unmatched field tag " + t), tag(t) {}

namespace {

// Position of `needle` in `hay` at or after `from`, or npos.
size_t findTag(std::string_view hay, std::string_view needle, size_t from) {
  if (from > hay.size()) return std::string_view::npos;
  const void* p = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  return p ? static_cast<size_t>(static_cast<const char*>(p) - hay.data()) : std::string_view::npos;
}

// The field search on any text, by substring search.
void searchFields(std::string_view text, std::string_view tag, std::vector<std::string_view>* out,
                  std::string_view* first, bool& found) {
  const std::string openStr = "<" + std::string(tag) + ">";
  const std::string closeStr = "</" + std::string(tag) + ">";
  const std::string_view open = openStr, close = closeStr;
  found = false;
  std::string_view window = text;
  for (;;) {
    const size_t o = findTag(window, open, 0);
    if (o == std::string_view::npos) return;
    // The closing tag is searched from the window's start, so a stray closing
    // tag before the opening one is an error.
    const size_t c = findTag(window, close, 0);
    const size_t bodyStart = o + open.size();
    if (c == std::string_view::npos || c < bodyStart) throw UnmatchedFieldTag(std::string(tag));
    const std::string_view body = window.substr(bodyStart, c - bodyStart);
    if (!found && first) *first = body;
    found = true;
    if (out) out->push_back(body);
    window.remove_prefix(c + close.size());
  }
}

// The tags of the world file. The reader looks up every field in the text of
// its enclosing field; with the positions of every tag of the whole text
// indexed once, a look-up is a pair of binary searches instead of a scan.
constexpr std::string_view kTagNames[] = {
    "map",  "world", "poly",    "point",    "x",         "y",         "z",        "s",
    "t",    "r",     "g",       "b",        "a",         "texname",   "texscale", "texscales",
    "texscalet",     "texangle", "forceuv", "item",      "spawn",     "trigger",  "name",
    "rt",   "val",   "yaw",     "pitch",    "px",        "py",        "pz",       "vx",
    "vy",   "vz"};
constexpr int kNumTags = static_cast<int>(std::size(kTagNames));

struct TagTable {
  TagTable() {
    for (int& id : single) id = -1;
    for (int i = 0; i < kNumTags; ++i) {
      const std::string_view n = kTagNames[i];
      if (n.size() == 1) single[static_cast<unsigned char>(n[0])] = i;
      byLength[n.size()].push_back(i);
    }
  }
  int single[256];  // one-letter tags by their letter (most tags of a file)
  std::vector<int> byLength[10];
};

int tagId(std::string_view name) {
  static const TagTable table;
  if (name.size() == 1) return table.single[static_cast<unsigned char>(name[0])];
  if (name.empty() || name.size() >= std::size(table.byLength)) return -1;
  for (int i : table.byLength[name.size()])
    if (kTagNames[i][0] == name[0] && kTagNames[i] == name) return i;
  return -1;
}

// First position in the sorted list v at or after `from`, starting the search
// at `hint` (queries mostly move forward through the text).
size_t lowerBoundFrom(const std::vector<size_t>& v, size_t from, size_t& hint) {
  size_t lo = 0, hi = v.size();
  if (hint <= v.size()) {
    if (hint == v.size() || v[hint] >= from) {
      if (hint == 0 || v[hint - 1] < from) return hint;
      hi = hint;  // answer lies before the hint
    } else {
      // Gallop forward from the hint.
      size_t step = 1;
      lo = hint + 1;
      while (lo + step < v.size() && v[lo + step] < from) {
        lo += step;
        step *= 2;
      }
      hi = std::min(v.size(), lo + step + 1);
    }
  }
  hint = static_cast<size_t>(std::lower_bound(v.begin() + static_cast<std::ptrdiff_t>(lo),
                                              v.begin() + static_cast<std::ptrdiff_t>(hi), from) -
                             v.begin());
  return hint;
}

class TagIndex {
 public:
  explicit TagIndex(std::string_view text) : text_(text) {
    // Every "<" starts a candidate whose name runs to the next ">": "<n>" or
    // "</n>" occurs at p exactly when that name is n or "/" + n (no tag name
    // holds a ">").
    const char* const base = text.data();
    const size_t n = text.size();
    size_t gt = 0;  // position of the next '>' after the current '<'
    bool haveGt = false;
    for (size_t p = 0; p < n;) {
      const void* lt = std::memchr(base + p, '<', n - p);
      if (!lt) break;
      p = static_cast<size_t>(static_cast<const char*>(lt) - base);
      if (!haveGt || gt <= p) {
        const void* g = std::memchr(base + p + 1, '>', n - p - 1);
        if (!g) break;  // no complete tag from here on
        gt = static_cast<size_t>(static_cast<const char*>(g) - base);
        haveGt = true;
      }
      std::string_view name = text.substr(p + 1, gt - p - 1);
      const bool close = !name.empty() && name[0] == '/';
      if (close) name.remove_prefix(1);
      const int id = tagId(name);
      if (id >= 0) (close ? closes_ : opens_)[id].push_back(p);
      ++p;
    }
  }

  bool covers(std::string_view range) const {
    const auto r = reinterpret_cast<uintptr_t>(range.data());
    const auto t = reinterpret_cast<uintptr_t>(text_.data());
    return r >= t && r + range.size() <= t + text_.size();
  }

  // The same as searchFields(range, kTagNames[id], ...) for a range inside the
  // indexed text that no tag straddles (the whole text, or a field body).
  void search(std::string_view range, int id, std::vector<std::string_view>* out,
              std::string_view* first, bool& found) const {
    found = false;
    const size_t b = static_cast<size_t>(range.data() - text_.data());
    const size_t e = b + range.size();
    const size_t openLen = kTagNames[id].size() + 2, closeLen = openLen + 1;
    const auto& opens = opens_[id];
    const auto& closes = closes_[id];
    auto oi = opens.begin() + static_cast<std::ptrdiff_t>(lowerBoundFrom(opens, b, openHint_[id]));
    auto ci = closes.begin() + static_cast<std::ptrdiff_t>(lowerBoundFrom(closes, b, closeHint_[id]));
    for (;;) {
      if (oi == opens.end() || *oi + openLen > e) return;
      const size_t o = *oi, bodyStart = o + openLen;
      if (ci != closes.end() && *ci < o) throw UnmatchedFieldTag(std::string(kTagNames[id]));
      while (ci != closes.end() && *ci < bodyStart) ++ci;
      if (ci == closes.end() || *ci + closeLen > e) throw UnmatchedFieldTag(std::string(kTagNames[id]));
      const size_t c = *ci;
      const std::string_view body = text_.substr(bodyStart, c - bodyStart);
      if (!found && first) *first = body;
      found = true;
      if (out) out->push_back(body);
      const size_t w = c + closeLen;
      ++ci;
      while (oi != opens.end() && *oi < w) ++oi;
    }
  }

 private:
  std::string_view text_;
  std::vector<size_t> opens_[kNumTags];
  std::vector<size_t> closes_[kNumTags];
  // Where the last search of each tag started; used by one thread only.
  mutable size_t openHint_[kNumTags] = {};
  mutable size_t closeHint_[kNumTags] = {};
};

// The index of the text that readWorld is reading on this thread, if any.
thread_local const TagIndex* currentIndex = nullptr;

class ScopedIndex {
 public:
  explicit ScopedIndex(const TagIndex& index) : previous_(currentIndex) { currentIndex = &index; }
  ~ScopedIndex() { currentIndex = previous_; }
  ScopedIndex(const ScopedIndex&) = delete;
  ScopedIndex& operator=(const ScopedIndex&) = delete;

 private:
  const TagIndex* previous_;
};

void findFields(std::string_view text, std::string_view tag, std::vector<std::string_view>* out,
                std::string_view* first, bool& found) {
  if (currentIndex && currentIndex->covers(text)) {
    const int id = tagId(tag);
    if (id >= 0) return currentIndex->search(text, id, out, first, found);
  }
  searchFields(text, tag, out, first, found);
}

// Views into `text` of the bodies of the fields named tag.
std::vector<std::string_view> fieldViews(std::string_view text, std::string_view tag) {
  std::vector<std::string_view> bodies;
  bool found;
  findFields(text, tag, &bodies, nullptr, found);
  return bodies;
}

// The first field named tag; the others are still checked for their tags.
std::string_view firstField(std::string_view text, std::string_view tag, bool& found) {
  std::string_view first;
  findFields(text, tag, nullptr, &first, found);
  return first;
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
using xml::ScopedIndex;
using xml::TagIndex;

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

int16_t angleField(std::string_view body, std::string_view tag) {
  return degreesToAngle(readFloatField(body, tag));
}

struct Num {
  float v;
};

// Writes the file's text to a stream. Every f32 is written as a double with
// the stream's current formatting. When that formatting is the default one
// (general notation, 6 digits, classic locale, no width) the text is produced
// with to_chars, which gives the same characters, into a buffer written in
// large blocks; otherwise everything goes through the stream's operators.
class Emitter {
 public:
  explicit Emitter(std::ostream& os) : os_(os), fast_(plainFormatting(os)) {
    if (fast_) buf_.reserve(kFlushAt + 256);
  }
  // No flush here: a stream with exceptions enabled may throw from write, and
  // a destructor must not. Every writer ends with flush().
  ~Emitter() = default;
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  Emitter& operator<<(std::string_view s) {
    if (!fast_) {
      os_ << s;
      return *this;
    }
    buf_.append(s);
    if (buf_.size() >= kFlushAt) flush();
    return *this;
  }
  Emitter& operator<<(const char* s) { return *this << std::string_view(s); }
  Emitter& operator<<(const std::string& s) { return *this << std::string_view(s); }
  Emitter& operator<<(Num n) {
    if (!fast_) {
      os_ << static_cast<double>(n.v);
      return *this;
    }
    char tmp[64];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, static_cast<double>(n.v),
                                 std::chars_format::general, 6);
    return *this << std::string_view(tmp, static_cast<size_t>(r.ptr - tmp));
  }
  Emitter& operator<<(uint64_t v) {
    if (!fast_) {
      os_ << v;
      return *this;
    }
    char tmp[32];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    return *this << std::string_view(tmp, static_cast<size_t>(r.ptr - tmp));
  }

  void flush() {
    if (!buf_.empty()) os_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
  }

 private:
  static constexpr size_t kFlushAt = 1 << 16;

  static bool plainFormatting(const std::ostream& os) {
    const auto f = os.flags();
    return os.width() == 0 && os.precision() == 6 &&
           (f & (std::ios_base::floatfield | std::ios_base::showpoint | std::ios_base::showpos |
                 std::ios_base::uppercase)) == 0 &&
           (f & std::ios_base::basefield) == std::ios_base::dec &&
           os.getloc() == std::locale::classic();
  }

  std::ostream& os_;
  const bool fast_;
  std::string buf_;
};

void writePolygonBody(Emitter& os, const Surface& s) {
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

void writeSpawnLine(Emitter& os, const World::Spawn& sp) {
  os << "<x>" << Num{sp.x} << "</x>"
     << "<y>" << Num{sp.y} << "</y>"
     << "<z>" << Num{sp.z} << "</z>"
     << "<yaw>" << Num{angleToDegrees(sp.yaw)} << "</yaw>\n";
}

void writeItemLine(Emitter& os, const World::Item& it) {
  os << "<name>" << it.name << "</name>"
     << "<x>" << Num{it.x} << "</x>"
     << "<y>" << Num{it.y} << "</y>"
     << "<z>" << Num{it.z} << "</z>"
     << "<rt>" << uint64_t{it.rt} << "</rt>"
     << "<val>" << Num{it.val} << "</val>\n";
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
  Emitter e(os);
  writeSpawnLine(e, sp);
  e.flush();
}

void writeItem(const World::Item& it, std::ostream& os) {
  Emitter e(os);
  writeItemLine(e, it);
  e.flush();
}

void writeSpawn(std::ostream& os, const World::Spawn& spawn) { writeSpawn(spawn, os); }
void writeItem(std::ostream& os, const World::Item& item) { writeItem(item, os); }

std::ostream& operator<<(std::ostream& stream, const World& w) {
  Emitter os(stream);
  os << "<map>\n"
     << "<world>\n";
  for (size_t i = 0; i < w.surfs.size(); ++i) {
    os << "<poly>\n"
       << "<index>" << uint64_t{i} << "</index>\n";
    writePolygonBody(os, w.surfs[i]);
    os << "</poly>\n";
  }
  os << "</world>\n";
  for (const auto& it : w.items) {
    os << "<item>\n";
    writeItemLine(os, it);
    os << "</item>";
  }
  for (const auto& sp : w.spawns) {
    os << "<spawn>\n";
    writeSpawnLine(os, sp);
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
  os.flush();
  return stream;
}

// ---- reader ----

void stripDelimited(std::string& text, const std::string& open, const std::string& close) {
  if (open.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(open, pos)) != std::string::npos) {
    const size_t c = text.find(close, pos + open.size());
    if (c == std::string::npos) {
      text.erase(pos);
      return;
    }
    text.erase(pos, c + close.size() - pos);
  }
}

float readFloatField(std::string_view body, std::string_view tag) {
  bool found;
  const std::string_view f = firstField(body, tag, found);
  return found ? strtodFloat(f) : 0.0f;
}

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
  const float rt = readFloatField(body, "rt");
  if (rt >= -9223372036854775808.0f && rt < 9223372036854775808.0f)
    it.rt = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(rt)));
  it.val = readFloatField(body, "val");
  return it;
}

World::Trigger readTrigger(std::string_view body) {
  World::Trigger tr;
  tr.name = requireField(body, "name", "trigger");
  tr.yaw = angleField(body, "yaw");
  tr.pitch = angleField(body, "pitch");
  tr.px = readFloatField(body, "px");
  tr.py = readFloatField(body, "py");
  tr.pz = readFloatField(body, "pz");
  tr.vx = readFloatField(body, "vx");
  tr.vy = readFloatField(body, "vy");
  tr.vz = readFloatField(body, "vz");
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
    const TagIndex index(text);
    const ScopedIndex useIndex(index);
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
