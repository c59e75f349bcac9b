// Map checker: proves each named map sound (see tools/common/MapCheck.h).
//
// Usage: zk_mapcheck [--textures DIR] [--seconds N] [--bots N] MAP...
// Maps are found as the game finds them: the name as a file, else map/NAME.
// Prints one line per map; exits 1 when any map fails.

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tools/common/MapCheck.h"

int main(int argc, char** argv) {
  std::string textures;
  int seconds = 180, bots = 6;
  std::vector<std::string> maps;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--textures" || a == "--seconds" || a == "--bots") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--textures") textures = v;
      else if (a == "--seconds") seconds = std::atoi(v.c_str());
      else bots = std::atoi(v.c_str());
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << "Usage: zk_mapcheck [--textures DIR] [--seconds N] [--bots N] MAP...\n";
      return 2;
    } else {
      maps.push_back(a);
    }
  }
  if (maps.empty() || bots < 1 || bots > 8) {
    std::cerr << "Usage: zk_mapcheck [--textures DIR] [--seconds N] [--bots N] MAP...\n";
    return 2;
  }
  bool ok = true;
  for (const std::string& m : maps) {
    const zk::tools::MapCheckResult r = zk::tools::checkMap(m, textures, seconds, bots);
    if (r.ok()) {
      std::cout << m << ": ok (" << r.ticks << " ticks, " << r.frags << " frags, " << r.pickups << " pickups)\n";
    } else {
      ok = false;
      for (const std::string& p : r.problems) std::cout << m << ": " << p << "\n";
    }
  }
  return ok ? 0 : 1;
}
