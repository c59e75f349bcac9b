// Records the tutorial demos the menu plays: games on our maps, run with
// the shared game logic (tools/common/BotGame.h), a guide player driven by a
// script or by the bot code, every state written through the client's own
// demo recorder, and captions written as server messages.
//
// Usage: zk_demogen [--trace] MAPDIR OUTDIR
// Writes OUTDIR/tut_general, tut_strat1..3 and tut_trix1..3.

#include <cmath>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "connection/DemoRecorder.h"
#include "core/Console.h"
#include "tools/common/BotGame.h"
#include "world/WorldFile.h"

namespace {

using namespace zk;
using namespace zk::tools;
namespace gl = zk::gamelogic;

constexpr int kGuide = 0;
bool trace = false;  // --trace: where the guide is at each caption

// Runs a game, records it and offers the script's verbs.
class Director {
 public:
  struct Start {
    float x, y, z;     // standing position
    float lookx, lookz;
  };

  Director(Console& console, const World& world, const std::string& file, int players,
           const std::vector<std::string>& names, const Start& start)
      : game_(world, players, names), rec_(console, file) {
    game_.setScripted(kGuide, true);
    // Start once the guide stands in the arena.
    for (int t = 0; t < 500 && !game_.state().is_living_player(kGuide); ++t) {
      game_.step();
      game_.endTick();
    }
    // The script starts from a fixed place, wherever the guide spawned.
    gl::PlayerEntity& p = guide();
    const float at[3] = {start.x, start.y, start.z};
    for (int a = 0; a < 3; ++a) {
      p.pos[a] = p.prev_pos[a] = at[a];
      p.vel[a] = 0;
    }
    lookAt(gs(), kGuide, start.lookx, start.y, start.lookz);
    for (int t = 0; t < 25; ++t) {
      game_.step();
      game_.endTick();
    }
    rec_.init(game_.world(), kGuide, game_.state());
  }

  GameState& gs() { return game_.state(); }
  gl::PlayerEntity& guide() { return game_.state().ents[kGuide].player; }
  BotGame& game() { return game_; }

