#include "world/WorldFile.h"

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <locale>
#include <memory>
#include <ostream>
#include <system_error>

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

// The tags of the world file, by id. The reader looks up every field in the
// text of its enclosing field; with the positions of every tag of the whole
// text indexed once, a look-up is a pair of binary searches instead of a scan.
enum Tag : int {
  kMap, kWorld, kPoly, kPoint,
  kX, kY, kZ, kS, kT, kR, kG, kB, kA,  // the fields of a point, in this order
  kTexname, kTexscale, kTexscales, kTexscalet, kTexangle, kForceuv,
  kItem, kSpawn, kTrigger, kName, kRt, kVal,
  kYaw, kPitch, kPx, kPy, kPz, kVx, kVy, kVz,
  kIndex,  // written, never read
  kNumTags
};

constexpr std::string_view kTagNames[kNumTags] = {
    "map",     "world",    "poly",      "point",     "x",        "y",       "z",     "s",    "t",
    "r",       "g",        "b",         "a",         "texname",  "texscale", "texscales", "texscalet",
    "texangle", "forceuv", "item",      "spawn",     "trigger",  "name",    "rt",    "val",  "yaw",
    "pitch",   "px",       "py",        "pz",        "vx",       "vy",      "vz",    "index"};

// Whether n, already known to have the literal's length, is that literal.
template <size_t N>
bool is(std::string_view n, const char (&literal)[N]) {
  return std::memcmp(n.data(), literal, N - 1) == 0;
}

// The id of a tag name, -1 for any other name.
int tagId(std::string_view n) {
  switch (n.size()) {
    case 1:
      switch (n[0]) {
        case 'x': return kX;
        case 'y': return kY;
        case 'z': return kZ;
        case 's': return kS;
        case 't': return kT;
        case 'r': return kR;
        case 'g': return kG;
        case 'b': return kB;
        case 'a': return kA;
        default: return -1;
      }
    case 2: {
      const int axis = n[1] == 'x' ? 0 : n[1] == 'y' ? 1 : n[1] == 'z' ? 2 : -1;
      if (n[0] == 'p' && axis >= 0) return kPx + axis;
      if (n[0] == 'v' && axis >= 0) return kVx + axis;
      return is(n, "rt") ? kRt : -1;
    }
    case 3: return is(n, "map") ? kMap : is(n, "val") ? kVal : is(n, "yaw") ? kYaw : -1;
    case 4: return is(n, "poly") ? kPoly : is(n, "item") ? kItem : is(n, "name") ? kName : -1;
    case 5:
      return is(n, "point") ? kPoint
             : is(n, "world") ? kWorld
             : is(n, "spawn") ? kSpawn
             : is(n, "pitch") ? kPitch
             : is(n, "index") ? kIndex
                              : -1;
    case 7: return is(n, "texname") ? kTexname : is(n, "forceuv") ? kForceuv : is(n, "trigger") ? kTrigger : -1;
    case 8: return is(n, "texscale") ? kTexscale : is(n, "texangle") ? kTexangle : -1;
    case 9: return is(n, "texscales") ? kTexscales : is(n, "texscalet") ? kTexscalet : -1;
    default: return -1;
  }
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

void findFields(std::string_view text, int id, std::vector<std::string_view>* out,
                std::string_view* first, bool& found) {
  if (currentIndex && currentIndex->covers(text)) return currentIndex->search(text, id, out, first, found);
  searchFields(text, kTagNames[id], out, first, found);
}

// Views into `text` of the bodies of the fields with tag id.
std::vector<std::string_view> fieldViews(std::string_view text, int id) {
  std::vector<std::string_view> bodies;
  bool found;
  findFields(text, id, &bodies, nullptr, found);
  return bodies;
}

// The first field with tag id; the others are still checked for their tags.
std::string_view firstField(std::string_view text, int id, bool& found) {
  std::string_view first;
  findFields(text, id, nullptr, &first, found);
  return first;
}

}  // namespace

std::vector<std::string> readFields(std::string_view text, const std::string& tag) {
  std::vector<std::string_view> bodies;
  bool found;
  const int id = tagId(tag);
  if (id >= 0)
    findFields(text, id, &bodies, nullptr, found);
  else
    searchFields(text, tag, &bodies, nullptr, found);
  std::vector<std::string> out;
  for (std::string_view b : bodies) out.emplace_back(b);
  return out;
}

}  // namespace xml

