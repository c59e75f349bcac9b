#include "core/LoopingThread.h"

#include <chrono>

namespace {

// The looping thread whose body runs on this thread, if any.
thread_local const LoopingThread* current = nullptr;

// An empty function would throw on the looping thread and end the process;
// the constructor's caller gets the error instead.
std::function<void()> checked(std::function<void()> function) {
    if (!function)
        throw std::bad_function_call();
    return function;
}
}  // namespace

LoopingThread::LoopingThread(std::function<void()> function, int periodUs)
    : function_(checked(std::move(function))), period_(periodUs), running_(true), generation_(0),
      thread_(&LoopingThread::run, this) {}

LoopingThread::~LoopingThread() { stop(); }

void LoopingThread::setPeriod(int periodUs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        period_.store(periodUs);
        generation_.fetch_add(1);
    }
    wakeup_.notify_one();
}

void LoopingThread::wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation_.fetch_add(1);
    }
    wakeup_.notify_one();
}

void LoopingThread::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_.store(false);
    }
    wakeup_.notify_one();
    if (current == this)
        return;  // a thread cannot join itself
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (thread_.joinable())
        thread_.join();
}

void LoopingThread::run() {
    current = this;
    std::uint32_t seen = generation_.load();
    while (running_.load()) {
        function_();
        std::unique_lock<std::mutex> lock(mutex_);
        // 64-bit microseconds: a long period cannot overflow the deadline.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<std::int64_t>(period_.load()));
        wakeup_.wait_until(lock, deadline, [&] { return !running_.load() || generation_.load() != seen; });
        seen = generation_.load();
    }
}
