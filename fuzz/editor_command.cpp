// "edit" lines and editor actions, in any order, on an editable copy of a
// small world. One line per step:
//   >A P        editor input(A, P != 0)
//   =K M S      editor message(K, M, S)
//   ~           one frame: updateVertMove, then the per-polygon queries
//   @x y z a b c camera at (x, y, z) looking along (a, b, c)
//   -words      "edit words" released
//   words       "edit words" pressed
// Nothing may escape, crash or leave the world's grid out of step.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "editor/EditableWorld.h"
#include "world/World.h"

namespace {

zk::World smallWorld() {
  zk::World w;
  auto quad = [&](float y, float x0, float x1, bool forceuv) {
    zk::Surface s;
    const float st[2] = {0, 0}, rgba[4] = {1, 1, 1, 1};
    const float pts[4][3] = {{x0, y, 0}, {x0, y, 500}, {x1, y, 500}, {x1, y, 0}};
    for (const auto& p : pts) s.appendPoint(p, st, rgba);
    s.texname = "floor.bmp";
    s.forceuv = forceuv;
    s.recompute();
    w.surfs.push_back(s);
    w.colors.push_back({0, 0, 0});
  };
  quad(0, 0, 500, false);
  quad(500, -500, 0, true);
  zk::Surface tri;
  const float st[2] = {0, 0}, rgba[4] = {0.5f, 0.5f, 0.5f, 1};
  const float pts[3][3] = {{0, 0, 1000}, {500, 0, 1000}, {0, 500, 1000}};
  for (const auto& p : pts) tri.appendPoint(p, st, rgba);
  w.surfs.push_back(tri);
  w.colors.push_back({0, 0, 0});
  w.spawns.push_back({100, 50, 100, 0});
  w.items.push_back({"item_health", 200, 20, 200, 10000, 25});
  w.rebuildGrid();
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static bool quiet = [] {
    std::cerr.rdbuf(nullptr);  // the editor's status lines
    return true;
  }();
  (void)quiet;

  Console console(64);
  zk::vec3 eye{250, 1000, 250}, look{0, -1, 0};
  zk::EditableWorld ew(console, [&] { return eye; }, [&] { return look; }, smallWorld());
  IEditor* ed = ew.editor();

  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  for (int steps = 0; steps < 256 && std::getline(in, line); ++steps) {
    if (line.empty()) continue;
    std::istringstream rest(line.substr(1));
    switch (line[0]) {
      case '>': {
        unsigned a = 0, p = 0;
        rest >> a >> p;
        ed->input(static_cast<uint16_t>(a), p != 0);
        break;
      }
      case '=': {
        unsigned k = 0, m = 0;
        float s = 0;
        rest >> k >> m >> s;
        ed->message(static_cast<uint16_t>(k), m, s);
        break;
      }
      case '~': {
        ed->updateVertMove();
        for (uint32_t p = 0; p < ew.world.surfs.size() + 2; ++p) {
          ed->polyHidden(p);
          if (ed->polyHighlighted(p)) {
            float rgb[3];
            ed->polyHighlightColor(p, rgb);
          }
        }
        break;
      }
      case '@':
        rest >> eye.x >> eye.y >> eye.z >> look.x >> look.y >> look.z;
        break;
      default: {
        const bool released = line[0] == '-';
        std::istringstream words(released ? line.substr(1) : line);
        std::vector<std::string> args{"edit"};
        for (std::string w; words >> w && args.size() < 12;) args.push_back(w);
        if (args.size() >= 2) ew.command(args, !released);
        break;
      }
    }
  }

  zk::World rebuilt = ew.world;
  rebuilt.rebuildGrid();
  if (rebuilt.cells != ew.world.cells) std::abort();
  if (ew.world.colors.size() < ew.world.surfs.size()) std::abort();
  return 0;
}
