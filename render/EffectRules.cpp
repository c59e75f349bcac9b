/*
 * Turns effect and entity state into plain numbers for the GL side: vector helpers, point sizes
 * and widths, colour variables and their parsing, the shot offset, lifetime fractions and the
 * particle lists of rails, shafts, rocket exhaust and explosions. Each particle generator clears
 * its output first and leaves it empty on non-finite input, so a caller can reuse one vector for
 * every effect. ParticleBatch buckets particles by the pixel width widthBelow gives, from
 * thresholds bisected once on first use. railParams and shaftDraw build the generators' parameters
 * from entities and apply the local shot offset.
 */
#include "render/EffectRules.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <sstream>

namespace zk {

namespace {

// Copies the position and scales the colour by k, so k acts as the particle's brightness; k = 0
// gives black.
void add(std::vector<Particle>& out, const float p[3], const float c[3], float k) {
  Particle q;
  for (int i = 0; i < 3; ++i) {
    q.pos[i] = p[i];
    q.colour[i] = c[i] * k;
  }
  out.push_back(q);
}

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

bool finite3(const float v[3]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

float normalize(float v[3]) {
  float len = std::sqrt(dot(v, v));
  // Finite components large enough to overflow the sum of squares give len = inf and inv = 0; only
  // the inv == 0 test below zeroes those.
  float inv = 1.0f / len;
  // A zero vector would give 1/0 and a non-finite one NaN: both become zero.
  if (inv == 0.0f || !std::isfinite(inv) || !finite3(v)) {
    v[0] = v[1] = v[2] = 0.0f;
    // The length is returned as measured even when v is zeroed, so a zero vector gives 0 and an
    // overflowing one gives infinity.
    return len;
  }
  v[0] *= inv;
  v[1] *= inv;
  v[2] *= inv;
  return len;
}

float pointSizeAt(float squaredDistance) {
  // Example: a distance of 1024 gives 4; any distance under 512, and 0, where the quotient is
  // infinite, reaches the cap of 8.
  float size = 4096.0f / std::sqrt(squaredDistance);
  // Written as !(size < 8) so that NaN, from a NaN distance, also gets 8.
  if (!(size < 8.0f)) size = 8.0f;
  return size;
}

float pointSize(const float p[3], const float eye[3]) {
  float d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
  return pointSizeAt(dot(d, d));
}

int pointWidth(float size) {
  if (!(size > 0.0f)) return 1;
  // The clamp keeps size * 256 small enough for lround's long result.
  if (size > 4096.0f) size = 4096.0f;
  // The rasteriser snaps the width to 1/256 pixel first, so sizes a hair over
  // a half still round down; lround keeps the halves of 1/256 rounding up as it does.
  const long fixed = std::lround(size * 256.0f);
  // Adding 127 before shifting by 8 rounds exact halves down: size 2.5 gives fixed 640 and (640 +
  // 127) >> 8 = 2, while 2.5 + 1/256 gives 641 and 3; sizes of 0.5 or less give 0 and are raised
  // to 1.
  return static_cast<int>(std::max(1L, (fixed + 127) >> 8));
}

namespace {

// pointWidth(8) is 8, so the cap changes no width pointSizeAt can yield; it bounds the bucket
// index.
int widthAtSquaredDistance(float dd) { return std::min(pointWidth(pointSizeAt(dd)), kMaxPointWidth); }

// below[w] is the least squared distance whose width is at most w; found by
// bisecting the bit patterns of the non-negative floats, which order them.
const std::array<float, kMaxPointWidth>& widthThresholds() {
  // A function-local static, so the bisection runs once, on the first call; below[0] stays 0 and
  // is never read.
  static const std::array<float, kMaxPointWidth> below = [] {
    std::array<float, kMaxPointWidth> t{};
    const std::uint32_t inf = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity());
    for (int w = 1; w < kMaxPointWidth; ++w) {
      // hi starts at infinity, whose size 4096 / inf = 0 has width 1, so the invariant holds for
      // every w; non-negative floats order like their bit patterns, which makes this integer
      // bisection a search over the floats.
      std::uint32_t lo = 0, hi = inf;  // width(hi) <= w; the least such lies in [lo, hi]
      while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (widthAtSquaredDistance(std::bit_cast<float>(mid)) <= w)
          hi = mid;
        else
          lo = mid + 1;
      }
      // lo is now the least squared distance drawn at width w or narrower; a larger w gives a
      // smaller threshold.
      t[static_cast<std::size_t>(w)] = std::bit_cast<float>(lo);
    }
    return t;
  }();
  return below;
}

// NaN fails every comparison and gets the cap, as pointSize gives it.
inline int widthBelow(const std::array<float, kMaxPointWidth>& below, float dd) {
  int w = 1;
  // dd < below[k] means a width above k, so the width is 1 plus the count of such k: at or beyond
  // all seven thresholds it is 1, nearer than all of them it is 8.
  for (std::size_t k = 1; k < below.size(); ++k) w += !(dd >= below[k]);
  return w;
}

}  // namespace

int pointWidthAt(float squaredDistance) { return widthBelow(widthThresholds(), squaredDistance); }

void ParticleBatch::clear() {
  for (auto& v : byWidth_) v.clear();
}

std::size_t ParticleBatch::size() const {
  std::size_t n = 0;
  for (const auto& v : byWidth_) n += v.size();
  return n;
}

// Each particle goes to bucket width - 1 in the order given, so within one width the draw order
// follows the calls.
void ParticleBatch::add(const std::vector<Particle>& particles, const float eye[3]) {
  const auto& below = widthThresholds();
  for (const Particle& q : particles) {
    const float d[3] = {q.pos[0] - eye[0], q.pos[1] - eye[1], q.pos[2] - eye[2]};
    byWidth_[static_cast<std::size_t>(widthBelow(below, dot(d, d)) - 1)].push_back(q);
  }
}

bool backFacesHidden(const float mv[16], const float pr[16], const float centre[3], float radius) {
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(mv[i]) || !std::isfinite(pr[i])) return false;
  if (!finite3(centre) || !std::isfinite(radius) || radius < 0) return false;
  // An affine modelview that keeps orientation.
  if (mv[3] != 0 || mv[7] != 0 || mv[11] != 0 || mv[15] != 1) return false;
  // Determinant of the upper-left 3x3 (column-major, so mv[4] is row 0 of column 1); a mirroring
  // modelview turns the winding round and culling would drop the faces seen.
  const double det = double(mv[0]) * (double(mv[5]) * mv[10] - double(mv[9]) * mv[6]) -
                     double(mv[4]) * (double(mv[1]) * mv[10] - double(mv[9]) * mv[2]) +
                     double(mv[8]) * (double(mv[1]) * mv[6] - double(mv[5]) * mv[2]);
  if (!(det > 0)) return false;
  // A perspective projection (gluPerspective, glFrustum) that keeps orientation.
  if (pr[1] != 0 || pr[2] != 0 || pr[3] != 0 || pr[4] != 0 || pr[6] != 0 || pr[7] != 0 || pr[11] != -1 ||
      pr[12] != 0 || pr[13] != 0 || pr[15] != 0 || !(pr[0] > 0) || !(pr[5] > 0))
    return false;
  // For a gluPerspective or glFrustum matrix pr[10] = (f + n) / (n - f) and pr[14] = 2fn / (n -
  // f), so this gives n: with n = 1 and f = 3, -3 / (-2 - 1) = 1.
  const double zNear = double(pr[14]) / (double(pr[10]) - 1.0);
  if (!(zNear > 0) || !std::isfinite(zNear)) return false;
  // The nearest depth of a ball is its centre's less the radius times the
  // length of the modelview's depth row.
  const double row = std::sqrt(double(mv[2]) * mv[2] + double(mv[6]) * mv[6] + double(mv[10]) * mv[10]);
  const double reach = radius * row;
  // Row 2 of the modelview gives the centre's eye-space z; the eye looks down -z, so its negation
  // is the distance in front of the eye.
  const double depth = -(double(mv[2]) * centre[0] + double(mv[6]) * centre[1] + double(mv[10]) * centre[2] + mv[14]);
  // A margin for the single-float transform on the way.
  return depth - reach > zNear * 1.01 + 1e-3 * (std::fabs(depth) + reach);
}

