#pragma once
// zkserver as a child process: started on a free port, fed console lines on
// standard input, its output collected; stopped with "quit" (or killed) when
// the object goes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zk::servertest {

inline std::string serverBinary() { return std::string(ZK_BINARY_DIR) + "/server/game/zkserver"; }

class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args, bool waitForPort = true,
                         std::string binary = serverBinary()) {
    // A child that has gone must not take the test with it on a write.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    // Everything the child needs is made before the fork: other threads of
    // the test may hold the allocator's lock at that moment.
    std::vector<char*> argv;
    argv.push_back(binary.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(in[1]);
      close(out[0]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    reader_ = std::thread([this] { readLoop(); });
    if (waitForPort) {
      const auto line = waitFor("listening on port ", 10000);
      if (line) port_ = uint16_t(std::atoi(line->c_str() + line->find("port ") + 5));
    }
  }

  ~ServerProcess() {
    if (pid_ > 0 && running()) {
      send("quit");
      waitExit(5000);
    }
    if (pid_ > 0 && running()) {
      kill(pid_, SIGKILL);
      waitExit(5000);
    }
    if (stdin_ >= 0) close(stdin_);
    if (reader_.joinable()) reader_.join();
    if (stdout_ >= 0) close(stdout_);
  }

  uint16_t port() const { return port_; }
  // SIGTERM (for programs without a console).
  void terminate() {
    if (pid_ > 0 && running()) kill(pid_, SIGTERM);
  }
  // SIGKILL: gone without a word to anyone; returns once it has ended.
  void killHard() {
    if (pid_ > 0 && running()) kill(pid_, SIGKILL);
    waitExit(5000);
  }

  void send(const std::string& line) {
    const std::string l = line + "\n";
    [[maybe_unused]] ssize_t n = write(stdin_, l.data(), l.size());
  }

  // The first output line (from the start) containing `text`, waiting at most timeoutMs.
  std::optional<std::string> waitFor(const std::string& text, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& l : lines_)
          if (l.find(text) != std::string::npos) return l;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  bool running() {
    if (exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = status;
      return false;
    }
    return true;
  }

  // The exit status once the process has ended within timeoutMs, else none.
  std::optional<int> waitExit(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (running()) return std::nullopt;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  void readLoop() {
    std::string partial;
    char buf[4096];
    for (;;) {
      const ssize_t n = read(stdout_, buf, sizeof buf);
      if (n <= 0) break;
      partial.append(buf, size_t(n));
      size_t nl;
      while ((nl = partial.find('\n')) != std::string::npos) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(partial.substr(0, nl));
        partial.erase(0, nl + 1);
      }
    }
  }

  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  uint16_t port_ = 0;
  bool exited_ = false;
  int status_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace zk::servertest