namespace zk {

namespace {

using xml::fieldViews;
using xml::firstField;
using xml::ScopedIndex;
using xml::TagIndex;
using namespace xml;  // the tag ids

bool isClassicSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

bool isHexDigit(char c) {
  return isDigit(c) || static_cast<unsigned char>((c | 0x20) - 'a') < 6;
}

locale_t classicCLocale() {
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  return c;
}

// The C library's conversions, for what from_chars leaves to its caller: a
// result beyond the range, where they give a signed zero, an infinity or the
// nearest value.
float strtofClassic(const char* first, const char* last) {
  const std::string s(first, last);
  return classicCLocale() ? ::strtof_l(s.c_str(), nullptr, classicCLocale()) : std::strtof(s.c_str(), nullptr);
}

double strtodClassic(std::string_view text) {
  const std::string s(text);
  return classicCLocale() ? ::strtod_l(s.c_str(), nullptr, classicCLocale()) : std::strtod(s.c_str(), nullptr);
}

// Formatted float input as a string stream in the classic locale does it:
// leading white space skipped, then the characters of a number taken (a
// sign, digits with at most one point, and an "e" or "E" with an optional
// sign and digits) and converted. A blank body leaves `value` alone; no
// digits, an "e" without digits or a number beyond the range gives 0.
void extractFloat(std::string_view body, float& value) {
  const char* p = body.data();
  const char* const end = p + body.size();
  while (p < end && isClassicSpace(*p)) ++p;
  if (p == end) return;
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  bool mantissa = false;
  while (q < end && isDigit(*q)) ++q, mantissa = true;
  if (q < end && *q == '.') {
    ++q;
    while (q < end && isDigit(*q)) ++q, mantissa = true;
  }
  if (!mantissa) {
    value = 0;
    return;
  }
  if (q < end && (*q == 'e' || *q == 'E')) {
    const char* x = q + 1;
    if (x < end && (*x == '+' || *x == '-')) ++x;
    const char* const digits = x;
    while (x < end && isDigit(*x)) ++x;
    if (x == digits) {  // the "e" was taken, so the number is malformed
      value = 0;
      return;
    }
    q = x;
  }
  if (*p == '+') ++p;  // from_chars takes no plus sign
  float v = 0;
  const std::from_chars_result r = std::from_chars(p, q, v);
  if (r.ec != std::errc() || r.ptr != q) v = strtofClassic(p, q);
  value = std::isfinite(v) ? v : 0.0f;
}

// strtod of the body, as f32; non-finite or beyond the f32 range gives 0.
float strtodFloat(std::string_view body) {
  const char* p = body.data();
  const char* const end = p + body.size();
  while (p < end && isClassicSpace(*p)) ++p;
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '+' || *p == '-')) ++p;
  double d = 0;
  std::from_chars_result r{p, std::errc()};
  if (end - p >= 2 && p[0] == '0' && (p[1] | 0x20) == 'x') {
    // Hexadecimal; without a digit after "0x" only the "0" is a number.
    const char* h = p + 2;
    if (h < end && (isHexDigit(*h) || (*h == '.' && h + 1 < end && isHexDigit(h[1]))))
      r = std::from_chars(h, end, d, std::chars_format::hex);
  } else if (p < end && (isDigit(*p) || *p == '.')) {
    r = std::from_chars(p, end, d);
    if (r.ec == std::errc::invalid_argument) return 0;  // no digits: no conversion
  } else {
    return 0;  // no number, an infinity or NaN
  }
  if (r.ec != std::errc()) {
    d = strtodClassic(body);
  } else if (negative) {
    d = -d;
  }
  if (!(std::fabs(d) <= FLT_MAX)) return 0;
  return static_cast<float>(d);
}

// ---- record builders, shared by both readers ----

// The first field of one tag in a record's body, if there is one.
struct Field {
  std::string_view body;
  bool found = false;
};

float strtodField(const Field& f) { return f.found ? strtodFloat(f.body) : 0.0f; }