Strength effectStrength(bool strong, bool quad) {
  if (!strong && !quad) return Strength::weak;
  if (strong && quad) return Strength::quad;
  // Reached when exactly one of strong and quad holds.
  return Strength::strong;
}

const char* colourVariable(EffectKind kind, Strength strength) {
  static const char* const names[4][3] = {
      {"vid_weakrailcolors", "vid_strongrailcolors", "vid_quadrailcolors"},
      {"vid_weakshaftcolors", "vid_strongshaftcolors", "vid_quadshaftcolors"},
      {"vid_weakrocketcolors", "vid_strongrocketcolors", "vid_quadrocketcolors"},
      {"vid_weakexplosioncolors", "vid_strongexplosioncolors", "vid_quadexplosioncolors"},
  };
  // Rows follow EffectKind's order and columns Strength's, so the enum values index the table
  // directly.
  return names[static_cast<int>(kind)][static_cast<int>(strength)];
}

void parseNumbers(const std::string& text, float* out, int n) {
  std::istringstream in(text);
  int i = 0;
  for (; i < n; ++i) {
    float v;
    // Reading stops at the first text that is not a number and looks no further, so "1 x 2" gives
    // 1, 0, 0.
    if (!(in >> v)) break;
    out[i] = v;
  }
  // Zero-fills whatever is left, which covers an empty text too.
  for (; i < n; ++i) out[i] = 0.0f;
}

