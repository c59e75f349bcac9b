// Records the tutorial demos the menu plays: games on our maps, run with
// the shared game logic (tools/common/BotGame.h), a guide player driven by a
// script or by the bot code, every state written through the client's own
// demo recorder, and captions written as server messages.
//
// The playback shows a player's eye, and the guide's own eye makes a poor
// view: it sits at the body's centre, so walls and other players fill it.
// Each recorded state therefore holds one more player, the camera, in a slot
// the game never uses: it carries the guide's name and counters (the HUD
// shows the guide's health and ammunition) and the eye that the script
// places to watch the guide. It takes no part in the game itself.
//
// Usage: zk_demogen [--trace] MAPDIR OUTDIR
// Writes OUTDIR/tut_general, tut_strat1..3 and tut_trix1..3.

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "connection/DemoRecorder.h"
#include "core/Console.h"
#include "tools/common/BotGame.h"
#include "tools/demogen/ViewCheck.h"
#include "world/WorldFile.h"

namespace {

using namespace zk;
using namespace zk::tools;
namespace gl = zk::gamelogic;

constexpr int kGuide = 0;
constexpr int kCamera = 7;         // the viewer's slot; bots take 1 to 3
constexpr float kClear = 56;       // what the camera keeps from walls, bodies and items
constexpr float kMustClear = 32;   // below this a state is not written
constexpr float kTickS = BotGame::kTickMs / 1000.0f;
// Further than running takes the guide in a tick: a teleporter or a respawn.
constexpr float kJump = 64;
bool trace = false;  // --trace: where guide and camera are at each caption

struct V3 {
  float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float length(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
V3 at(const float p[3]) { return {p[0], p[1], p[2]}; }

// Yaw and pitch of a view from `from` towards `to` (yaw 0 looks along -z and
// grows towards +x; positive pitch looks down).
void anglesTowards(V3 from, V3 to, uint16_t& yaw, int16_t& pitch) {
  const double dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
  double turns = std::atan2(dx, -dz) / (2 * 3.14159265358979) + 1.0;
  turns -= std::floor(turns);
  yaw = static_cast<uint16_t>(turns * 65535.0);
  pitch = static_cast<int16_t>(-std::atan2(dy, std::sqrt(dx * dx + dz * dz)) / (2 * 3.14159265358979) * 65535.0);
}

// The eye the playback shows. The script says where it wants the camera; each
// tick the camera glides there and, when it follows the guide, keeps clear of
// walls, bodies and items with a clear line to him.
class Camera {
 public:
  enum class Mode { fixed, watch, chase };

  // From `pos` towards the point `look`.
  void fixed(V3 pos, V3 look) {
    mode_ = Mode::fixed;
    wantPos_ = pos;
    wantLook_ = look;
  }
  // From `pos` towards the guide, or towards the middle between him and
  // `also` to keep both in view.
  void watch(V3 pos, std::optional<V3> also) {
    mode_ = Mode::watch;
    wantPos_ = pos;
    also_ = also;
  }
  // `back` units behind the guide's heading and `up` above him, looking
  // over him.
  void chase(float back, float up) {
    mode_ = Mode::chase;
    back_ = back;
    up_ = up;
  }
  // The next update jumps to the wanted view instead of gliding.
  void cut() { cut_ = true; }

  void update(const World& world, const GameState& gs) {
    const gl::PlayerEntity& g = gs.ents[kGuide].player;
    const V3 guide = at(g.pos);
    const bool jumped = started_ && length(guide - lastGuide_) > kJump;
    lastGuide_ = guide;
    teleported_ = false;
    if (started_ && !cut_ && (g.dead || (jumped && mode_ != Mode::chase))) {
      // The camera waits while the guide is dead, and for the script's next
      // view when a teleporter took him away.
      anglesTowards(pos_, look_, yaw_, pitch_);
      return;
    }
    if (jumped) cut_ = true;
    const float gyaw = g.yaw * 2 * 3.14159265f / 65535.0f;
    const V3 facing{std::sin(gyaw), 0, -std::cos(gyaw)};
    if (!started_ || cut_) heading_ = facing;
    else heading_ = heading_ + (facing - heading_) * smooth(0.8f);
    const float hl = length(heading_);
    const V3 h = hl > 1e-3f ? heading_ * (1 / hl) : facing;

    V3 pos = wantPos_, look = wantLook_;
    if (mode_ == Mode::watch) look = also_ ? (guide + *also_) * 0.5f : guide + V3{0, 8, 0};
    if (mode_ == Mode::chase) {
      pos = guide - h * back_ + V3{0, up_, 0};
      look = guide + h * 120 + V3{0, 4, 0};
    }
    if (!started_ || cut_) {
      pos_ = pos;
      look_ = look;
      teleported_ = started_;
    } else {
      pos_ = pos_ + (pos - pos_) * smooth(kGlide);
      look_ = look_ + (look - look_) * smooth(mode_ == Mode::fixed ? kGlide : 0.15f);
    }
    if (mode_ != Mode::fixed) settle(world, gs, guide);
    cut_ = false;
    started_ = true;
    anglesTowards(pos_, look_, yaw_, pitch_);
  }

  V3 pos() const { return pos_; }
  V3 look() const { return look_; }
  uint16_t yaw() const { return yaw_; }
  int16_t pitch() const { return pitch_; }
  bool teleported() const { return teleported_; }

 private:
  static constexpr float kGlide = 0.5f;  // seconds a glide takes for most of its way
  // The share of the way a glide with time constant `tau` covers in a tick.
  static float smooth(float tau) { return 1.0f - std::exp(-kTickS / tau); }

  bool clear(const World& world, const GameState& gs, V3 p, float margin) const {
    const float pp[3] = {p.x, p.y, p.z};
    return viewFault(world, gs, -1, pp, margin).empty();
  }
  bool sees(const World& world, V3 p, V3 guide) const {
    const float pp[3] = {p.x, p.y, p.z}, gp[3] = {guide.x, guide.y, guide.z};
    return seesPoint(world, pp, gp);
  }
  // A following camera pressed against a wall, too near a player or an item
  // or cut off from the guide takes the nearest place that is clear and sees
  // him: higher up, nearer to him, or around him; failing that the nearest
  // place that is clear.
  void settle(const World& world, const GameState& gs, V3 guide) {
    if (clear(world, gs, pos_, kClear) && sees(world, pos_, guide)) {
      last_ = pos_;
      return;
    }
    const V3 anchor = guide + V3{0, 64, 0};
    std::vector<V3> tries;
    if (started_) tries.push_back(last_);
    for (int i = 1; i <= 16; ++i) {
      tries.push_back(pos_ + V3{0, 12.0f * i, 0});
      tries.push_back(pos_ + (anchor - pos_) * (i / 20.0f));
    }
    for (int k = 0; k < 16; ++k)
      for (float r : {120.0f, 180.0f, 240.0f})
        for (float up : {90.0f, 150.0f, 210.0f}) {
          const float a = k * 2 * 3.14159265f / 16;
          tries.push_back(guide + V3{std::cos(a) * r, up, std::sin(a) * r});
        }
    for (bool needSight : {true, false}) {
      const V3* best = nullptr;
      for (const V3& p : tries)
        if (clear(world, gs, p, kClear) && (!needSight || sees(world, p, guide)) &&
            (!best || length(p - pos_) < length(*best - pos_)))
          best = &p;
      if (best) {
        teleported_ = teleported_ || length(*best - pos_) > 48;
        pos_ = last_ = *best;
        return;
      }
    }
    if (started_) pos_ = last_;
  }

  Mode mode_ = Mode::chase;
  V3 wantPos_, wantLook_;
  std::optional<V3> also_;
  float back_ = 150, up_ = 70;
  V3 heading_{0, 0, -1};
  V3 pos_, look_, last_, lastGuide_;
  uint16_t yaw_ = 0;
  int16_t pitch_ = 0;
  bool cut_ = false, started_ = false, teleported_ = false;
};

// Runs a game, records it and offers the script's verbs.
class Director {
 public:
  struct Start {
    float x, y, z;     // standing position
    float lookx, lookz;
  };

  Director(Console& console, const World& world, const std::string& file, const Start& start)
      : game_(world, 1, {"guide"}), rec_(console, file), recorded_(std::make_unique<GameState>()) {
    game_.setScripted(kGuide, true);
    // Start once the guide stands in the arena.
    for (int t = 0; t < 500 && !game_.state().is_living_player(kGuide); ++t) {
      game_.step();
      game_.endTick();
    }
    // The script starts from a fixed place, wherever the guide spawned.
    gl::PlayerEntity& p = guide();
    const float pos[3] = {start.x, start.y, start.z};
    for (int a = 0; a < 3; ++a) {
      p.pos[a] = p.prev_pos[a] = pos[a];
      p.vel[a] = 0;
    }
    lookAt(gs(), kGuide, start.lookx, start.y, start.lookz);
    for (int t = 0; t < 25; ++t) {
      game_.step();
      game_.endTick();
    }
  }

  GameState& gs() { return game_.state(); }
  gl::PlayerEntity& guide() { return game_.state().ents[kGuide].player; }
  BotGame& game() { return game_; }

  // Camera verbs: each takes effect from the next tick on.
  void view(V3 pos, V3 look, bool cut = false) {
    camera_.fixed(pos, look);
    if (cut) camera_.cut();
  }
  void watch(V3 pos, bool cut = false) {
    camera_.watch(pos, std::nullopt);
    if (cut) camera_.cut();
  }
  void watch(V3 pos, V3 also, bool cut = false) {
    camera_.watch(pos, also);
    if (cut) camera_.cut();
  }
  void chase(float back, float up) { camera_.chase(back, up); }

  // One tick, recorded, with the game's messages for the guide.
  void tick() {
    for (const gl::GameEvent& e : game_.step())
      if (!e.personal || e.player == kGuide) rec_.write_msg(e.text);
    camera_.update(game_.world(), gs());
    record();
    game_.endTick();
    ms_ += BotGame::kTickMs;
  }
  void report() const {
    std::cout << "guide in view in " << guideSeen_ << " of " << ticks_ << " states\n";
  }
  void say(const std::string& caption) {
    if (!started_) {
      // The first state goes out before the first caption.
      camera_.update(game_.world(), gs());
      record();
    }
    rec_.write_msg(caption);
    if (trace) {
      const gl::PlayerEntity& p = guide();
      const V3 c = camera_.pos(), l = camera_.look();
      std::cout << ms_ << " ms guide (" << p.pos[0] << ", " << p.pos[1] << ", " << p.pos[2] << ") health "
                << p.health << (p.dead ? " dead" : "") << " camera (" << c.x << ", " << c.y << ", " << c.z
                << ") looking at (" << l.x << ", " << l.y << ", " << l.z << ")"
                << (guideInView(*recorded_) ? "" : " guide out of view") << ": " << caption << "\n";
    }
  }

  void wait(int ms) {
    game_.input(kGuide).buttons &= uint8_t(~gl::kMoveButtons & ~gl::kFireButtons & ~gl::button_jump);
    for (int t = 0; t < ms; t += int(BotGame::kTickMs)) tick();
  }
  // One tick; true when it moved the guide further than running can (a
  // teleporter, a respawn).
  bool tickJumped() {
    const float before[3] = {guide().pos[0], guide().pos[1], guide().pos[2]};
    tick();
    const float* after = guide().pos;
    const float dx = after[0] - before[0], dy = after[1] - before[1], dz = after[2] - before[2];
    return dx * dx + dy * dy + dz * dz > kJump * kJump;
  }
  // Walks to (x, z); stops there, when teleported, or after timeoutMs.
  bool go(float x, float z, int timeoutMs = 8000) {
    for (int t = 0; t < timeoutMs; t += int(BotGame::kTickMs)) {
      if (!gs().is_living_player(kGuide)) return false;
      if (steerTowards(gs(), kGuide, x, z) < 20) {
        game_.input(kGuide).buttons = 0;
        return true;
      }
      // Teleported, or launched by a pad (faster upwards than a jump or a slope).
      if (tickJumped() || guide().vel[1] > 400) break;
    }
    game_.input(kGuide).buttons = 0;
    return false;
  }
  // Walks towards (x, z) until something moves the guide further than
  // running can (a teleporter), or after timeoutMs; true when it did.
  bool goUntilTeleported(float x, float z, int timeoutMs) {
    for (int t = 0; t < timeoutMs; t += int(BotGame::kTickMs)) {
      if (!gs().is_living_player(kGuide)) return false;
      steerTowards(gs(), kGuide, x, z);
      if (tickJumped()) {
        game_.input(kGuide).buttons = 0;
        return true;
      }
    }
    game_.input(kGuide).buttons = 0;
    return false;
  }
  // Ticks until the guide stands on something again (after a jump or a pad).
  void land(int timeoutMs = 3000) {
    for (int t = 0; t < timeoutMs; t += int(BotGame::kTickMs)) {
      tick();
      if (std::fabs(guide().vel[1]) < 1 && guide().pos[1] - guide().prev_pos[1] == 0) return;
    }
  }
  // Turns smoothly to look at (x, y, z) over `ms`.
  void look(float x, float y, float z, int ms = 600) {
    GameInput& in = game_.input(kGuide);
    const int16_t fromYaw = int16_t(in.yaw), fromPitch = in.pitch;
    lookAt(gs(), kGuide, x, y, z);
    const int16_t toYaw = int16_t(in.yaw), toPitch = in.pitch;
    in.buttons = 0;
    const int n = std::max(1, ms / int(BotGame::kTickMs));
    for (int i = 1; i <= n; ++i) {
      in.yaw = uint16_t(gl::lerp_angle(fromYaw, toYaw, double(i) / n));
      in.pitch = int16_t(fromPitch + (toPitch - fromPitch) * i / n);
      tick();
    }
  }
  // Holds fire buttons for `ms`.
  void fire(uint8_t buttons, int ms) {
    GameInput& in = game_.input(kGuide);
    in.buttons = buttons;
    for (int t = 0; t < ms; t += int(BotGame::kTickMs)) tick();
    in.buttons = 0;
  }
  // Runs towards (x, z) and, `before` units short of (jx, jz), jumps, with a
  // rocket at the feet when `rocket`; then keeps running until landed.
  void runJump(float jx, float jz, float tx, float tz, float before, bool rocket) {
    for (int t = 0; t < 6000; t += int(BotGame::kTickMs)) {
      if (!gs().is_living_player(kGuide)) return;
      const float d = steerTowards(gs(), kGuide, jx, jz);
      if (d < before) break;
      tick();
    }
    GameInput& in = game_.input(kGuide);
    steerTowards(gs(), kGuide, tx, tz);
    in.buttons = uint8_t(gl::button_forward | gl::button_jump | (rocket ? gl::button_rocket : 0));
    if (rocket) in.pitch = 12000;  // down at the feet
    tick();
    in.pitch = 0;
    in.buttons = gl::button_forward;
    for (int t = 0; t < 1600; t += int(BotGame::kTickMs)) {
      if (!gs().is_living_player(kGuide)) return;
      steerTowards(gs(), kGuide, tx, tz);
      tick();
    }
    in.buttons = 0;
  }
  // The bots stop where they stand and hold their fire.
  void holdBots() {
    for (int i = 0; i < gl::kMaxPlayers; ++i) {
      if (i == kGuide) continue;
      game_.setScripted(i, true);
      game_.input(i).buttons = 0;
    }
  }
  // Lets the bot code play the guide for `ms`.
  void botPlay(int ms) {
    game_.setScripted(kGuide, false);
    for (int t = 0; t < ms; t += int(BotGame::kTickMs)) tick();
    game_.setScripted(kGuide, true);
  }

 private:
  // The game's state with the camera added as a player: the guide's record,
  // standing where the camera is and looking where it looks.
  void record() {
    GameState& r = *recorded_;
    r = gs();
    gl::PlayerEntity& c = r.ents[kCamera].player;
    c = r.ents[kGuide].player;
    const V3 p = camera_.pos();
    const float now[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
      c.prev_pos[a] = started_ ? lastPos_[a] : now[a];
      c.pos[a] = now[a];
      c.vel[a] = started_ ? (now[a] - lastPos_[a]) / kTickS : 0;
      lastPos_[a] = now[a];
    }
    c.yaw = camera_.yaw();
    c.pitch = uint16_t(camera_.pitch());
    c.dead = 0;
    c.teleported = camera_.teleported() ? 1 : 0;
    c.beam_slot = 0;
    r.players[kCamera] = r.players[kGuide];
    r.inputs[kCamera] = r.inputs[kGuide];
    r.inputs[kCamera].yaw = c.yaw;
    r.inputs[kCamera].pitch = int16_t(c.pitch);
    check(r);
    ++ticks_;
    if (guideInView(r)) ++guideSeen_;
    if (!started_) rec_.init(game_.world(), kCamera, r);
    else rec_.write_gs(r);
    started_ = true;
  }
  bool guideInView(const GameState& r) const {
    return shows(game_.world(), r.ents[kCamera].player, r.ents[kGuide].player);
  }
  // A view pressed into a wall or a body is a fault of the script.
  void check(const GameState& r) const {
    const float* eye = r.ents[kCamera].player.pos;
    const std::string fault = viewFault(game_.world(), r, kCamera, eye, kMustClear);
    if (fault.empty()) return;
    std::ostringstream s;
    s << "at " << ms_ << " ms the camera at (" << eye[0] << ", " << eye[1] << ", " << eye[2] << ") is too near "
      << fault;
    throw std::runtime_error(s.str());
  }

  BotGame game_;
  DemoRecorder rec_;
  Camera camera_;
  std::unique_ptr<GameState> recorded_;
  size_t ticks_ = 0, guideSeen_ = 0;
  float lastPos_[3] = {0, 0, 0};
  bool started_ = false;
  uint32_t ms_ = 0;
};

using Script = std::function<void(Director&)>;

const char* const kEnd = "The end. Press escape for the menu: more tutorials, or a game.";

void general(Director& d) {
  d.view({-940, 140, -940}, {-400, 20, -400}, true);
  d.say("Welcome to zelkor arena! This tutorial shows the basics.");
  d.wait(1500);
  d.say("Notes like this one appear here while a tutorial plays.");
  d.wait(2500);
  d.say("Move with w, s, a and d, jump with space, look with the mouse.");
  d.chase(160, 110);
  d.go(-800, -300);
  d.runJump(-790, -100, -730, 120, 10, false);
  d.watch({-480, 200, 80});
  d.say("Walk over items to pick them up. Health adds 25, up to 200.");
  d.go(-700, 300);
  d.wait(1500);
  d.say("Ammo: slugs for the railgun, rockets, cells for the shaft.");
  d.go(-560, 460);
  d.wait(1500);
  d.chase(160, 110);
  d.go(-300, 0);
  d.watch({-250, 200, -250});
  d.go(-300, -300);
  d.say("Armor takes two thirds of the damage you would have taken.");
  d.go(0, -500);
  d.wait(1500);
  d.watch({-300, 170, 450}, {-200, 96, 0});
  d.go(-600, -100);
  d.say("Jump pads throw you: this one onto the quad's platform.");
  d.go(-600, 0);
  d.go(-368, 0, 3000);
  d.land();
  d.watch({-200, 230, 300});
  d.say("The quad damage multiplies the damage you deal for a while.");
  d.go(0, 0, 2000);
  d.wait(1500);
  d.chase(160, 110);
  d.say("Teleporters take you across: walk into the north wall's middle.");
  d.go(200, -300);
  d.watch({-300, 200, -700}, {0, 64, -1000});
  d.go(120, -800);
  d.go(0, -900);
  d.goUntilTeleported(0, -1010, 2500);
  d.watch({200, 140, 640}, true);
  d.wait(1500);
  d.go(-250, 560);
  d.view({-560, 170, 250}, {-170, 50, 380});
  d.look(-100, 48, 192, 500);
  d.say("fire1 (mouse1) shoots the railgun: 80 damage, slow to reload.");
  d.fire(gl::button_rail, 200);
  d.wait(1800);
  d.say("fire2 (mouse2) shoots rockets: their blast hurts and pushes.");
  d.fire(gl::button_rocket, 200);
  d.wait(1800);
  d.say("fire3 (mouse3) holds the lightning gun: short, steady damage.");
  d.fire(gl::button_shaft, 1500);
  d.wait(500);
  d.say("Or bind 'fire' to a key and choose the weapon with 1, 2 and 3.");
  d.wait(2500);
  d.chase(160, 110);
  d.go(250, 520);
  d.go(480, 250);
  d.view({560, 260, 260}, {700, -100, 0});
  d.go(520, 150);
  d.say("Keep out of the lava in the east pit: it kills.");
  d.look(700, -100, 0, 1000);
  d.wait(2000);
  d.chase(160, 110);
  d.go(200, 600);
  d.chase(190, 140);
  d.say("Now a fight against three bots. Hold tab for the scores.");
  d.game().addBot(1, "bot1");
  d.game().addBot(2, "bot2");
  d.game().addBot(3, "bot3");
  d.botPlay(22000);
  d.holdBots();
  d.view({-900, 380, 900}, {0, 0, 0}, true);
  d.say("Chat with t; the console opens with the key left of 1 (`).");
  d.wait(3500);
  d.say("Votes change map and rules: 'vote map zkmap1', see readme.txt.");
  d.wait(3500);
  d.say(kEnd);
  d.wait(5000);
}

void strat1(Director& d) {
  d.view({-1150, 600, 1150}, {0, 0, 0}, true);
  d.say("zkmap1: two halves split by a lava trench, two bridges across.");
  d.wait(3500);
  d.watch({-500, 300, 450}, {-770, 160, 0});
  d.say("Each half has a tower: climb its ramp or take the pad behind it.");
  d.go(-300, 300);
  d.go(-280, 0);
  d.go(-480, 0);
  d.go(-770, 0);
  d.say("The west tower holds the armor.");
  d.go(-770, -160);
  d.wait(1500);
  d.watch({-420, 260, -300}, {0, 0, -640});
  d.go(-560, 0);
  d.go(-280, 0);
  d.go(-280, -640);
  d.say("The quad damage waits on the north bridge, right over the lava.");
  d.go(0, -640);
  d.wait(1000);
  d.chase(170, 120);
  d.go(300, -640);
  d.go(250, 0);
  d.go(480, 0);
  d.go(770, 0);
  d.watch({500, 330, 450}, {770, 160, 0});
  d.say("The east tower holds rockets.");
  d.go(770, 160);
  d.wait(1500);
  d.chase(170, 120);
  d.say("Teleporters in two corners swap you to the opposite corner.");
  d.go(1000, 1000);
  d.watch({900, 250, 800}, {1150, 0, 1150});
  d.goUntilTeleported(1150, 1150, 3000);
  d.watch({-850, 220, -850}, true);
  d.wait(1500);
  d.view({-1150, 600, 1150}, {0, 0, 0}, true);
  d.say("Health in the corners, slugs by the towers, cells on a bridge.");
  d.go(-1100, -400);
  d.watch({-900, 400, 500}, {-770, 160, 0});
  d.say("Hold the towers and be on the bridge when the quad comes back.");
  d.go(-1100, 0, 3000);
  d.land();
  d.wait(1500);
  d.say(kEnd);
  d.wait(5000);
}

void strat2(Director& d) {
  d.view({-1700, 450, 500}, {0, 0, 0}, true);
  d.say("zkmap2: a long hall, a platform at each end, a lava pit between.");
  d.wait(3500);
  d.watch({-1200, 330, 450}, {-1600, 128, 0});
  d.say("Both end platforms hold armor; ramps lead up from the hall.");
  d.go(-1000, 0);
  d.go(-1400, 0);
  d.go(-1600, 0);
  d.wait(1000);
  d.watch({-1350, 320, -250}, {-1650, 128, -500});
  d.say("The teleporters on the platforms send you to the other end.");
  d.goUntilTeleported(-1650, -500, 5000);
  d.watch({1250, 330, 200}, true);
  d.wait(1500);
  d.go(1600, 0);
  d.wait(1000);
  d.chase(170, 160);
  d.go(1100, 0);
  d.go(800, -200);
  d.say("The pillars down the hall give cover from the railgun.");
  d.go(300, -260);
  d.view({520, 230, -200}, {0, 40, 0});
  d.go(230, -60);
  d.say("The quad sits on a pillar in the pit: tut_trix2 shows the way.");
  d.look(0, 40, 0, 800);
  d.wait(2500);
  d.chase(170, 120);
  d.go(260, -260);  // round the pit
  d.go(-400, -260);
  d.watch({-1000, 300, 450}, {-1500, 128, 0});
  d.say("The jump pads throw you back onto the end platforms.");
  d.go(-640, -100);
  d.go(-640, 0, 2000);
  d.land();
  d.go(-1420, 150);
  d.say("Hold an end platform; its armor comes back every 20 seconds.");
  d.wait(3000);
  d.say(kEnd);
  d.wait(5000);
}

void strat3(Director& d) {
  d.view({-1050, 480, 400}, {0, -40, 0}, true);
  d.say("zkmap3: an island with the quad in a lava moat, two balconies.");
  d.wait(3500);
  d.watch({-1000, 300, -120}, {-1008, 150, -800});
  d.say("Ramps in the corners climb to the balconies.");
  d.go(-1000, -300);
  d.go(-1008, -400);
  d.go(-1008, -850);
  d.wait(500);  // stops on the balcony, short of the teleporter
  d.watch({-450, 420, -600}, {0, 192, -1000});
  d.say("Each balcony holds armor.");
  d.go(-600, -900);
  d.go(0, -1000);
  d.wait(1500);
  d.say("The balcony teleporters drop you onto the island by the quad.");
  d.goUntilTeleported(-900, -1000, 6000);
  d.watch({400, 250, 350}, true);
  d.wait(2000);
  d.view({-420, 250, 420}, {-420, -20, 0});
  d.say("Two bridges cross the moat, east and west.");
  d.go(-200, 0);
  d.go(-416, 0);
  d.watch({-420, 250, 420});
  d.go(-650, 0);
  d.view({-1050, 480, 400}, {0, -40, 0}, true);
  d.say("Rockets west, slugs east, cells north, south; health in corners.");
  d.wait(3000);
  d.watch({-450, 300, 500}, {0, 192, 1000});
  d.go(-416, 0);
  d.go(-100, 100);
  d.say("The jump pads on the island throw you up onto the balconies.");
  d.go(0, 200, 2000);
  d.land();
  d.go(-400, 950);
  d.view({-640, 340, 1090}, {-100, 40, 300});
  d.look(0, 0, 0, 800);
  d.say("Whoever holds the balconies sees the whole moat.");
  d.wait(3500);
  d.say(kEnd);
  d.wait(5000);
}

void trix1(Director& d) {
  d.watch({-700, 330, 900}, {-770, 160, 0}, true);
  d.say("zkmap1 tricks. 1: the pad behind a tower lands you on top of it.");
  d.go(-1250, 300);
  d.go(-1250, 0);
  d.go(-1100, 0, 3000);
  d.land();
  d.wait(1500);
  d.watch({-650, 300, -650});
  d.say("2: the north-west teleporter takes you to the south-east corner.");
  d.go(-1000, -1000);
  d.goUntilTeleported(-1150, -1150, 3000);
  d.watch({850, 260, 750}, true);
  d.wait(1500);
  d.chase(170, 120);
  d.go(500, 300);
  d.watch({100, 250, -50}, {-100, 0, 300});
  d.look(-400, 16, 300, 500);
  d.say("3: a rocket jump (jump, rocket at your feet) clears the trench.");
  d.runJump(140, 300, -400, 300, 20, true);
  d.wait(1000);
  d.say("It costs some health, but no bridge is needed.");
  d.wait(3000);
  d.say(kEnd);
  d.wait(5000);
}

void trix2(Director& d) {
  d.watch({-220, 220, -330}, {0, 48, 0}, true);
  d.say("zkmap2 tricks. 1: run, jump from the pit's edge onto the quad.");
  d.go(-450, 250);
  d.go(-450, 0);
  d.look(0, 16, 0, 500);
  d.runJump(-160, 0, 0, 0, 10, false);
  d.go(0, 0, 500);
  d.wait(2000);
  d.watch({600, 330, -150});
  d.say("2: jump onto a jump pad: it throws you onto the end platform.");
  d.go(-20, 0, 1000);
  d.runJump(20, 0, 640, 0, 8, false);
  d.go(640, 0, 2000);
  d.land();
  d.go(1420, -150);
  d.watch({1250, 330, 150}, {1650, 128, 500});
  d.say("3: the platform teleporters cross the whole hall in an instant.");
  d.goUntilTeleported(1650, 500, 5000);
  d.watch({-1200, 330, -150}, true);
  d.wait(3000);
  d.say(kEnd);
  d.wait(5000);
}

void trix3(Director& d) {
  d.watch({-420, 250, 650}, true);
  d.say("zkmap3 tricks. 1: a running jump clears the moat: no bridge.");
  d.look(0, 16, 300, 500);
  d.runJump(-522, 300, -100, 300, 5, false);
  d.wait(1000);
  d.watch({-420, 320, 450});
  d.say("2: the island's jump pads throw you up onto a balcony.");
  d.go(0, 120);
  d.go(0, 200, 2000);
  d.land();
  d.wait(1500);
  d.watch({450, 380, 700}, {900, 192, 1000});
  d.say("3: the balcony teleporter drops you back by the quad.");
  d.goUntilTeleported(900, 1000, 6000);
  d.watch({-400, 250, -350}, true);
  d.wait(2500);
  d.say("Jump the moat to run from a fight; teleport in to take the quad.");
  d.wait(3500);
  d.say(kEnd);
  d.wait(5000);
}

struct Demo {
  const char* file;
  const char* map;
  Director::Start start;
  Script script;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--trace") {
    trace = true;
    ++argv;
    --argc;
  }
  if (argc != 3) {
    std::cerr << "Usage: zk_demogen [--trace] MAPDIR OUTDIR\n";
    return 2;
  }
  const std::string mapDir = argv[1], outDir = argv[2];
  const Demo demos[] = {
      {"tut_general", "arena.map", {-800, 24, -800, 0, 0}, general},
      {"tut_strat1", "zkmap1", {-1000, 24, 700, 0, 0}, strat1},
      {"tut_strat2", "zkmap2", {-1000, 24, 300, 0, 0}, strat2},
      {"tut_strat3", "zkmap3", {-1000, 24, 0, 0, 0}, strat3},
      {"tut_trix1", "zkmap1", {-1000, 24, 700, -1100, 0}, trix1},
      {"tut_trix2", "zkmap2", {-1000, 24, 250, 0, 0}, trix2},
      {"tut_trix3", "zkmap3", {-900, 24, 300, 0, 300}, trix3},
  };
  Console console(64);
  for (const Demo& demo : demos) {
    WorldLoadResult loaded = loadWorld(mapDir + "/" + demo.map);
    if (!loaded.world) {
      std::cerr << "zk_demogen: " << loaded.error << "\n";
      return 1;
    }
    // The demo names the map as the game looks it up (map/NAME).
    loaded.world->name = demo.map;
    if (trace) std::cout << "== " << demo.file << "\n";
    try {
      Director d(console, *loaded.world, outDir + "/" + demo.file, demo.start);
      demo.script(d);
      if (trace) d.report();
    } catch (const std::exception& e) {
      std::cerr << "zk_demogen: " << demo.file << ": " << e.what() << "\n";
      return 1;
    }
  }
  return 0;
}
