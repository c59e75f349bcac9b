#pragma once
// Stopwatch: pausable, nestable elapsed time in microseconds on the program
// clock. stop() and start() nest: it runs while the depth is 1 or more.

#include <cstdint>

class Stopwatch {
public:
    // Running, reading offsetMs at once.
    explicit Stopwatch(std::int64_t offsetMs = 0);

    // Restart the count at 0 (or at the offset); running or stopped stays so.
    void reset();
    void resetUs(std::int64_t offsetUs);
    void resetMs(std::int64_t offsetMs);

    void stop();
    void start();
    bool running() const { return depth_ >= 1; }

    std::int64_t elapsedUs() const;
    std::int64_t elapsedMs() const { return elapsedUs() / 1000; }

    // Caches the elapsed time for lapUs/lapMs.
    void lap();
    std::int64_t lapUs() const { return lap_; }
    std::int64_t lapMs() const { return lap_ / 1000; }

private:
    std::int32_t depth_;
    std::int64_t accumulated_;     // elapsed time folded in at the last stop
    std::int64_t start_;           // program-clock time of the last (re)start
    std::int64_t effectiveStart_;  // running elapsed time is measured from here
    std::int64_t lap_ = 0;
};