EffectColours parseColours(const std::string& text) {
  float v[6];
  parseNumbers(text, v, 6);
  EffectColours c;
  for (int i = 0; i < 3; ++i) {
    c.c1[i] = v[i];
    c.c2[i] = v[3 + i];
  }
  return c;
}

void perpendicularFrame(const float d[3], float p1[3], float p2[3]) {
  // Starting from the full length makes the first test pass for any finite d, so some axis is
  // always chosen; ties go to the later axis because of <=.
  float smallest = std::sqrt(dot(d, d));
  int axis = 0;
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(d[k]) <= smallest) {
      smallest = std::fabs(d[k]);
      axis = k;
    }
  }
  // The axis along which d is smallest is the one least parallel to it, so taking away its part
  // along d leaves a vector well away from zero.
  float e[3] = {0, 0, 0};
  e[axis] = 1.0f;
  float u[3] = {d[0], d[1], d[2]};
  normalize(u);
  float k = dot(u, e);
  for (int i = 0; i < 3; ++i) p1[i] = e[i] - u[i] * k;
  normalize(p1);
  // p2 is built from d itself; a zero d leaves p1 the unit z axis and p2 zero.
  cross(d, p1, p2);
  normalize(p2);
}

bool applyShotOffset(float start[3], const float d[3], const std::string& offsetText) {
  float abc[3];
  parseNumbers(offsetText, abc, 3);
  // r = (-d[2], 0, d[0]) has no y part and is perpendicular to d; it is zero only when d has no x
  // and no z part.
  float r[3] = {-d[2], 0.0f, d[0]};
  if (r[0] == 0.0f && r[1] == 0.0f && r[2] == 0.0f) return false;
  normalize(r);
  float u[3];
  // u = r x d completes the frame; with "100 -100 -50" the start moves 100 along r, -100 along u
  // and -50 along d.
  cross(r, d, u);
  normalize(u);
  for (int i = 0; i < 3; ++i) start[i] += abc[0] * r[i] + abc[1] * u[i] + abc[2] * d[i];
  return true;
}

