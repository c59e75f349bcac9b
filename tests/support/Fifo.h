#pragma once
// A FIFO for tests of code that must refuse one without blocking. Should the
// code under test block on it anyway, a watcher opens and closes the other
// end again and again after a deadline, so that the blocked open (and any
// read or write after it) returns and the test fails instead of hanging.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace zk::test {

class Fifo {
 public:
  explicit Fifo(std::string path, std::chrono::milliseconds deadline = std::chrono::seconds(10))
      : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_);
    // A writer released by the watcher must not die of SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    watcher_ = std::thread([this, deadline] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (cv_.wait_for(lock, deadline, [this] { return stop_; })) return;
      while (!stop_) {
        fired_ = true;
        // O_RDWR never blocks on a FIFO and stands for both ends.
        const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop_; });
      }
    });
  }
  ~Fifo() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    watcher_.join();
    ::unlink(path_.c_str());
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  const std::string& path() const { return path_; }
  // True once the deadline passed with the FIFO still in use by the test.
  bool blocked() const { return fired_; }

 private:
  std::string path_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::atomic<bool> fired_{false};
  std::thread watcher_;
};

}  // namespace zk::test