// Each builder takes `find`, which gives the first field of a tag id. The
// general reader searches the body on each call, so the order of the calls
// is the order in which malformed tags are reported.

template <class Find>
void positionFrom(Find&& find, float out[3]) {
  const Field x = find(kX), y = find(kY), z = find(kZ);
  if (!(x.found && y.found && z.found)) return;
  extractFloat(x.body, out[0]);
  extractFloat(y.body, out[1]);
  extractFloat(z.body, out[2]);
}

template <class Find>
Vertex vertexFrom(Find&& find) {
  Vertex v;  // all nine fields 0
  float pos[3] = {0, 0, 0};
  positionFrom(find, pos);
  v.x = pos[0];
  v.y = pos[1];
  v.z = pos[2];
  const Field r = find(kR), g = find(kG), b = find(kB), a = find(kA);
  if (r.found && g.found && b.found && a.found) {
    extractFloat(r.body, v.r);
    extractFloat(g.body, v.g);
    extractFloat(b.body, v.b);
    extractFloat(a.body, v.a);
  }
  return v;
}

// Texture name, scales and angle, and the flags of a polygon.
template <class Find>
void surfaceFieldsFrom(Find&& find, Surface& s) {
  const Field tex = find(kTexname);
  if (!tex.found) {
    s.texname = "debug.bmp";
  } else {
    size_t b = 0;
    while (b < tex.body.size() && isClassicSpace(tex.body[b])) ++b;
    size_t e = b;
    while (e < tex.body.size() && !isClassicSpace(tex.body[e])) ++e;
    s.texname.assign(tex.body.substr(b, e - b));
  }
  struct {
    int tag;
    float def;
    float* field;
  } const scalars[] = {{kTexscale, 512, &s.texscale},
                       {kTexscales, 1, &s.texscales},
                       {kTexscalet, 1, &s.texscalet},
                       {kTexangle, 0, &s.texangle}};
  for (const auto& sc : scalars) {
    float v = sc.def;
    const Field f = find(sc.tag);
    if (f.found) extractFloat(f.body, v);
    *sc.field = v;
  }
  s.visible = true;
  s.flat = false;
  s.forceuv = find(kForceuv).found;
}

// The writer stores s and t of every point; a polygon that keeps its own
// texture coordinates takes them back instead of losing them.
void keepTexCoords(const Field& s, const Field& t, Vertex& v) {
  if (!(s.found && t.found)) return;
  extractFloat(s.body, v.s);
  extractFloat(t.body, v.t);
}

template <class Find>
World::Spawn spawnFrom(Find&& find) {
  World::Spawn sp;
  float pos[3] = {0, 0, 0};
  positionFrom(find, pos);
  sp.x = pos[0];
  sp.y = pos[1];
  sp.z = pos[2];
  sp.yaw = degreesToAngle(strtodField(find(kYaw)));
  return sp;
}

template <class Find>
World::Item itemFrom(Find&& find) {
  World::Item it;
  const Field name = find(kName);
  if (!name.found) throw World::ParseError("item missing <name>");
  it.name.assign(name.body);
  float pos[3] = {0, 0, 0};
  positionFrom(find, pos);
  it.x = pos[0];
  it.y = pos[1];
  it.z = pos[2];
  // Truncated toward zero to 64 bits, low 32 bits kept; beyond the 64-bit
  // range the conversion is undefined, so such values read as 0.
  const float rt = strtodField(find(kRt));
  if (rt >= -9223372036854775808.0f && rt < 9223372036854775808.0f)
    it.rt = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(rt)));
  it.val = strtodField(find(kVal));
  return it;
}

// Everything of a trigger but its volume.
template <class Find>
void triggerFieldsFrom(Find&& find, World::Trigger& tr) {
  const Field name = find(kName);
  if (!name.found) throw World::ParseError("trigger missing <name>");
  tr.name.assign(name.body);
  tr.yaw = degreesToAngle(strtodField(find(kYaw)));
  tr.pitch = degreesToAngle(strtodField(find(kPitch)));
  float* const vectors[] = {&tr.px, &tr.py, &tr.pz, &tr.vx, &tr.vy, &tr.vz};
  for (int i = 0; i < 6; ++i) *vectors[i] = strtodField(find(kPx + i));
}