float lifeFraction(int32_t now, uint32_t from, uint32_t to) {
  // Unsigned subtraction and a signed cast keep the difference right across a wrap of the 32-bit
  // clock.
  int32_t span = static_cast<int32_t>(to - from);
  // A lifetime without length is over at once rather than a division by zero.
  if (span <= 0) return 1.0f;
  int32_t age = static_cast<int32_t>(static_cast<uint32_t>(now) - from);
  // Not clamped: before from it is negative, after to it is above 1. Example: from 1000, to 1500,
  // now 1250 gives 0.5.
  return static_cast<float>(age) / static_cast<float>(span);
}

void railParticles(const RailParams& p, std::vector<Particle>& out) {
  out.clear();
  if (!finite3(p.start) || !finite3(p.dir) || !std::isfinite(p.length) || !std::isfinite(p.t) ||
      !std::isfinite(p.radius))
    return;
  const float t = p.t;
  // Positions along the trail count in units of 32 (D = 32 dir): the head runs out at 4096 units a
  // lifetime up to length / 32, and the tail leaves the player radius once t * 384 - 128 passes
  // it.
  const float end = std::min(t * 4096.0f, p.length / 32.0f);
  const float begin = std::max(t * 384.0f - 128.0f, p.radius / 32.0f);
  // Example: t 0.5, length 3200, radius 32 give end 100 and begin 64, so 72 steps of 0.5 and 144
  // particles; from t = 0.59375 begin passes 100 and this length draws nothing.
  if (end <= begin) return;
  float D[3] = {p.dir[0] * 32.0f, p.dir[1] * 32.0f, p.dir[2] * 32.0f};
  float p1[3], p2[3];
  perpendicularFrame(D, p1, p2);
  // A NaN sparsity, or one of 1 or less, keeps the 0.5 step; larger values thin the trail in
  // proportion.
  const double step = p.sparsity > 1.0 ? p.sparsity * 0.5 : 0.5;
  const float fade = 1.0f - t * 0.5f;
  // Two particles come from each step, so the size test leaves room for both and the list never
  // passes kMaxParticlesPerEffect.
  for (float u = begin; u < end && out.size() + 2 <= kMaxParticlesPerEffect; u += step) {
    float w = std::cos((u / 2048.0f - t) * 1.5f);
    // Brightness is (cos² · fade)², so the bright bands move along the trail with t; fade falls
    // from 1 to 0.5 over the lifetime.
    float b = w * w * fade;
    b = b * b;
    float c[3] = {p.start[0] + u * D[0], p.start[1] + u * D[1], p.start[2] + u * D[2]};
    add(out, c, p.colours.c2, b);
    // The spiral's radius grows with u up to 8 world units; phi turns with u and shifts with t, so
    // the helix rolls over time.
    float r = std::min(u, 8.0f);
    double phi = static_cast<double>(u) - 9.42477 * static_cast<double>(t);
    float s = static_cast<float>(std::sin(phi)), co = static_cast<float>(std::cos(phi));
    float q[3];
    for (int i = 0; i < 3; ++i) q[i] = c[i] + r * (s * p2[i] + co * p1[i]);
    add(out, q, p.colours.c1, b);
    if (static_cast<float>(u + step) == u) break;  // a step lost in u's precision would never end
  }
}

