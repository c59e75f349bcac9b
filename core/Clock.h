#pragma once
// The program clock: time since the clock was first read, never running
// backwards, the same for every thread. Milliseconds and microseconds come from
// one shared nanosecond reading, so no reading in either unit is below an
// earlier one in either unit.

#include <atomic>
#include <cstdint>

class Clock {
public:
    Clock() = delete;

    static std::int64_t nowMs();
    static std::int64_t nowUs();

    // Raises last to elapsed unless it is larger already, and returns the
    // result; safe under concurrent callers. (The clock's own update step,
    // exposed so that a wall clock stepping back can be shown in isolation.)
    static std::int64_t raise(std::atomic<std::int64_t>& last, std::int64_t elapsed);
};
