// The shipped autoexec.cfg and readme.txt: binds name real keys, the saved
// settings come after the defaults and before the resets of what only
// describes a moment, and the readme covers every vote the game offers. The
// saved settings' file and the play command's advice without a display.
#include "gfx/Keys.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Returns the non-blank lines with everything from the first // removed and trailing spaces and
// carriage returns trimmed, so CRLF files compare alike. A missing file gives an empty list.
std::vector<std::string> commandLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    // With no //, find gives npos and substr(0, npos) keeps the whole line.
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
  // Only lines after the first occurrence of this exact line are treated as following the saved
  // settings.
  const auto saved = std::find(lines.begin(), lines.end(), "exec zkconfig.cfg");
  ASSERT_NE(saved, lines.end());
  // After the saved settings: only resets of moments and the greeting.
  std::vector<std::string> after(saved + 1, lines.end());
  for (const char* reset : {"set ui_condown 0", "set ui_menudown 0", "set debugedit 0"})
    EXPECT_NE(std::find(after.begin(), after.end(), reset), after.end()) << reset;
  for (const std::string& l : after)
    EXPECT_TRUE(l.rfind("set ", 0) == 0 || l.rfind("echo ", 0) == 0) << l;
  int binds = 0;
  for (const std::string& l : lines) {
    std::istringstream words(l);
    std::string cmd, key;
    words >> cmd >> key;
    if (cmd == "bind") {
      ++binds;
      EXPECT_NE(keyCode(key), 0) << l;
    } else if (cmd == "keys") {
      // The first key has already been read. k.clear() before each extraction makes a failed read
      // leave k empty, which ends the loop.
      for (std::string k = key; !k.empty(); k.clear(), words >> k) EXPECT_NE(keyCode(k), 0) << l;
    }
  }
  EXPECT_GE(binds, 10);
  const std::string all = readAll(std::string(ZK_RUN_DIR) + "/autoexec.cfg");
  // " fire\n" with its space and newline matches only the bare fire command, not fire1 to fire3.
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

TEST(RunDirectory, ConfigFileIsCreatedEmptyOnlyWhereNoneExists) {
  namespace fs = std::filesystem;
  // The run directory's layout made one, so that the first start finds it.
  EXPECT_TRUE(fs::is_regular_file(std::string(ZK_RUN_DIR) + "/zkconfig.cfg"));

  // mkdtemp rewrites the XXXXXX in place, so tmpl then names the new directory.
  char tmpl[] = "/tmp/zk_config_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // Runs the CMake script in script mode (-P) with FILE set; paths are quoted in case they contain
  // spaces.
  const std::string create = std::string("'") + ZK_CMAKE_COMMAND + "' -DFILE=" + dir +
                             "/zkconfig.cfg -P '" + ZK_SOURCE_DIR + "/cmake/create_if_missing.cmake'";
  ASSERT_EQ(std::system(create.c_str()), 0);
  EXPECT_TRUE(fs::is_regular_file(dir + "/zkconfig.cfg"));
  EXPECT_EQ(readAll(dir + "/zkconfig.cfg"), "");
  // Settings saved since then stay as they are.
  std::ofstream(dir + "/zkconfig.cfg") << "set name \"Saved\"\n";
  // A second run must leave existing content unchanged.
  ASSERT_EQ(std::system(create.c_str()), 0);
  EXPECT_EQ(readAll(dir + "/zkconfig.cfg"), "set name \"Saved\"\n");
  fs::remove_all(dir);
}

TEST(PlayScript, WithoutADisplayItSuggestsTheWholeCommand) {
  struct Case {
    const char* args;
    const char* suggested;
  };
  // The last case expects the quoted argument with a space to come back escaped with a backslash.
  const Case cases[] = {
      {"", "xvfb-run -a scripts/play.sh\n"},
      {" --bots 5 --map zkmap2", "xvfb-run -a scripts/play.sh --bots 5 --map zkmap2\n"},
      {" --demo 'tut trix1'", "xvfb-run -a scripts/play.sh --demo tut\\ trix1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // env -u DISPLAY forces the script's no-display path, and 2>&1 captures advice it prints to
    // stderr.
    const std::string command = std::string("cd '") + ZK_SOURCE_DIR + "' && env -u DISPLAY scripts/play.sh" + c.args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    // Reads until fread returns 0 at end of output, before pclose waits for the process.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    // pclose returns a wait status; the script must exit normally with code 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    const std::string advice = std::string("On a machine without one: ") + c.suggested;
    EXPECT_NE(out.find(advice), std::string::npos) << out;
  }
}
