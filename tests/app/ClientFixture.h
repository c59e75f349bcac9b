#pragma once
// The client application under test: a window object that opens nothing, a
// fresh working directory per test that links the game's assets from the
// build's run directory (sounds, fonts, textures, maps, demos; never
// autoexec.cfg), and helpers to read the console.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ClientApp.h"
#include "gfx/GlApp.h"
#include "tests/support/NoWindow.h"

namespace zk::apptest {

using NoWindow = test::NoWindow;

inline std::vector<std::string> lines(Console& c) {
  std::vector<std::string> out;
  for (size_t i = c.line_count(); i-- > 0;) out.push_back(c.get_line(static_cast<uint32_t>(i)));
  return out;
}

inline bool hasLine(Console& c, const std::string& line) {
  const auto l = lines(c);
  return std::find(l.begin(), l.end(), line) != l.end();
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the test in a new directory holding links to the run directory's
// entries; autoexec.cfg is written by the test when it wants one.
class WorkDir {
 public:
  explicit WorkDir(bool linkAssets = true) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/zk_client_XXXXXX";
    if (!mkdtemp(tmpl)) ADD_FAILURE() << "mkdtemp";
    dir_ = tmpl;
    old_ = fs::current_path();
    if (linkAssets) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(ZK_RUN_DIR, ec)) {
        const auto name = e.path().filename().string();
        if (name == "autoexec.cfg" || name == "zkconfig.cfg") continue;
        fs::create_symlink(e.path(), fs::path(dir_) / name, ec);
      }
    }
    fs::current_path(dir_);
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
  std::filesystem::path old_;
};

// Calls step until pred holds or timeoutMs passed.
inline bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& pred,
                      int timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    step();
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

// The frame's steps that need no GL context.
inline void headlessFrame(ClientApp& app) {
  app.process_events();
  app.process_source_events();
  app.poll_connect();
}

}  // namespace zk::apptest
