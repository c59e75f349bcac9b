// The program zk as a process in the test's X display.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ClientFixture.h"
#include "tests/server/ServerProcess.h"
#include "world/WorldFile.h"

namespace zk {
namespace {

std::string clientBinary() { return std::string(ZK_BINARY_DIR) + "/app/main/zk"; }

// zk started in the current directory with its output in zk.log.
class ClientProcess {
 public:
  ClientProcess(std::vector<std::string> args, const std::string& connectedScript = "") {
    // argv[0] titles the window: a name of its own, so that tests running side
    // by side in one display never find each other's window.
    static int started = 0;
    title_ = "zk-test-" + std::to_string(getpid()) + "-" + std::to_string(++started);
    pid_ = fork();
    if (pid_ == 0) {
      FILE* log = std::freopen("zk.log", "w", stdout);
      if (log) dup2(fileno(stdout), 2);
      // Mesa and GLUT keep allocations until exit.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      if (connectedScript.empty())
        unsetenv("ZK_CLIENT_CONNECTED_SCRIPT");
      else
        setenv("ZK_CLIENT_CONNECTED_SCRIPT", connectedScript.c_str(), 1);
      std::string bin = clientBinary();
      std::vector<char*> argv{title_.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
  }
  ~ClientProcess() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& title() const { return title_; }
  // The exit status once the process has ended within timeoutMs.
  std::optional<int> waitExit(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!status_ && std::chrono::steady_clock::now() < end) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_)
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }

 private:
  std::string title_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
  }
  return out;
}

class ClientProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(clientBinary())) GTEST_SKIP() << "zk not built";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  }
  apptest::WorkDir dir;
};

TEST_F(ClientProcessTest, AutoexecQuitExitsZero) {
  std::ofstream("autoexec.cfg") << "set ui_autocfg 0\nquit\n";
  ClientProcess zk({});
  EXPECT_EQ(zk.waitExit(20000), 0) << apptest::readFile("zk.log");
  EXPECT_FALSE(std::filesystem::exists("zkconfig.cfg"));
}

TEST_F(ClientProcessTest, FirstStartWritesNothingToStderr) {
  // The shipped configuration, then quit once the sound device has been
  // searched (this machine may have no sound card) and the greeting printed.
  std::ofstream(std::string("autoexec.cfg"))
      << apptest::readFile(std::string(ZK_RUN_DIR) + "/autoexec.cfg") << "set ui_autocfg 0\nquit\n";
  std::ofstream("zkconfig.cfg");
  ClientProcess zk({});
  EXPECT_EQ(zk.waitExit(20000), 0);
  EXPECT_EQ(apptest::readFile("zk.log"), "");
}

TEST_F(ClientProcessTest, WindowOfTheGivenSize) {
  if (run("command -v xwininfo").empty()) GTEST_SKIP() << "xwininfo missing";
  ClientProcess zk({"800", "600"});
  std::string found;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (found.empty() && std::chrono::steady_clock::now() < end) {
    const std::string info = run("xwininfo -name '" + zk.title() + "' 2>/dev/null");
    if (info.find("Width: 800") != std::string::npos && info.find("Height: 600") != std::string::npos)
      found = info;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(found.empty()) << apptest::readFile("zk.log");
  EXPECT_FALSE(zk.waitExit(0).has_value());  // still running; killed at the end
}

TEST_F(ClientProcessTest, ConnectedScriptRunsOnZkserver) {
  servertest::ServerProcess zkserver({"--port", "0"});
  ASSERT_NE(zkserver.port(), 0);
  std::ofstream("autoexec.cfg") << "set name Scripted\nconnect 127.0.0.1:" << zkserver.port() << "\n";
  ClientProcess zk({}, "writemap out.map; writecfg out.cfg; quit");
  ASSERT_EQ(zk.waitExit(30000), 0) << apptest::readFile("zk.log");
  const auto world = loadWorld("out.map");
  ASSERT_TRUE(world.world.has_value()) << world.error;
  EXPECT_EQ(world.world->surfs.size(), loadWorld("map/arena.map").world->surfs.size());
  const std::string cfg = apptest::readFile("out.cfg");
  EXPECT_EQ(cfg.rfind("unbindall\n", 0), 0u);
  EXPECT_NE(cfg.find("set name \"Scripted\"\n"), std::string::npos);
  EXPECT_TRUE(zkserver.waitFor("Scripted", 5000).has_value());
}

}  // namespace
}  // namespace zk
