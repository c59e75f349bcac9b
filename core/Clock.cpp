#include "core/Clock.h"

#include <chrono>

namespace {

// Largest reading handed out so far, in nanoseconds since start.
std::atomic<std::int64_t> last{0};

std::int64_t readNs() {
    using namespace std::chrono;
    // Captured once, on the first reading from any thread.
    static const system_clock::time_point start = system_clock::now();
    std::int64_t elapsed = duration_cast<nanoseconds>(system_clock::now() - start).count();
    return Clock::raise(last, elapsed);
}

}  // namespace

std::int64_t Clock::raise(std::atomic<std::int64_t>& cell, std::int64_t elapsed) {
    std::int64_t seen = cell.load(std::memory_order_relaxed);
    while (elapsed > seen) {
        if (cell.compare_exchange_weak(seen, elapsed, std::memory_order_relaxed))
            return elapsed;
    }
    return seen;
}

std::int64_t Clock::nowMs() { return readNs() / 1000000; }

std::int64_t Clock::nowUs() { return readNs() / 1000; }