  // One tick, recorded, with the game's messages for the guide.
  void tick() {
    for (const gl::GameEvent& e : game_.step())
      if (!e.personal || e.player == kGuide) rec_.write_msg(e.text);
    rec_.write_gs(game_.state());
    game_.endTick();
    ms_ += BotGame::kTickMs;
  }
  void say(const std::string& caption) {
    rec_.write_msg(caption);
    if (trace) {
      const gl::PlayerEntity& p = guide();
      std::cout << ms_ << " ms (" << p.pos[0] << ", " << p.pos[1] << ", " << p.pos[2] << ") health " << p.health
                << (p.dead ? " dead" : "") << ": " << caption << "\n";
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
    return dx * dx + dy * dy + dz * dz > 64.0f * 64.0f;
  }
  // Walks to (x, z); stops there, when teleported, or after timeoutMs.
  bool go(float x, float z, int timeoutMs = 8000, uint8_t extra = 0) {
    for (int t = 0; t < timeoutMs; t += int(BotGame::kTickMs)) {
      if (!gs().is_living_player(kGuide)) return false;
      if (steerTowards(gs(), kGuide, x, z, extra) < 20) {
        game_.input(kGuide).buttons = 0;
        return true;
      }
      if (tickJumped() || guide().vel[1] > 150) break;  // teleported, or launched by a pad
    }
    game_.input(kGuide).buttons = 0;
    return false;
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
  // Lets the bot code play the guide for `ms`.
  void botPlay(int ms) {
    game_.setScripted(kGuide, false);
    for (int t = 0; t < ms; t += int(BotGame::kTickMs)) tick();
    game_.setScripted(kGuide, true);
  }

 private:
  BotGame game_;
  DemoRecorder rec_;
  uint32_t ms_ = 0;
};

using Script = std::function<void(Director&)>;

void general(Director& d) {
  d.say("Welcome to zelkor arena! This tutorial shows the basics of the game.");
  d.say("Notes like this one appear on the console while a tutorial plays.");
  d.wait(3000);
  d.say("Move with w, s, a and d and jump with space ('keys' rebinds all five); look with the mouse.");
  d.go(-700, 300);
  d.say("Walk over items to pick them up. Health adds 25 points, up to 100.");
  d.wait(1500);
  d.go(-560, 460);
  d.say("Ammunition: slugs for the railgun, rockets for the rocket launcher, cells for the lightning gun.");
  d.wait(1500);
  d.go(-300, -300);
  d.go(0, -500);
  d.say("Armor takes two thirds of the damage you would have taken.");
  d.wait(1500);
  d.say("Jump pads throw you through the air. This one lands on the platform with the quad damage.");
  d.go(-600, 0);
  d.go(-368, 0, 3000);
  d.wait(2500);
  d.say("The quad damage multiplies the damage you deal for a while.");
  d.go(0, 0, 2000);
  d.wait(1000);
  d.say("Teleporters take you across the arena: walk into the one in the north wall.");
  d.go(0, -900);
  d.go(0, -1010, 2500);
  d.wait(1500);
  d.say("Weapons: fire1 (mouse1) shoots the railgun, 80 damage, slow to reload.");
  d.look(0, 150, -1000);
  d.fire(gl::button_rail, 200);
  d.wait(1500);
  d.say("fire2 (mouse2) shoots the rocket launcher: splash damage that pushes players around.");
  d.fire(gl::button_rocket, 200);
  d.wait(1500);
  d.say("fire3 (mouse3) holds the lightning gun: short range, steady damage.");
  d.fire(gl::button_shaft, 1500);
  d.wait(500);
  d.say("Or bind 'fire' to a key and choose the weapon with 1, 2 and 3.");
  d.wait(2000);
  d.say("Keep out of the lava in the east pit: it kills.");
  d.look(700, -120, 0, 1000);
  d.wait(2000);
  d.say("Now a fight against three bots. Hold tab for the scores.");
  d.game().addBot(1, "bot1");
  d.game().addBot(2, "bot2");
  d.game().addBot(3, "bot3");
  d.botPlay(30000);
  d.say("Chat with t; the console opens with the key left of 1 (`).");
  d.say("Votes change the map and the rules: 'vote map zkmap1' and friends, see readme.txt.");
  d.say("That's all. Have fun!");
  d.wait(4000);
}

void strat1(Director& d) {
  d.say("zkmap1: two halves split by a lava trench and joined by two bridges.");
  d.go(-300, 0);
  d.say("Each half has a tower: climb the ramp or take the jump pad behind it.");
  d.go(-480, 0);
  d.go(-770, 0);
  d.go(-770, -160);
  d.say("The west tower holds the armor.");
  d.wait(1500);
  d.go(-560, 0);
  d.go(-300, 0);
  d.go(-300, -640);
  d.say("The quad damage waits on the north bridge, right over the lava. Don't fall.");
  d.go(0, -640);
  d.wait(1000);
  d.go(300, -640);
  d.go(200, 0);
  d.go(480, 0);
  d.go(770, 0);
  d.go(770, 160);
  d.say("The east tower holds rockets.");
  d.wait(1500);
  d.say("Teleporters in two corners swap you to the opposite corner.");
  d.go(1000, 1000);
  d.go(1150, 1150, 3000);
  d.wait(1500);
  d.say("Health in the corners, slugs beside the towers, cells on the south bridge.");
  d.go(-1100, 0);
  d.say("Hold the towers and be on the bridge when the quad comes back (every minute).");
  d.wait(3000);
}

void strat2(Director& d) {
  d.say("zkmap2: a long hall with a platform at each end and a lava pit in the middle.");
  d.go(-1000, 0);
  d.go(-1400, 0);
  d.go(-1600, 0);
  d.say("Both end platforms hold armor; ramps lead up from the hall.");
  d.wait(1500);
  d.say("The teleporters on the platforms send you to the other end.");
  d.go(-1650, -500, 5000);
  d.wait(1500);
  d.go(1600, 0);
  d.wait(1000);
  d.go(1100, 0);
  d.go(800, -200);
  d.say("The pillars down the hall give cover from the railgun.");
  d.go(300, -260);
  d.say("The quad sits on a pillar in the pit: see the tricks tutorial for how to reach it.");
  d.look(0, 40, 0, 800);
  d.wait(2000);
  d.go(-400, -260);
  d.say("The jump pads throw you back onto the end platforms.");
  d.go(-640, -100);
  d.go(-640, 0, 2000);
  d.wait(2500);
  d.say("Hold an end platform; the armor there respawns every 20 seconds.");
  d.wait(2500);
}

void strat3(Director& d) {
  d.say("zkmap3: an island with the quad in a lava moat, balconies along two walls.");
  d.go(-1000, -300);
  d.say("Ramps in the corners climb to the balconies.");
  d.go(-1008, -400);
  d.go(-1008, -900);
  d.say("Each balcony holds armor.");
  d.go(0, -1000);
  d.wait(1500);
  d.say("The balcony teleporters drop you onto the island, next to the quad.");
  d.go(-900, -1000, 6000);
  d.wait(1000);
  d.go(0, 0);
  d.wait(1000);
  d.say("Two bridges cross the moat, east and west.");
  d.go(-416, 0);
  d.go(-700, 0);
  d.say("Rockets west, slugs east, cells north and south, health in two corners.");
  d.wait(1500);
  d.go(-416, 0);
  d.go(0, 120);
  d.say("The jump pads on the island throw you up onto the balconies.");
  d.go(0, 200, 2000);
  d.wait(2500);
  d.say("Whoever holds the balconies sees the whole moat.");
  d.wait(3000);
}

void trix1(Director& d) {
  d.say("zkmap1 tricks. 1: the jump pad behind each tower lands you on top of it.");
  d.go(-1250, 300);
  d.go(-1250, 0);
  d.go(-1100, 0, 3000);
  d.wait(2500);
  d.say("2: the teleporter in the north-west corner takes you to the south-east corner.");
  d.go(-1000, -1000);
  d.go(-1150, -1150, 3000);
  d.wait(1500);
  d.say("3: a rocket jump (jump and fire a rocket at your feet) clears the lava trench.");
  d.go(500, 300);
  d.look(-400, 16, 300, 500);
  d.runJump(140, 300, -400, 300, 20, true);
  d.wait(1000);
  d.say("It costs some health, but no bridge is needed.");
  d.wait(2500);
}

void trix2(Director& d) {
  d.say("zkmap2 tricks. 1: a running jump from the edge of the pit lands on the quad's pillar.");
  d.go(-450, 250);
  d.go(-450, 0);
  d.look(0, 16, 0, 500);
  d.runJump(-160, 0, 0, 0, 10, false);
  d.go(0, 0, 500);
  d.wait(2000);
  d.say("2: jump off towards a jump pad and it throws you onto the end platform.");
  d.go(-20, 0, 1000);
  d.runJump(20, 0, 640, 0, 8, false);
  d.go(640, 0, 2000);
  d.wait(2500);
  d.say("3: the platform teleporters cross the whole hall in an instant.");
  d.go(1650, 500, 5000);
  d.wait(4000);
}

void trix3(Director& d) {
  d.say("zkmap3 tricks. 1: a running jump clears the lava moat without the bridges.");
  d.look(0, 16, 300, 500);
  d.runJump(-522, 300, -100, 300, 5, false);
  d.wait(1000);
  d.say("2: the island's jump pads throw you up onto a balcony.");
  d.go(0, 120);
  d.go(0, 200, 2000);
  d.wait(2500);
  d.say("3: from the balcony, the teleporter drops you back onto the island by the quad.");
  d.go(900, 1000, 6000);
  d.wait(2500);
  d.say("Jump the moat to run from a fight; teleport in to take the quad.");
  d.wait(5000);
}

struct Demo {
  const char* file;
  const char* map;
  int players;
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
      {"tut_general", "arena.map", 1, {-800, 24, -800, 0, 0}, general},
      {"tut_strat1", "zkmap1", 1, {-1000, 24, 700, 0, 0}, strat1},
      {"tut_strat2", "zkmap2", 1, {-1000, 24, 300, 0, 0}, strat2},
      {"tut_strat3", "zkmap3", 1, {-1000, 24, 0, 0, 0}, strat3},
      {"tut_trix1", "zkmap1", 1, {-1000, 24, 700, -1100, 0}, trix1},
      {"tut_trix2", "zkmap2", 1, {-1000, 24, 250, 0, 0}, trix2},
      {"tut_trix3", "zkmap3", 1, {-900, 24, 300, 0, 300}, trix3},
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
      Director d(console, *loaded.world, outDir + "/" + demo.file, demo.players, {"guide"}, demo.start);
      demo.script(d);
    } catch (const std::exception& e) {
      std::cerr << "zk_demogen: " << demo.file << ": " << e.what() << "\n";
      return 1;
    }
  }
  return 0;
}
