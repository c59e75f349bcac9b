// Writes the shipped arena: a closed room with a raised centre platform
// reached by a jump pad, four pillars, a death pit, a teleporter, eight
// spawns and every item kind.
//
// Usage: zk_mapgen OUTPUT

#include <cmath>
#include <fstream>
#include <iostream>

#include "tests/support/WorldBuilder.h"
#include "world/WorldFile.h"

using namespace zk;
using namespace zk::testworld;

namespace {

constexpr float H = 1024;     // half extent of the room in x and z
constexpr float kTop = 512;   // ceiling
constexpr float kPit = -128;  // bottom of the pit

// 16-bit yaw looking from (x, z) towards the room's centre; yaw 0 looks
// along -z and the angle grows towards +x.
int16_t yawToCentre(float x, float z) {
  const double a = std::atan2(-x, z);  // direction (-x, -z) as sin/-cos
  double turns = a / (2 * 3.14159265358979) + 1.0;
  turns -= std::floor(turns);
  return static_cast<int16_t>(static_cast<uint16_t>(turns * 65535.0));
}

World build() {
  World w;
  // Shell: ceiling and four walls facing in.
  addFloor(w, kTop, -H, -H, H, H, false);
  addAxisQuad(w, 0, -H, {0, 0, -H}, {0, kTop, H}, +1);
  addAxisQuad(w, 0, H, {0, 0, -H}, {0, kTop, H}, -1);
  addAxisQuad(w, 2, -H, {-H, 0, 0}, {H, kTop, 0}, +1);
  addAxisQuad(w, 2, H, {-H, 0, 0}, {H, kTop, 0}, -1);

  // Floor around the pit (x 600..800, z -100..100).
  addFloor(w, 0, -H, -H, 600, H);
  addFloor(w, 0, 800, -H, H, H);
  addFloor(w, 0, 600, -H, 800, -100);
  addFloor(w, 0, 600, 100, 800, H);
  addAxisQuad(w, 0, 600, {0, kPit, -100}, {0, 0, 100}, +1);
  addAxisQuad(w, 0, 800, {0, kPit, -100}, {0, 0, 100}, -1);
  addAxisQuad(w, 2, -100, {600, kPit, 0}, {800, 0, 0}, +1);
  addAxisQuad(w, 2, 100, {600, kPit, 0}, {800, 0, 0}, -1);
  addFloor(w, kPit, 600, -100, 800, 100);

  // Centre platform and pillars.
  addBlock(w, {-192, 0, -192}, {192, 96, 192}, false);
  for (float x : {-560.f, 560.f})
    for (float z : {-560.f, 560.f}) addBlock(w, {x - 32, 0, z - 32}, {x + 32, 256, z + 32}, false);

  // Kill trigger inside the pit, facing up, so whoever falls in dies.
  addTrigger(w, "trigger_kill", {{600, -100, 100}, {800, -100, 100}, {800, -100, -100}, {600, -100, -100}});
  // Jump pad west of the platform, throwing the player onto it.
  addTrigger(w, "trigger_push", {{-400, 2, 32}, {-336, 2, 32}, {-336, 2, -32}, {-400, 2, -32}},
             {0, 0, 0}, {270, 500, 0});
  // Teleporter in the north wall (z = -H), facing the room, to the far south.
  addTrigger(w, "trigger_teleport", {{-64, 0, -1000}, {64, 0, -1000}, {64, 128, -1000}, {-64, 128, -1000}},
             {0, 24, 900}, {0, 0, 0}, 0, 0);

  // Spawns on a ring, looking at the centre.
  const float ring[8][2] = {{-800, -800}, {0, -800}, {800, -800}, {-800, 0},
                            {-800, 800},  {0, 700},  {800, 800},  {900, 400}};
  for (const auto& p : ring) addSpawn(w, p[0], 24, p[1], yawToCentre(p[0], p[1]));

  // Items: every kind; the quad on the platform.
  addItem(w, "item_health", -700, 16, 300, 15000, 25);
  addItem(w, "item_health", 700, 16, -400, 15000, 25);
  addItem(w, "item_armor", 0, 16, -500, 20000, 50);
  addItem(w, "item_ammo_rockets", -560, 16, -460, 15000, 5);
  addItem(w, "item_ammo_rockets", 560, 16, 460, 15000, 5);
  addItem(w, "item_ammo_slugs", 560, 16, -460, 15000, 5);
  addItem(w, "item_ammo_slugs", -560, 16, 460, 15000, 5);
  addItem(w, "item_ammo_cells", 400, 16, 0, 15000, 50);
  addItem(w, "item_ammo_cells", 0, 16, 450, 15000, 50);
  addItem(w, "item_quad", 0, 112, 0, 60000, 30000);
  w.rebuildGrid();

  // Vertex light: one lamp over the platform, one over each quarter.
  w.resetLights();
  const float centre[3] = {0, 480, 0};
  w.addLight(centre, 250);
  for (float x : {-700.f, 700.f})
    for (float z : {-700.f, 700.f}) {
      const float lamp[3] = {x, 420, z};
      w.addLight(lamp, 150);
    }
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Usage: zk_mapgen OUTPUT\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::trunc);
  if (!out) {
    std::cerr << "zk_mapgen: can't open '" << argv[1] << "'\n";
    return 1;
  }
  out << "# The shipped arena, written by tools/mapgen.\n" << build();
  return out ? 0 : 1;
}
