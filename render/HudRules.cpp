/*
 * Computes the GL-free pieces of the overlays: clock and scoreboard texts, the score line, speed,
 * crosshair geometry and colour, the view direction and the player under the crosshair. Each
 * function reads only its arguments, the game state and the world, and they share no state between
 * calls.
 */
#include "render/HudRules.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "world/Primitives.h"
#include "world/Trig.h"
#include "world/World.h"

namespace zk {

namespace {

// Appends "mm:ss" of the part of `s` seconds below an hour.
void appendMinutesSeconds(std::string& text, int32_t s) {
  // m is the seconds within the hour; the minute digits come from m and the second digits from s,
  // e.g. s = 3725 gives m = 125 and "02:05".
  const int32_t m = s % 3600;
  text += static_cast<char>('0' + m / 600);
  text += static_cast<char>('0' + (m % 600) / 60);
  text += ':';
  text += static_cast<char>('0' + (s % 60) / 10);
  text += static_cast<char>('0' + s % 10);
}

}  // namespace

std::string clockText(int32_t elapsed_ms) {
  int32_t s = elapsed_ms / 1000;
  if (s < 0) s = 0;
  // Hours are neither padded nor wrapped: 3,725,000 ms gives "1:02:05".
  std::string text = std::to_string(s / 3600);
  text += ':';
  appendMinutesSeconds(text, s);
  return text;
}

int bestOtherFrags(const GameState& state, int self) {
  bool any = false;
  int best = 0;
  for (int i = 0; i < gamelogic::kMaxPlayers; ++i) {
    if (i == self || state.ents[i].type != EntityType::player) continue;
    int f = state.ents[i].player.frags;
    // The first other player's frags seed best even when negative, so a field of all negative
    // scores is not read as 0.
    if (!any || f > best) best = f;
    any = true;
  }
  // With no other player the own score stands as the rival, so the score line reads "+0"; a self
  // outside the slot range with no others gives 0.
  if (!any && self >= 0 && self < gamelogic::kMaxPlayers) return state.ents[self].player.frags;
  return best;
}

std::string scoreText(int own, int best) {
  std::string text = std::to_string(own) + " (";
  // A tie counts as a lead: own 5 and best 8 give "5 (-3)", own 8 and best 8 give "8 (+0)".
  text += own < best ? '-' : '+';
  text += std::to_string(std::abs(own - best));
  text += ')';
  return text;
}

int horizontalSpeed(const float vel[3]) {
  // Removing the part along the up axis leaves x and z.
  float h[3] = {vel[0], vel[1] - vel[1], vel[2]};
  float s = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  // NaN reads as 0 and an infinite or too large speed as the largest int, so the cast below never
  // overflows.
  if (!std::isfinite(s) || s >= 2147483647.0f) return std::isnan(s) ? 0 : 2147483647;
  return static_cast<int>(std::floor(s));
}

std::string scoreboardTimeText(uint32_t game_time, uint32_t join_time) {
  // The unsigned difference wraps, so a join time after the game time turns negative in the cast
  // and is clamped to 00:00.
  int32_t s = static_cast<int32_t>(game_time - join_time) / 1000;
  if (s < 0) s = 0;
  std::string text;
  appendMinutesSeconds(text, s);
  return text;
}

std::vector<int> scoreboardPlayers(const GameState& state) {
  std::vector<int> slots;
  for (int i = 0; i < gamelogic::kMaxPlayers; ++i)
    if (state.ents[i].type == EntityType::player) slots.push_back(i);
  std::stable_sort(slots.begin(), slots.end(), [&](int a, int b) {
    return state.ents[a].player.frags > state.ents[b].player.frags;
  });
  return slots;
}

std::vector<int> scoreboardSpectators(const GameState& state) {
  std::vector<int> slots;
  for (int i = 0; i < gamelogic::kMaxPlayers; ++i)
    if (state.ents[i].type == EntityType::spectator) slots.push_back(i);
  return slots;
}

std::string oldScoreboardLine(int16_t frags, const std::string& name, int16_t ping,
                              const std::string& time) {
  char line[128];
  int n = std::snprintf(line, sizeof line, "% 5d %-12s %4d %s", static_cast<int>(frags),
                        name.c_str(), static_cast<int>(ping), time.c_str());
  if (n < 0) return std::string();
  // snprintf returns the untruncated length, so it is clipped to the 127 characters the buffer
  // holds.
  return std::string(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
}

std::array<int, 2> scoreboardOrigin(const int v[4]) {
  // For the viewport 0 0 800 600 the origin is (500, 225).
  int X = (3 * ((v[0] + v[2]) / 2) + (v[0] + v[2])) / 4;
  int Y = (3 * ((v[1] + v[3]) / 2) + v[1]) / 4;
  return {X, Y};
}

std::array<float, 3> crosshairColour(long code) {
  // Code 6 sets bits 2 and 1 and gives yellow (1, 1, 0); only the low three bits count.
  return {(code & 4) ? 1.0f : 0.0f, (code & 2) ? 1.0f : 0.0f, (code & 1) ? 1.0f : 0.0f};
}

std::array<int, 2> crosshairCentre(const int v[4]) { return {(v[0] + v[2]) / 2, (v[1] + v[3]) / 2}; }

CrosshairShape crosshairShape(long style, int cx, int cy, double size) {
  CrosshairShape s;
  // r is the arm's full reach and q the inner end of the gapped styles: size 16 gives r = 8 and q
  // = 4, so style 4 draws arms from 4 to 8 pixels off the centre.
  const double x = cx, y = cy, r = 0.5 * size, q = 0.25 * size;
  auto line = [&](double x0, double y0, double x1, double y1) {
    s.lines.push_back({static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                       static_cast<float>(y1)});
  };
  auto diamond = [&] {
    line(x - r, y, x, y - r);
    line(x, y - r, x + r, y);
    line(x + r, y, x, y + r);
    line(x, y + r, x - r, y);
  };
  switch (style) {
    case 0: break;
    case 2: diamond(); break;
    case 3:
      line(x - r, y - r, x + r, y + r);
      line(x + r, y - r, x - r, y + r);
      break;
    case 4:
      line(x - r, y, x - q, y);
      line(x + r, y, x + q, y);
      line(x, y - r, x, y - q);
      line(x, y + r, x, y + q);
      s.point = true;
      break;
    case 5:
      line(x - r, y - r, x - q, y - q);
      line(x + r, y + r, x + q, y + q);
      line(x + r, y - r, x + q, y - q);
      line(x - r, y + r, x - q, y + q);
      s.point = true;
      break;
    case 6: s.point = true; break;
    case 7:
      diamond();
      s.point = true;
      break;
    default:
      line(x - r, y, x + r, y);
      line(x, y - r, x, y + r);
      break;
  }
  return s;
}

std::array<float, 3> viewDirection(uint16_t yaw, uint16_t pitch) {
  const float sy = shortTrigF.sin[yaw], cy = shortTrigF.cos[yaw];
  const float sp = shortTrigF.sin[pitch], cp = shortTrigF.cos[pitch];
  return {cp * sy, -sp, -cp * cy};
}

std::optional<int> chooseTarget(const World& world, const GameState& state, const float eye[3],
                                uint16_t yaw, uint16_t pitch, int self) {
  const auto d = viewDirection(yaw, pitch);
  Hit hit;
  // hit.t as left by the wall trace bounds each sphere test below, so a player behind the first
  // wall is not chosen.
  world.traceSegment(eye, d.data(), hit, 100000.0f);
  std::optional<int> found;
  for (int i = 0; i < gamelogic::kMaxPlayers; ++i) {
    if (i == self || state.ents[i].type != EntityType::player) continue;
    const auto& p = state.ents[i].player;
    Sphere s{p.pos[0], p.pos[1], p.pos[2], static_cast<float>(state.rules.player_radius)};
    if (sweep_point_sphere(s, eye, d.data(), hit, hit.t)) found = i;
  }
  return found;
}

}  // namespace zk
