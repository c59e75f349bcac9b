// A computer-controlled player: picks the nearest player as target, chooses a
// weapon by distance and line of sight, turns towards the aim point and
// wanders along the most open direction.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <numbers>

#include "game/GameLogic.h"
#include "world/MathUtil.h"
#include "world/Trig.h"
#include "world/World.h"

namespace zk::gamelogic {

namespace {

// Rail and rocket are 1 and 2 so that the value 2 - (rand & 1) in bot_think gives one of them.
enum Weapon { weapon_rail = 1, weapon_rocket = 2, weapon_shaft = 3 };

uint8_t fire_bit(Weapon w) {
  switch (w) {
    case weapon_rail: return button_rail;
    case weapon_rocket: return button_rocket;
    // Any other value, shaft included, maps to the shaft button.
    default: return button_shaft;
  }
}

// Movement patterns in the order they are tried.
constexpr uint8_t kPatterns[8] = {
    button_forward,
    button_forward | button_right,
    button_right,
    button_back | button_right,
    button_back,
    button_back | button_left,
    button_left,
    button_forward | button_left,
};

// Ground wish direction of a movement pattern at a yaw (not normalised).
void wish_direction(uint8_t buttons, uint16_t yaw, float w[3]) {
  // Each axis is -1, 0 or 1; opposite buttons cancel. At yaw 0, forward gives (0, 0, -1) and right
  // gives (1, 0, 0).
  const float r = static_cast<float>(((buttons & button_right) ? 1 : 0) - ((buttons & button_left) ? 1 : 0));
  const float f = static_cast<float>(((buttons & button_forward) ? 1 : 0) - ((buttons & button_back) ? 1 : 0));
  const float sy = shortTrigF.sin[yaw];
  const float cy = shortTrigF.cos[yaw];
  w[0] = r * cy + f * sy;
  w[1] = 0.0f;
  w[2] = r * sy - f * cy;
}

// A radian angle in 16-bit units, floor(angle * 65535 / 2pi), saturated.
int32_t to_units(float angle) {
  // For example, an angle of pi gives floor(32767.5) = 32767.
  return saturate_i32(std::floor(static_cast<double>(angle) * 65535.0 / (2.0 * std::numbers::pi)));
}

bool line_of_sight(const World& world, const float from[3], const float to[3]) {
  const float dir[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  // dir spans the whole segment, so the limit 1.0 covers exactly from..to.
  return !world.segmentBlocked(from, dir, 1.0f);
}

void choose_movement(const World& world, GameInput& in, const float P[3], std::array<int, 2>& memory,
                     bool debug) {
  // While memory[1] is positive, the current movement buttons are kept and only the counter drops.
  if (memory[1] > 0) {
    --memory[1];
    return;
  }
  int imax = -1;
  float dmax = 0.0f;
  for (int k = 0; k < 8; ++k) {
    float w[3];
    wish_direction(kPatterns[k], in.yaw, w);
    Hit h;
    // Keeps the pattern whose trace goes furthest; only traces that return true count, and each is
    // skipped at random one time in three.
    if (world.traceSegment(P, w, h, 100000.0f) && h.t > dmax && std::rand() % 3 != 0) {
      imax = k;
      dmax = h.t;
    }
  }
  if (debug) std::cerr << "imax:" << imax << "\ndmax:" << dmax << '\n';
  // With no candidate, or on a coin flip, a random pattern of the eight is used.
  if (imax < 0 || (std::rand() & 1)) imax = std::rand() % 8;
  // Only the movement bits change; fire and jump bits stay as they are.
  in.buttons = static_cast<uint8_t>((in.buttons & ~kMoveButtons) | kPatterns[imax]);
  // The new pattern is held for the next 10..39 calls.
  memory[1] = std::rand() % 30 + 10;
}

}  // namespace

void bot_think(GameState& gs, const World& world, int i, std::array<int, 2>& memory, bool debug,
               float aim_noise) {
  if (!gs.is_player(i)) throw Error("bot_think called with invalid indices");
  GameInput& in = gs.inputs[i];
  const PlayerEntity& me = gs.ents[i].player;
  const float P[3] = {me.pos[0], me.pos[1], me.pos[2]};

  // Stamps the input with the state's current game time.
  in.time = gs.game_time;

  // Target: the nearest other player (the lower slot on ties).
  int target = -1;
  float best_d2 = 0.0f;
  for (int j = 0; j < kMaxPlayers; ++j) {
    if (j == i || !gs.is_player(j)) continue;
    const PlayerEntity& o = gs.ents[j].player;
    const float dx = o.pos[0] - P[0];
    const float dy = o.pos[1] - P[1];
    const float dz = o.pos[2] - P[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    // The strict < keeps the lower slot on equal distances; target < 0 takes the first player
    // found.
    if (target < 0 || d2 < best_d2) {
      target = j;
      best_d2 = d2;
    }
  }

  bool aiming = false;
  if (target >= 0) {
    const PlayerEntity& t = gs.ents[target].player;
    const float d = std::sqrt(best_d2);
    const int16_t rocket_speed = gs.rules.rocket_speed;
    // Lead the target by the rocket's flight time (none without a rocket speed).
    float tt = 0.00001f;
    // A negative rocket speed gives a negative ratio, which the max raises to 0.00001.
    if (rocket_speed != 0) tt = std::max(d / static_cast<float>(rocket_speed), 0.00001f);
    const float Q[3] = {t.pos[0] + t.vel[0] * tt, t.pos[1] + t.vel[1] * tt, t.pos[2] + t.vel[2] * tt};
    if (debug)
      std::cerr << "dm:" << d << "\nrs:" << rocket_speed << "\ntt:" << tt << "\npp:" << Q[0] << ' ' << Q[1]
                << ' ' << Q[2] << '\n';

    const bool see_target = line_of_sight(world, P, t.pos);
    const bool see_lead = line_of_sight(world, P, Q);
    if (see_target || see_lead) {
      Weapon w;
      bool at_lead = false;
      // A running shaft burst continues at any range until memory[0] reaches zero.
      if (memory[0] >= 1) {
        w = weapon_shaft;
        --memory[0];
      } else if (d <= static_cast<float>(gs.rules.shaft_range)) {
        // r is 0..4: 4 gives rail (1 in 5), 0 or 1 give shaft with a burst of 10..19 calls (2 in
        // 5), and 2 or 3 give rocket at the lead point (2 in 5).
        const int r = std::rand() % 5;
        if (r == 4) {
          w = weapon_rail;
        } else if (r <= 1) {
          w = weapon_shaft;
          memory[0] = std::rand() % 10 + 10;
        } else {
          w = weapon_rocket;
          at_lead = true;
        }
      } else if (see_target && see_lead) {
        if (std::rand() % 3 == 0) {
          w = weapon_rail;
        } else {
          w = weapon_rocket;
          at_lead = true;
        }
      } else if (see_target) {
        // Gives rocket (2) or rail (1), both aimed at the target itself.
        w = static_cast<Weapon>(2 - (std::rand() & 1));
      } else {
        w = weapon_rocket;
        at_lead = true;
      }
      if (debug) {
        std::cerr << "wep:" << static_cast<int>(w) << '\n';
        if (w == weapon_shaft) std::cerr << "firing shaft\n";
      }
      in.buttons = static_cast<uint8_t>((in.buttons & ~kFireButtons) | fire_bit(w));

      const float* aim_at = at_lead ? Q : t.pos;
      float aim[3] = {aim_at[0] - P[0], aim_at[1] - P[1], aim_at[2] - P[2]};
      for (float& c : aim) {
        // rand() never exceeds INT_MAX, so u lies in [0, 1) and each component moves by at most
        // aim_noise either way.
        const double u = static_cast<double>(std::rand()) / 2147483648.0;
        c += static_cast<float>((2.0 * u - 1.0) * aim_noise);
      }

      float yaw, pitch, length;
      toYawPitchLength(yaw, pitch, length, aim[0], aim[1], aim[2]);
      // Turns the direction's yaw and pitch into the input's own angle convention before they are
      // converted to units.
      const float want_yaw = std::numbers::pi_v<float> - yaw;
      const float want_pitch = -pitch;
      const int32_t yaw_units = to_units(want_yaw);
      const int32_t pitch_units = to_units(want_pitch);
      const uint16_t old_yaw = in.yaw;
      const int16_t new_yaw =
          lerp_angle(static_cast<int16_t>(old_yaw), static_cast<int16_t>(static_cast<uint16_t>(yaw_units)), 0.25);
      in.yaw = static_cast<uint16_t>(new_yaw);
      // Pitch is smoothed in the same way: three quarters of the old value and one quarter of the
      // target.
      in.pitch = saturate_i16(std::floor(0.75 * in.pitch + 0.25 * pitch_units));
      if (debug)
        std::cerr << "in.yaw:" << old_yaw << " newyaw:" << in.yaw << " yaw: " << want_yaw << " hmm: " << yaw_units
                  << '\n';
      aiming = true;
    }
  }
  // Without a visible target, firing stops and any shaft burst is dropped.
  if (!aiming) {
    in.buttons = static_cast<uint8_t>(in.buttons & ~kFireButtons);
    memory[0] = 0;
  }

  choose_movement(world, in, P, memory, debug);

  in.flags = static_cast<uint8_t>(in.flags | input_ready);
  // Jumps on about one call in 40 and clears the jump button otherwise.
  if (std::rand() % 40 == 0)
    in.buttons = static_cast<uint8_t>(in.buttons | button_jump);
  else
    in.buttons = static_cast<uint8_t>(in.buttons & ~button_jump);
}

}  // namespace zk::gamelogic