void shaftParticles(const ShaftParams& p, std::vector<Particle>& out) {
  out.clear();
  if (!finite3(p.start) || !finite3(p.dir) || !std::isfinite(p.length) || !std::isfinite(p.radius))
    return;
  float D[3] = {p.dir[0] * 32.0f, p.dir[1] * 32.0f, p.dir[2] * 32.0f};
  float p1[3], p2[3];
  perpendicularFrame(D, p1, p2);
  const double step = p.sparsity > 1.0 ? p.sparsity * 0.125 : 0.125;
  // Example: length 1024, radius 32 and sparsity 1 give (32 - 1) / 0.125 = 248 particles; a count
  // that is NaN or not positive, as when the length is within the radius, gives none.
  const double count = std::ceil((p.length / 32.0f - p.radius / 32.0f) / step);
  if (!(count > 0)) return;
  // Capped before the cast, so a huge count neither overflows long nor passes the limit.
  const long n = static_cast<long>(std::min<double>(count, kMaxParticlesPerEffect));
  for (long k = 0; k < n; ++k) {
    float u = static_cast<float>(p.radius / 32.0f + static_cast<double>(k) * step);
    float c[3] = {p.start[0] + u * D[0], p.start[1] + u * D[1], p.start[2] + u * D[2]};
    double a = p.render_time / 250.0 + u / 256.0;
    float r = std::min(u, 6.0f);
    float s = static_cast<float>(std::sin(a)), co = static_cast<float>(std::cos(a));
    float q[3];
    for (int i = 0; i < 3; ++i) {
      // Successive particles take four places a quarter turn apart round the beam (cases 1 and 3
      // are case 0 turned by 90 and 270 degrees), while a turns a radian per 250 of render_time.
      switch (k % 4) {
        case 0: q[i] = c[i] + r * (s * p2[i] + co * p1[i]); break;
        case 1: q[i] = c[i] + r * (co * p2[i] - s * p1[i]); break;
        case 2: q[i] = c[i] - r * (s * p2[i] + co * p1[i]); break;
        default: q[i] = c[i] + r * (s * p1[i] - co * p2[i]); break;
      }
    }
    add(out, q, p.colours.c1, 0.9f);
  }
}

// In world units along the unit direction: it stays at the radius until t * 5120 - 4096 passes it,
// and reaches 1024 at t = 1.
float shaftLineStart(float t, float radius) { return std::max(t * 5120.0f - 4096.0f, radius); }

namespace {
double exhaustStep(double sparsity) { return sparsity > 1.0 ? sparsity * 0.02 : 0.02; }
}  // namespace

int exhaustRings(double age, double sparsity) {
  if (!(age > 0)) return 0;
  // Example: age 1 at sparsity 1 gives 50 rings.
  double n = std::ceil(age / exhaustStep(sparsity));
  if (!(n > 0)) return 0;
  // At most kMaxParticlesPerEffect / 7 = 2340 rings, so seven particles a ring stay within the
  // limit.
  return static_cast<int>(std::min<double>(n, kMaxParticlesPerEffect / 7));
}

void exhaustParticles(const ExhaustParams& p, std::vector<Particle>& out) {
  out.clear();
  if (!finite3(p.pos) || !finite3(p.vel) || !std::isfinite(p.age)) return;
  const int n = exhaustRings(p.age, p.sparsity);
  if (n == 0) return;
  const double step = exhaustStep(p.sparsity);
  float p1[3], p2[3];
  perpendicularFrame(p.vel, p1, p2);
  for (int i = 0; i < n; ++i) {
    const double a = i * step;
    // k runs from 0 at the oldest ring toward 1, so the rings brighten toward the rocket.
    const float k = static_cast<float>(a / p.age);
    const double phase = (a - p.age) * 3.0;
    // back is negative, so ring i lies behind the rocket by 0.75 of the velocity times how long
    // ago it was laid; phase turns each ring 3 radians per unit of that time.
    const double back = (a - p.age) * 0.75;
    for (int j = 0; j < 7; ++j) {
      // The seven points sit 0.9 rad apart on a circle of radius 8, covering 5.4 rad rather than a
      // full turn.
      const double th = phase + 0.9 * j;
      const double c = std::cos(th), s = std::sin(th);
      float q[3];
      for (int m = 0; m < 3; ++m)
        q[m] = static_cast<float>(p.pos[m] + 8.0 * (c * p1[m] + s * p2[m]) + p.vel[m] * back);
      add(out, q, p.colours.c1, k);
    }
  }
}

void explosionParticles(const float centre[3], float radius, const float colour[3],
                        std::vector<Particle>& out) {
  out.clear();
  if (!finite3(centre) || !std::isfinite(radius)) return;
  float phi = 0.0f;
  // phi grows 0.01 a point and 0.2 a ring, 0.52 a ring in all, so 13 rings start below 6.2832 and
  // give 416 particles.
  while (phi < 6.2832f) {
    for (int i = 0; i < 32; ++i) {
      float th = 0.2f * static_cast<float>(i);
      phi += 0.01f;
      float ct = std::cos(th);
      float q[3] = {centre[0] + radius * std::cos(phi) * ct, centre[1] + radius * std::sin(th),
                    centre[2] + radius * std::sin(phi) * ct};
      add(out, q, colour, 1.0f);
    }
    phi += 0.2f;
  }
}

