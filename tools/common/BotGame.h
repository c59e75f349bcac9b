#pragma once
// A headless game on one map, run with the shared game logic the way the game
// server runs it: the server's default rules, bots thinking every tick, the
// world step, the match started at once. Slots can be taken out of the bots'
// hands and driven by a script instead. Used by the map checker and the
// tutorial demo recorder.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/GameLogic.h"
#include "game/GameState.h"
#include "tests/support/GameFixtures.h"
#include "world/World.h"

namespace zk::tools {

namespace gl = zk::gamelogic;

// The game server's default rules (its sv_* defaults), 50 ticks per second:
// the playable set without regeneration.
inline gl::Rules serverDefaultRules() {
  gl::Rules r = zk::testgame::playable_rules();
  r.health_regen = 0;
  r.armour_regen = 0;
  r.tick_rate = 50;
  return r;
}

class BotGame {
 public:
  static constexpr uint32_t kTickMs = 20;

  // `players` bots (1 to 8) in slots 0.. on `world`, named after `names`
  // when given (else "bot<slot>"), the match already begun.
  BotGame(const World& world, int players, const std::vector<std::string>& names = {})
      : world_(world), gs_(std::make_unique<GameState>()) {
    std::memset(gs_.get(), 0, sizeof(GameState));
    gs_->game_time = 1000;
    gs_->rules = serverDefaultRules();
    gl::start_map(*gs_, world_);
    for (int i = 0; i < players && i < gl::kMaxPlayers; ++i) {
      gl::create_player(*gs_, world_, i, &events_);
      name_(i, i < int(names.size()) ? names[i] : "bot" + std::to_string(i));
      bots_.push_back({i, {0, 0}, true});
    }
    gl::start_match(*gs_, world_);
    gs_->game_seq = ++seq_;
  }

  // Another bot in a free slot, joining the running match.
  void addBot(int slot, const std::string& name) {
    gl::create_player(*gs_, world_, slot, &events_);
    name_(slot, name);
    bots_.push_back({slot, {0, 0}, true});
  }

  GameState& state() { return *gs_; }
  const World& world() const { return world_; }

  // A scripted slot keeps whatever input the caller writes with input().
  void setScripted(int slot, bool scripted) {
    for (Bot& b : bots_)
      if (b.slot == slot) b.thinking = !scripted;
  }
  GameInput& input(int slot) { return gs_->inputs[slot]; }

  // One tick; returns the texts of the game's events (obituaries, pickups).
  std::vector<gl::GameEvent> step(float aimNoise = 40) {
    for (Bot& b : bots_)
      if (b.thinking && gs_->is_player(b.slot)) gl::bot_think(*gs_, world_, b.slot, b.memory, false, aimNoise);
    for (int i = 0; i < gl::kMaxPlayers; ++i) gs_->inputs[i].time = gs_->game_time + kTickMs;
    gl::world_step(*gs_, world_, kTickMs, &events_);
    gs_->game_seq = ++seq_;
    std::vector<gl::GameEvent> out(events_.begin(), events_.end());
    events_.clear();
    return out;
  }
  // Call after the state of a tick has been used (recorded): the teleport
  // flags last one state, as on the server.
  void endTick() { gl::clear_teleported(*gs_); }

 private:
  void name_(int slot, const std::string& name) {
    gl::PlayerInfo& info = gs_->players[slot];
    info.set_name(name);
    const uint8_t body[3] = {uint8_t(60 + 25 * slot), 200, 90};
    const uint8_t eye[3] = {255, 255, 255};
    std::memcpy(info.colour, body, 3);
    std::memcpy(info.marker_colour, eye, 3);
  }

  struct Bot {
    int slot;
    std::array<int, 2> memory;
    bool thinking;
  };
  World world_;
  std::unique_ptr<GameState> gs_;
  gl::EventQueue events_;
  std::vector<Bot> bots_;
  uint32_t seq_ = 0;
};

// Input that walks slot `slot` towards (x, z) at eye level, optionally
// jumping; returns the horizontal distance left.
inline float steerTowards(GameState& gs, int slot, float x, float z, uint8_t extraButtons = 0) {
  const gl::PlayerEntity& p = gs.ents[slot].player;
  const float dx = x - p.pos[0], dz = z - p.pos[2];
  const float dist = std::sqrt(dx * dx + dz * dz);
  // Yaw 0 looks along -z and grows towards +x.
  double turns = std::atan2(double(dx), double(-dz)) / (2 * 3.14159265358979) + 1.0;
  turns -= std::floor(turns);
  GameInput& in = gs.inputs[slot];
  in.yaw = static_cast<uint16_t>(turns * 65535.0);
  in.pitch = 0;
  in.buttons = static_cast<uint8_t>((dist > 8 ? gl::button_forward : 0) | extraButtons);
  return dist;
}

// Points slot `slot`'s view at (x, y, z) without moving it.
inline void lookAt(GameState& gs, int slot, float x, float y, float z) {
  const gl::PlayerEntity& p = gs.ents[slot].player;
  const double dx = x - p.pos[0], dy = y - p.pos[1], dz = z - p.pos[2];
  double turns = std::atan2(dx, -dz) / (2 * 3.14159265358979) + 1.0;
  turns -= std::floor(turns);
  const double flat = std::sqrt(dx * dx + dz * dz);
  const double pitch = -std::atan2(dy, flat) / (2 * 3.14159265358979) * 65535.0;  // positive looks down
  GameInput& in = gs.inputs[slot];
  in.yaw = static_cast<uint16_t>(turns * 65535.0);
  in.pitch = static_cast<int16_t>(pitch);
}

}  // namespace zk::tools
