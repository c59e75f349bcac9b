#pragma once
// LoopingThread: one worker thread that calls a function over and over, pausing
// for the period (microseconds, measured on the steady clock) after each call.
// The pause ends early when the period changes, on wake(), or on stop(). The
// function must not let exceptions escape.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class LoopingThread {
public:
    // Starts the thread; the first call comes at once. Throws
    // std::bad_function_call for an empty function.
    LoopingThread(std::function<void()> function, int periodUs);
    // Stops and joins.
    ~LoopingThread();

    LoopingThread(const LoopingThread&) = delete;
    LoopingThread& operator=(const LoopingThread&) = delete;

    // Stores the new period and ends the current pause; the next pause uses it.
    void setPeriod(int periodUs);
    // Ends the current pause (or skips the next one when the function is running).
    void wake();
    // Lets a call in progress finish, then ends the thread and joins it; no
    // further call is made. Idempotent. From the looping thread itself it only
    // ends the loop (the owner's stop or destructor joins).
    void stop();

private:
    void run();

    std::function<void()> function_;
    std::atomic<int> period_;
    std::atomic<bool> running_;
    std::atomic<std::uint32_t> generation_;
    std::mutex mutex_;
    std::condition_variable wakeup_;
    std::mutex joinMutex_;  // serialises joins of concurrent stop() calls
    std::thread thread_;    // started last, when every other member holds its value
};