// The general reader's `find`: a search of the body.
struct Search {
  std::string_view body;
  Field operator()(int id) const {
    Field f;
    f.body = firstField(body, id, f.found);
    return f;
  }
};

// A field of any name: by id where it has one.
Field searchAny(std::string_view body, std::string_view tag) {
  const int id = tagId(tag);
  if (id >= 0) return Search{body}(id);
  std::string_view first;
  Field f;
  xml::searchFields(body, tag, nullptr, &first, f.found);
  f.body = first;
  return f;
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

// ---- one-pass reader ----

// Reads in one pass a text whose fields nest as the writer nests them: one
// map (nothing outside it holds a "<") with exactly one world of polys, at
// least one spawn, and items and triggers that have a name; every "<" starts a
// tag that belongs where it stands, and every value field holds no "<" and
// ends with its own closing tag. There the fields a search finds are exactly
// the nested ones, in order, and no tag is unmatched. Any other text goes to
// the general reader, which also reports every failure.
class NestedReader {
 public:
  explicit NestedReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool read(World& w) {
    bool close;
    if (!toTag() || tag(close) != kMap || close) return false;
    int worlds = 0;
    const bool ok = record(kMap, [&](int t) {
      switch (t) {
        case kWorld:
          ++worlds;
          return record(kWorld, [&](int p) { return p == kPoly && poly(w); });
        case kItem: return item(w);
        case kSpawn: return spawn(w);
        case kTrigger: return trigger(w);
        default: return false;
      }
    });
    return ok && !toTag() && worlds == 1 && !w.spawns.empty();
  }

 private:
  // The first body of each tag among a record's fields.
  struct Fields {
    uint64_t found = 0;
    std::string_view body[kNumTags];

    void add(int id, std::string_view b) {
      const uint64_t bit = uint64_t{1} << id;
      if (found & bit) return;
      found |= bit;
      body[id] = b;
    }
    Field operator()(int id) const { return {body[id], ((found >> id) & 1) != 0}; }
  };

  // Moves to the next "<"; false when there is none.
  bool toTag() {
    if (p_ < end_ && *p_ == '<') return true;
    const void* lt = p_ < end_ ? std::memchr(p_, '<', static_cast<size_t>(end_ - p_)) : nullptr;
    if (!lt) return false;
    p_ = static_cast<const char*>(lt);
    return true;
  }

  // Reads the tag at the "<" at p_: its id, or -1 for any other name.
  int tag(bool& close) {
    constexpr size_t kLongestName = 9;
    const char* q = p_ + 1;
    close = q < end_ && *q == '/';
    if (close) ++q;
    const char* const name = q;
    const char* const limit = name + std::min(kLongestName + 1, static_cast<size_t>(end_ - name));
    while (q < limit && *q != '>') ++q;
    if (q == limit) return -1;
    p_ = q + 1;
    return tagId(std::string_view(name, static_cast<size_t>(q - name)));
  }

  // The body of a field holding no tag, which must end with its closing tag.
  bool value(int id, Fields& into) {
    const char* q = p_;
    while (q < end_ && *q != '<') ++q;
    const std::string_view n = kTagNames[id];
    if (static_cast<size_t>(end_ - q) < n.size() + 3 || q[1] != '/' || q[2 + n.size()] != '>') return false;
    for (size_t i = 0; i < n.size(); ++i)
      if (q[2 + i] != n[i]) return false;
    into.add(id, std::string_view(p_, static_cast<size_t>(q - p_)));
    p_ = q + n.size() + 3;
    return true;
  }

  // The fields of a record up to its closing tag; `field` reads each field
  // from just after its opening tag and refuses the tags that do not belong.
  template <class F>
  bool record(int id, F&& field) {
    for (;;) {
      bool close;
      if (!toTag()) return false;
      const int t = tag(close);
      if (t < 0) return false;
      if (close) return t == id;
      if (!field(t)) return false;
    }
  }

  // A field of a polygon body: a point or a polygon value; `own` takes the
  // values of other tags that the record allows.
  template <class Own>
  bool polygonField(int t, Surface& s, Own&& own) {
    if (t == kPoint) {
      point_.found = 0;
      if (!record(kPoint, [&](int f) { return f >= kX && f <= kA && value(f, point_); })) return false;
      s.points.push_back(vertexFrom(point_));
      texCoords_.push_back({point_(kS), point_(kT)});
      return true;
    }
    if (t >= kTexname && t <= kForceuv) return value(t, fields_);
    return own(t);
  }

  void finishSurface(Surface& s) {
    surfaceFieldsFrom(fields_, s);
    if (s.forceuv)
      for (size_t i = 0; i < s.points.size(); ++i)
        keepTexCoords(texCoords_[i].first, texCoords_[i].second, s.points[i]);
    s.recompute();
  }

  bool poly(World& w) {
    Surface s;
    s.clearPoints();
    fields_.found = 0;
    texCoords_.clear();
    if (!record(kPoly, [&](int t) { return polygonField(t, s, [&](int f) { return f == kIndex && value(f, fields_); }); }))
      return false;
    finishSurface(s);
    w.surfs.push_back(std::move(s));
    return true;
  }

  bool item(World& w) {
    fields_.found = 0;
    if (!record(kItem, [&](int t) {
          return (t == kName || t == kX || t == kY || t == kZ || t == kRt || t == kVal) && value(t, fields_);
        }))
      return false;
    if (!fields_(kName).found) return false;
    w.items.push_back(itemFrom(fields_));
    return true;
  }

  bool spawn(World& w) {
    fields_.found = 0;
    if (!record(kSpawn, [&](int t) { return (t == kX || t == kY || t == kZ || t == kYaw) && value(t, fields_); }))
      return false;
    w.spawns.push_back(spawnFrom(fields_));
    return true;
  }

  bool trigger(World& w) {
    World::Trigger tr;
    tr.volume.clearPoints();
    fields_.found = 0;
    texCoords_.clear();
    if (!record(kTrigger, [&](int t) {
          return polygonField(t, tr.volume, [&](int f) {
            return (f == kName || (f >= kYaw && f <= kVz)) && value(f, fields_);
          });
        }))
      return false;
    if (!fields_(kName).found) return false;
    triggerFieldsFrom(fields_, tr);
    finishSurface(tr.volume);
    w.triggers.push_back(std::move(tr));
    return true;
  }

  const char* p_;
  const char* const end_;
  Fields fields_;  // of the record being read
  Fields point_;   // of the point being read
  std::vector<std::pair<Field, Field>> texCoords_;  // s and t of each point of the polygon
};

// ---- input text ----

// The bytes of a world file, read whole into one buffer.
struct TextBuffer {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  size_t capacity = 0;

  void grow(size_t atLeast) {
    const size_t c = std::max(atLeast, capacity * 2);
    std::unique_ptr<char[]> d(new char[c]);
    if (size) std::memcpy(d.get(), data.get(), size);
    data = std::move(d);
    capacity = c;
  }
};

// What reading line by line keeps: each line up to its first "#", the lines
// joined with nothing between them. Done in place; returns the new length.
size_t joinLines(char* text, size_t size) {
  char* out = text;
  const char* in = text;
  const char* const end = text + size;
  while (in < end) {
    const char* nl = static_cast<const char*>(std::memchr(in, '\n', static_cast<size_t>(end - in)));
    const char* const lineEnd = nl ? nl : end;
    const char* hash = static_cast<const char*>(std::memchr(in, '#', static_cast<size_t>(lineEnd - in)));
    const size_t keep = static_cast<size_t>((hash ? hash : lineEnd) - in);
    if (out != in) std::memmove(out, in, keep);
    out += keep;
    in = nl ? nl + 1 : end;
  }
  return static_cast<size_t>(out - text);
}

World readWorldText(TextBuffer& buffer, std::string name) {
  const std::string_view text(buffer.data.get(), joinLines(buffer.data.get(), buffer.size));
  World w;
  if (!NestedReader(text).read(w)) {
    w = World();
    try {
      const TagIndex index(text);
      const ScopedIndex useIndex(index);
      const auto maps = fieldViews(text, kMap);
      if (maps.empty()) throw World::ParseError("map tag not found");
      if (maps.size() > 1) throw World::ParseError("only one map tag allowed");
      const std::string_view mapText = maps.front();

      const auto worlds = fieldViews(mapText, kWorld);
      if (worlds.size() != 1) throw World::ParseError("one and only one world allowed");

      const auto polys = fieldViews(worlds.front(), kPoly);
      w.surfs.reserve(polys.size());
      for (std::string_view body : polys) {
        Surface s;
        readSurface(body, s);
        w.surfs.push_back(std::move(s));
      }
      for (std::string_view body : fieldViews(mapText, kItem)) w.items.push_back(readItem(body));
      for (std::string_view body : fieldViews(mapText, kSpawn)) w.spawns.push_back(readSpawn(body));
      if (w.spawns.empty()) throw World::ParseError("no spawns found");
      for (std::string_view body : fieldViews(mapText, kTrigger)) w.triggers.push_back(readTrigger(body));
    } catch (const xml::UnmatchedFieldTag& e) {
      throw World::ParseError("unmatched <" + e.tag + "> tag");
    }
  }
  w.colors.assign(w.surfs.size(), std::array<float, 3>{0, 0, 0});
  w.buildGrid();
  w.name = std::move(name);
  return w;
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

float readFloatField(std::string_view body, std::string_view tag) { return strtodField(searchAny(body, tag)); }

std::string requireField(std::string_view body, const std::string& tag, const std::string& record) {
  const Field f = searchAny(body, tag);
  if (!f.found) throw World::ParseError(record + " missing <" + tag + ">");
  return std::string(f.body);
}

void readPosition(std::string_view body, float out[3]) { positionFrom(Search{body}, out); }

Vertex readPoint(std::string_view body) { return vertexFrom(Search{body}); }

void readSurface(std::string_view body, Surface& s) {
  s.clearPoints();
  const auto pointBodies = fieldViews(body, kPoint);
  s.points.reserve(pointBodies.size());
  for (std::string_view p : pointBodies) s.points.push_back(readPoint(p));
  surfaceFieldsFrom(Search{body}, s);
  if (s.forceuv) {
    for (size_t i = 0; i < pointBodies.size(); ++i) {
      const Search point{pointBodies[i]};
      const Field sf = point(kS);
      const Field tf = point(kT);
      keepTexCoords(sf, tf, s.points[i]);
    }
  }
  s.recompute();
}

World::Spawn readSpawn(std::string_view body) { return spawnFrom(Search{body}); }

World::Item readItem(std::string_view body) { return itemFrom(Search{body}); }

World::Trigger readTrigger(std::string_view body) {
  World::Trigger tr;
  triggerFieldsFrom(Search{body}, tr);
  readSurface(body, tr.volume);
  return tr;
}

World readWorld(std::istream& in, std::string name) {
  TextBuffer buffer;
  if (!in.good()) {
    in.setstate(std::ios_base::failbit);
  } else {
    const std::streamsize avail = in.rdbuf()->in_avail();
    buffer.grow(std::max<size_t>(avail > 0 ? static_cast<size_t>(avail) + 1 : 0, 1 << 16));
    for (;;) {
      in.read(buffer.data.get() + buffer.size, static_cast<std::streamsize>(buffer.capacity - buffer.size));
      buffer.size += static_cast<size_t>(in.gcount());
      if (!in) break;
      buffer.grow(buffer.capacity * 2);
    }
  }
  return readWorldText(buffer, std::move(name));
}

WorldLoadResult loadWorld(const std::string& name) {
  WorldLoadResult result;
  int fd = openRegularFile(name);
  if (fd < 0) fd = openRegularFile("map/" + name);
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) != 0) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    result.error = "Error: couldn't find world file '" + name + "'.";
    return result;
  }
  TextBuffer buffer;
  buffer.grow(static_cast<size_t>(st.st_size) + 1);
  for (;;) {
    if (buffer.size == buffer.capacity) buffer.grow(buffer.capacity * 2);
    const ssize_t n = ::read(fd, buffer.data.get() + buffer.size, buffer.capacity - buffer.size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or a read error, ends the text
    buffer.size += static_cast<size_t>(n);
  }
  ::close(fd);
  try {
    result.world.emplace(readWorldText(buffer, name));
  } catch (const World::ParseError& e) {
    result.error = "Error loading world file '" + name + "': " + e.detail;
  }
  return result;
}

}  // namespace zk