RailParams railParams(const gamelogic::RailTrailEntity& e, bool own, const std::string& offsetText,
                      int32_t render_time, float radius, double sparsity, const EffectColours& colours) {
  RailParams p{};
  p.colours = colours;
  for (int k = 0; k < 3; ++k) {
    p.start[k] = e.pos[k];
    p.dir[k] = e.vel[k];
  }
  p.length = e.length;
  // Only the local player's trail is moved; when the offset is refused (no x or z direction) the
  // entity's start, direction and length stay.
  if (own && applyShotOffset(p.start, p.dir, offsetText)) {
    for (int k = 0; k < 3; ++k) p.dir[k] = e.end[k] - p.start[k];
    p.length = normalize(p.dir);
  }
  p.t = lifeFraction(render_time, e.create_time, e.expire_time);
  p.radius = radius;
  p.sparsity = sparsity;
  return p;
}

ShaftDraw shaftDraw(const gamelogic::ShaftBeamEntity& e, bool own, bool smooth,
                    const std::string& offsetText, int32_t render_time, float radius, double sparsity,
                    const EffectColours& colours) {
  ShaftDraw d;
  ShaftParams& p = d.params;
  p.colours = colours;
  // The time between the last two positions; none (or a damaged one) counts as over.
  const int32_t span = static_cast<int32_t>(e.create_time - e.prev_time);
  const int32_t age = static_cast<int32_t>(static_cast<uint32_t>(render_time) - e.create_time);
  // t measures render_time past create_time in units of the last span; above 1 the blend below
  // extrapolates past the newest position.
  const float t = span <= 0 ? 1.0f : static_cast<float>(age) / static_cast<float>(span);
  float start[3], end[3];
  for (int k = 0; k < 3; ++k) {
    start[k] = smooth ? e.prev_start[k] * (1.0f - t) + e.pos[k] * t : e.pos[k];
    end[k] = smooth ? e.prev_end[k] * (1.0f - t) + e.end[k] * t : e.end[k];
  }
  float dir[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
  // The length is taken from the blended ends before any shot offset.
  const float length = normalize(dir);
  if (own && applyShotOffset(start, dir, offsetText)) {
    for (int k = 0; k < 3; ++k) dir[k] = end[k] - start[k];
    normalize(dir);
  }
  for (int k = 0; k < 3; ++k) {
    p.start[k] = start[k];
    p.dir[k] = dir[k];
  }
  p.length = length;
  p.radius = radius;
  p.sparsity = sparsity;
  p.render_time = render_time;
  const float L = shaftLineStart(t, radius);
  // No line once its start has passed the far end, or when any part is not finite.
  d.line = L < length && finite3(start) && finite3(end) && std::isfinite(length);
  for (int k = 0; k < 3; ++k) {
    d.lineFrom[k] = start[k] + L * dir[k];
    d.lineTo[k] = end[k];
  }
  return d;
}

void interpolatePosition(const float prev[3], const float pos[3], float fraction, bool teleported,
                         float out[3]) {
  for (int i = 0; i < 3; ++i)
    out[i] = teleported ? pos[i] : prev[i] * (1.0f - fraction) + pos[i] * fraction;
}

float deadSphereRadius(float radius, int32_t render_time, int32_t respawn_time) {
  // Adding 1000 gives the full radius 1000 before respawn_time and zero at it: 500 before gives
  // half the radius.
  int32_t d = static_cast<int32_t>(static_cast<uint32_t>(render_time) - static_cast<uint32_t>(respawn_time) + 1000u);
  return radius * (1.0f - static_cast<float>(d) * 0.001f);
}

}  // namespace zk
