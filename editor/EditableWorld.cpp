/*
 * Carries out the sub-commands of the console command "edit" on the editor's copy of the world.
 * command() drops calls that have no sub-command word and turns any exception thrown by run() into
 * an "Edit failed" console reply. run() tries the words in a fixed order: first those forwarded to
 * the editor's input(), then words that read or change the world copy or the editor directly, and
 * it replies to a word left unmatched. Most words that change something act on the key press only,
 * so one press of a bound key acts once.
 */
#include "editor/EditableWorld.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "world/WorldFile.h"

namespace zk {

namespace {

// Stream extraction: text that is not a number gives 0, a number out of
// range the nearest value the type holds.
template <class T>
T readNum(const std::string& text) {
  std::istringstream in(text);
  T value{};
  in >> value;
  return value;
}

// Doubles beyond the float range become a signed infinity here, because converting an out-of-range
// double to float is undefined; "grid 1e39" thus gives INFINITY, which Editor::message replaces by
// its default spacing.
float narrowToFloat(double d) {
  if (d > FLT_MAX) return INFINITY;
  if (d < -FLT_MAX) return -INFINITY;
  return static_cast<float>(d);
}

// Sub-commands that forward a key to one of the editor's actions.
const std::map<std::string, uint16_t>& forwardedWords() {
  // The numbers are Editor::input's action codes; input ignores a release for every one of them
  // but 6, which keeps the wide grid on while its key is down.
  static const std::map<std::string, uint16_t> words = {
      {"push", 3},  {"pull", 4},   {"next", 5},  {"home", 7},     {"delete", 8},
      {"allgrids", 6}, {"up", 10}, {"down", 11}, {"left", 12},    {"right", 13},
      {"forward", 14}, {"back", 15}, {"flip", 9}};
  return words;
}

void writeXYZ(std::ostream& os, float x, float y, float z) { os << x << " " << y << " " << z; }

// A linear scan by squared distance, with no square root; the first record at the smallest
// distance wins a tie, and an empty vector gives null, so callers check for empty first.
template <class Record>
const Record* nearest(const std::vector<Record>& records, const vec3& eye) {
  const Record* best = nullptr;
  float bestD2 = 0;
  for (const Record& r : records) {
    const float dx = r.x - eye.x, dy = r.y - eye.y, dz = r.z - eye.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (!best || d2 < bestD2) {
      best = &r;
      bestD2 = d2;
    }
  }
  return best;
}

}  // namespace

// Members are built in declaration order, so world exists before client takes its address, and
// client receives origin and direction before ray_origin and ray_direction move from them.
EditableWorld::EditableWorld(Console& console, Camera origin, Camera direction, World source)
    : world(std::move(source)),
      print(console.constream_factory()),
      client(origin, direction, &world),
      m_editor(createEditor(client, [this](const std::string& line) { reply(line); })),
      ray_origin(std::move(origin)),
      ray_direction(std::move(direction)) {}

void EditableWorld::reply(const std::string& line) {
  auto stream = print();
  *stream << line << std::endl;
}

void EditableWorld::command(const std::vector<std::string>& args, bool pressed) {
  if (args.size() < 2) return;
  try {
    run(args, pressed);
  } catch (const std::exception& e) {
    reply(std::string("Edit failed: ") + e.what());
  }
}

void EditableWorld::run(const std::vector<std::string>& args, bool pressed) {
  const std::string& word = args[1];
  const size_t n = args.size();
  IEditor& ed = *m_editor;

  // Forwarded words are matched first and need no further arguments; both the press and the
  // release go through.
  if (auto it = forwardedWords().find(word); it != forwardedWords().end()) {
    ed.input(it->second, pressed);
    return;
  }
  if (word == "grid" && n >= 3) {
    // Runs on press and release alike; a non-numeric size reads as 0, which Editor::message turns
    // into its default of 500.
    ed.message(0, 0, narrowToFloat(std::strtod(args[2].c_str(), nullptr)));
    return;
  }
  if (word == "mode" && n >= 3) {
    if (!pressed) return;
    static const char* const names[3] = {"CREATE", "MODIFY", "VERTEX"};
    // strtol reads a leading number, so "1x" selects MODIFY and text with no number reads 0,
    // CREATE; only 0 to 2 may index names.
    const long m = std::strtol(args[2].c_str(), nullptr, 10);
    if (m >= 0 && m <= 2) {
      ed.message(1, static_cast<uint32_t>(m), 0);
      reply(std::string("Edit mode: '") + names[m] + "'.");
    } else {
      reply("Unknown mode '" + args[2] + "'.");
    }
    return;
  }
  // Runs on press and release alike; one ostringstream is reused, emptied with str("") before each
  // line.
  if (word == "list") {
    std::ostringstream line;
    line << "spawns (" << world.spawns.size() << "):";
    reply(line.str());
    for (size_t i = 0; i < world.spawns.size(); ++i) {
      const World::Spawn& s = world.spawns[i];
      line.str("");
      line << i << ": ";
      writeXYZ(line, s.x, s.y, s.z);
      line << " " << s.yaw;
      reply(line.str());
    }
    line.str("");
    line << "items (" << world.items.size() << "):";
    reply(line.str());
    for (size_t i = 0; i < world.items.size(); ++i) {
      const World::Item& it = world.items[i];
      line.str("");
      line << i << ": " << it.name << " ";
      writeXYZ(line, it.x, it.y, it.z);
      line << " " << it.rt << " " << static_cast<double>(it.val);
      reply(line.str());
    }
    return;
  }
  if (word == "addspawn" && n == 6) {
    // On the press only: a key bound to it would otherwise add the spawn
    // twice, once more on the release.
    if (!pressed) return;
    World::Spawn s;
    s.x = readNum<float>(args[2]);
    s.y = readNum<float>(args[3]);
    s.z = readNum<float>(args[4]);
    s.yaw = readNum<int16_t>(args[5]);
    world.spawns.push_back(s);
    return;
  }
  if (word == "getspawn") {
    if (world.spawns.empty()) return;
    const World::Spawn* s = nearest(world.spawns, ray_origin());
    auto stream = print();
    writeSpawn(*stream, *s);
    *stream << std::flush;
    return;
  }
  if (word == "getitem") {
    if (world.items.empty()) return;
    const World::Item* it = nearest(world.items, ray_origin());
    auto stream = print();
    writeItem(*stream, *it);
    *stream << std::flush;
    return;
  }
  if (word == "setitem" || word == "gettrig" || word == "settrig") return;

  static const std::set<std::string> surfaceWords = {"tex", "texscale", "texscales", "texscalet",
                                                     "texangle"};
  // With fewer than four arguments these words fall through to the unknown-command reply at the
  // end.
  if (surfaceWords.count(word) && n >= 4) {
    if (!pressed) return;
    // Non-numeric text reads as index 0, which passes the check whenever the world has any
    // surface.
    const uint32_t index = readNum<uint32_t>(args[2]);
    if (index >= world.surfs.size()) {
      reply("Invalid polygon index '" + args[2] + "'.");
      return;
    }
    Surface& s = world.surfs[index];
    if (word == "tex") {
      // The world file has no escapes: such a name would be written in a way
      // that reads back as another name or not at all, losing the map.
      if (args[3].empty() || args[3].find_first_of("#<> \t\r\n\v\f") != std::string::npos) {
        reply("Invalid texture name '" + args[3] + "'.");
        return;
      }
      s.texname = args[3];
      std::ostringstream line;
      line << "Set surface '" << index << "' to texture '" << args[3];
      reply(line.str());
    } else if (word == "texscale") {
      s.setTexScale(readNum<float>(args[3]));
    } else if (word == "texscales") {
      s.setTexScaleS(readNum<float>(args[3]));
    } else if (word == "texscalet") {
      s.setTexScaleT(readNum<float>(args[3]));
    } else {
      s.setTexAngle(readNum<float>(args[3]));
    }
    return;
  }
  if (word == "getindex") {
    if (!pressed) return;
    const vec3 o = ray_origin();
    const vec3 d = ray_direction();
    const float start[3] = {o.x, o.y, o.z}, dir[3] = {d.x, d.y, d.z};
    Hit hit;
    uint32_t index = 0;
    std::ostringstream line;
    line << "index: ";
    if (world.pickSurface(start, dir, hit, index, 100000.0f))
      line << index;
    else
      line << "none";
    reply(line.str());
    return;
  }
  if (word == "resetlights") {
    if (pressed) world.resetLights();
    return;
  }
  if (word == "light" && n >= 7) {
    if (!pressed) return;
    const float L[3] = {readNum<float>(args[4]), readNum<float>(args[5]), readNum<float>(args[6])};
    world.addLight(readNum<float>(args[2]), readNum<float>(args[3]), L);
    return;
  }
  if (word == "lightmul" && n >= 3) {
    if (!pressed) return;
    const float f = readNum<float>(args[2]);
    // The colour channels are clamped to [0, 1] before scaling but alpha is scaled as it stands,
    // so results can leave that range: with f = 2, r = 1.5 clamps to 1 and ends at 2.
    auto clamp01 = [](float& c) { c = c < 0 ? 0.0f : c > 1 ? 1.0f : c; };
    for (Surface& s : world.surfs)
      for (Vertex& p : s.points) {
        clamp01(p.r);
        clamp01(p.g);
        clamp01(p.b);
        p.r *= f;
        p.g *= f;
        p.b *= f;
        p.a *= f;
      }
    return;
  }
  if (word == "lightclamp" && n >= 4) {
    if (!pressed) return;
    const float lo = readNum<float>(args[2]), hi = readNum<float>(args[3]);
    // lo is tested before hi: with lo = 1 and hi = 0, a channel of 0.5 becomes 1 and one of 2
    // becomes 0. Alpha is left as it is.
    auto clamp = [&](float& c) { c = c < lo ? lo : (hi < c ? hi : c); };
    for (Surface& s : world.surfs)
      for (Vertex& p : s.points) {
        clamp(p.r);
        clamp(p.g);
        clamp(p.b);
      }
    return;
  }
  if (word == "uniquetex") {
    if (!pressed) return;
    std::set<std::string> names;
    for (const Surface& s : world.surfs) names.insert(s.texname);
    // The set gives the names sorted and once each, written to standard error rather than the
    // console.
    for (const std::string& name : names) std::cerr << name;
    std::cerr.flush();
    return;
  }
  // Reported on the press only, so a bound key reports an unknown word once.
  if (pressed) reply("unknown editing command '" + word + "'.");
}

}  // namespace zk
