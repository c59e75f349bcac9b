#pragma once
// The rules behind the entity and effect drawing, kept free of GL so they can
// be checked headless: vector helpers, strength colours, point sizes, the
// perpendicular frame, the local shot offset and the particle lists of every
// effect. The GL side only emits what these return.
//
// Everything drawn comes from a server state or a demo, so the inputs are
// untrusted: non-finite inputs give no particles, lifetimes that are zero or
// negative draw as fully aged (t = 1), and no list grows past
// kMaxParticlesPerEffect.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/GameState.h"

namespace zk {

// Length of v; scales v to unit length, or sets it to (0, 0, 0) when it is
// zero or not finite.
float normalize(float v[3]);

// 4096 / distance from the eye, at most 8 (no lower bound).
float pointSize(const float p[3], const float eye[3]);
// The same from the squared distance d . d of d = p - eye.
float pointSizeAt(float squaredDistance);

// The whole number of pixels an aliased point of `size` covers across: the
// size snapped to 1/256 of a pixel, then rounded with halves down, at least 1
// (NaN and sizes of 0 or less give 1). Points whose sizes share a width draw
// the same pixels, so they can share one glPointSize.
int pointWidth(float size);
inline constexpr int kMaxPointWidth = 8;  // pointWidth(pointSize(...)) at most

// pointWidth(pointSizeAt(squaredDistance)) without the root, division and
// rounding: the width falls with the distance, so a few thresholds found
// once decide it. The squared distance is a sum of squares (never -0).
int pointWidthAt(float squaredDistance);

enum class EffectKind { rail, shaft, rocket, explosion };
enum class Strength { weak, strong, quad };

// Weak without ammunition and quad; quad with both; strong otherwise.
Strength effectStrength(bool strong, bool quad);
// The console variable holding the colours of a kind at a strength.
const char* colourVariable(EffectKind kind, Strength strength);

// Two colours read from six numbers; missing numbers are 0.
struct EffectColours {
  float c1[3] = {0, 0, 0};
  float c2[3] = {0, 0, 0};
};
EffectColours parseColours(const std::string& text);
// Up to n numbers read from text into out; the missing ones are 0.
void parseNumbers(const std::string& text, float* out, int n);

// Two unit vectors perpendicular to d and to each other.
void perpendicularFrame(const float d[3], float p1[3], float p2[3]);

// Moves start by a right + b up + c forward of the unit direction d, with the
// three numbers of `offsetText`. Returns false (start unchanged) when d is
// vertical or zero.
bool applyShotOffset(float start[3], const float d[3], const std::string& offsetText);

// Elapsed fraction of a lifetime: (now - from) / (to - from) with signed 32-bit
// differences; a span that is zero or negative gives 1.
float lifeFraction(int32_t now, uint32_t from, uint32_t to);

struct Particle {
  float pos[3];
  float colour[3];
};

inline constexpr std::size_t kMaxParticlesPerEffect = 16384;

// The particles of a frame's effects by point width seen from the eye, each
// width's particles in the order they were added: the effects draw in one
// batch per width at the end of the frame. clear() keeps the storage.
class ParticleBatch {
 public:
  void clear();
  void add(const std::vector<Particle>& particles, const float eye[3]);
  // Those of width w, 1 .. kMaxPointWidth.
  const std::vector<Particle>& width(int w) const { return byWidth_[static_cast<std::size_t>(w - 1)]; }
  bool empty() const { return size() == 0; }
  std::size_t size() const;

 private:
  std::array<std::vector<Particle>, kMaxPointWidth> byWidth_;
};

// Whether closed solids lying within `radius` of `centre` (model coordinates)
// look the same with their back faces left out: the modelview (column-major,
// as GL keeps it) is affine and keeps orientation, the projection is a
// perspective one that keeps it too, and every point of the solids is beyond
// the near plane, so none is cut open and the eye is outside them all. Any
// other case, or values that are not finite, gives false.
bool backFacesHidden(const float modelview[16], const float projection[16], const float centre[3],
                     float radius);

struct RailParams {
  float start[3];
  float dir[3];     // unit direction
  float length;
  float t;          // 0 at creation, 1 at expiry
  float radius;     // player radius
  double sparsity;  // vid_particlesparsity
  EffectColours colours;
};
void railParticles(const RailParams& p, std::vector<Particle>& out);

struct ShaftParams {
  float start[3];
  float dir[3];     // unit direction
  float length;
  float radius;
  double sparsity;  // vid_particlesparsity
  int32_t render_time;
  EffectColours colours;
};
void shaftParticles(const ShaftParams& p, std::vector<Particle>& out);
// Where the beam's line starts along the beam: max(t 5120 - 4096, R).
float shaftLineStart(float t, float radius);

struct ExhaustParams {
  float pos[3];     // extrapolated rocket position
  float vel[3];
  double age;       // seconds, at most 1
  double sparsity;  // vid_particlesparsity
  EffectColours colours;
};
// Number of exhaust rings: ceil(age / step), 0 for no age.
int exhaustRings(double age, double sparsity);
void exhaustParticles(const ExhaustParams& p, std::vector<Particle>& out);

// The shell of an explosion: 13 rings of 32 points at `radius` around centre.
void explosionParticles(const float centre[3], float radius, const float colour[3],
                        std::vector<Particle>& out);

// A rail trail as drawn: the local player's trail starts at the offset of
// `offsetText` and is aimed at the stored hit point.
RailParams railParams(const gamelogic::RailTrailEntity& e, bool own, const std::string& offsetText,
                      int32_t render_time, float radius, double sparsity, const EffectColours& colours);

// A shaft beam as drawn: its particles and its thick line.
struct ShaftDraw {
  ShaftParams params;
  bool line = false;
  float lineFrom[3] = {0, 0, 0};
  float lineTo[3] = {0, 0, 0};
};
// smooth: blend between the last two positions (the owner is a player who did
// not teleport and cg_smoothshaft is on).
ShaftDraw shaftDraw(const gamelogic::ShaftBeamEntity& e, bool own, bool smooth,
                    const std::string& offsetText, int32_t render_time, float radius, double sparsity,
                    const EffectColours& colours);

// Player drawing position: pos when teleported, else prev_pos blended into pos.
void interpolatePosition(const float prev[3], const float pos[3], float fraction, bool teleported,
                         float out[3]);
// Radius of a dead player's wire sphere.
float deadSphereRadius(float radius, int32_t render_time, int32_t respawn_time);

bool finite3(const float v[3]);

}  // namespace zk
