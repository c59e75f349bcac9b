#pragma once
// The rules of the overlays, free of GL: texts of the HUD and the scoreboard,
// the crosshair's colour and segments, and the choice of the player under the
// crosshair.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/GameState.h"

namespace zk {

class World;

// "h:mm:ss" of a span in ms (hours without leading zero). A negative span
// (a damaged state) reads as 0:00:00.
std::string clockText(int32_t elapsed_ms);

// Largest frags among the player slots 0..7 other than `self`; own frags when
// there is none.
int bestOtherFrags(const GameState& state, int self);
// "own (+lead)" / "own (-gap)".
std::string scoreText(int own, int best);
// Horizontal speed, rounded down.
int horizontalSpeed(const float vel[3]);

// "mm:ss" of the time since joining, wrapping every hour; a join time in the
// future reads as 00:00.
std::string scoreboardTimeText(uint32_t game_time, uint32_t join_time);
// Player slots by frags, highest first, ties in slot order.
std::vector<int> scoreboardPlayers(const GameState& state);
// Spectator slots in slot order.
std::vector<int> scoreboardSpectators(const GameState& state);
// One line of the old presentation: "% 5d %-12s %4d %s".
std::string oldScoreboardLine(int16_t frags, const std::string& name, int16_t ping,
                              const std::string& time);
// Raster origin of the scoreboard from the viewport (x, y, w, h).
std::array<int, 2> scoreboardOrigin(const int viewport[4]);

// Colour of a crosshair colour code: bit 2 red, bit 1 green, bit 0 blue.
std::array<float, 3> crosshairColour(long code);
// Centre of the viewport in whole pixels.
std::array<int, 2> crosshairCentre(const int viewport[4]);

struct CrosshairShape {
  std::vector<std::array<float, 4>> lines;  // x0 y0 x1 y1
  bool point = false;                        // a dot at the centre after the lines
};
// Style 0..7 (any other value draws as 1) around the centre, size in pixels.
CrosshairShape crosshairShape(long style, int cx, int cy, double size);

// Unit view direction of 16-bit yaw and pitch.
std::array<float, 3> viewDirection(uint16_t yaw, uint16_t pitch);

// The nearest other player on the view ray in front of the first wall, if any.
std::optional<int> chooseTarget(const World& world, const GameState& state, const float eye[3],
                                uint16_t yaw, uint16_t pitch, int self);

}  // namespace zk
