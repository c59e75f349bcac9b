// The shipped autoexec.cfg and readme.txt: binds name real keys, the saved
// settings come last, and the readme covers every vote the game offers.
#include "gfx/Keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> commandLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find("//"));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(ShippedConfig, AutoexecBindsRealKeysAndEndsWithTheSavedSettings) {
  const auto lines = commandLines(std::string(ZK_RUN_DIR) + "/autoexec.cfg");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "exec zkconfig.cfg");
  int binds = 0;
  for (const std::string& l : lines) {
    std::istringstream words(l);
    std::string cmd, key;
    words >> cmd >> key;
    if (cmd == "bind") {
      ++binds;
      EXPECT_NE(keyCode(key), 0) << l;
    } else if (cmd == "keys") {
      for (std::string k = key; !k.empty(); k.clear(), words >> k) EXPECT_NE(keyCode(k), 0) << l;
    }
  }
  EXPECT_GE(binds, 10);
  const std::string all = readAll(std::string(ZK_RUN_DIR) + "/autoexec.cfg");
  for (const char* action : {"keys ", "fire1", "fire2", "fire3", " fire\n", "weapon 1", "scores", "msgmode"})
    EXPECT_NE(all.find(action), std::string::npos) << action;
}

TEST(ShippedConfig, ReadmeExplainsEveryVoteAndMap) {
  const std::string readme = readAll(std::string(ZK_RUN_DIR) + "/readme.txt");
  ASSERT_FALSE(readme.empty());
  for (const char* key : {"mode", "map", "timelimit", "fraglimit", "kick", "start_health", "start_armor",
                          "start_rockets", "start_slugs", "start_cells"})
    EXPECT_NE(readme.find(std::string("    ") + key + " "), std::string::npos) << key;
  for (const char* map : {"zkmap1", "zkmap2", "zkmap3", "classic", "arena.map"})
    EXPECT_NE(readme.find(map), std::string::npos) << map;
}
