/*
 * Checks that Clock readings never go back, and that Clock::raise keeps a shared atomic at the
 * largest value offered, even across threads. The Stopwatch tests cover its start offset, stops
 * and starts that nest by depth, resets that keep the running state, and lap readings. Every
 * timing bound comes from Clock readings taken around the calls rather than from fixed slack.
 */
#include "core/Clock.h"
#include "core/Stopwatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(Clock, ReadingsNeverDecreaseAcrossUnits) {
    std::int64_t lastUs = Clock::nowUs();
    for (int i = 0; i < 20000; ++i) {
        std::int64_t us = Clock::nowUs();
        EXPECT_GE(us, lastUs);
        // A millisecond reading taken after a microsecond reading is at least that reading divided
        // by 1000.
        EXPECT_GE(Clock::nowMs(), us / 1000);
        lastUs = us;
    }
    EXPECT_GE(Clock::nowMs(), 0);
}

TEST(Clock, WallClockSteppingBackFreezes) {
    std::atomic<std::int64_t> last{0};
    // raise stores and returns the larger of the cell and the offered value. A wall clock that
    // steps back therefore reads as frozen until it passes the old value.
    EXPECT_EQ(Clock::raise(last, 5000), 5000);
    EXPECT_EQ(Clock::raise(last, 3000), 5000);  // stepped back: stays
    EXPECT_EQ(Clock::raise(last, 4999), 5000);
    EXPECT_EQ(Clock::raise(last, 9000), 9000);  // stepped forwards: passed on
    EXPECT_EQ(last.load(), 9000);
}

TEST(Clock, SharedCellNeverDecreasesUnderConcurrentReaders) {
    std::atomic<std::int64_t> last{0};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::int64_t seen = 0;
            for (int i = 0; i < 20000; ++i) {
                // Each thread offers values that sometimes go back.
                std::int64_t got = Clock::raise(last, i * 4 + t - (i % 7) * 10);
                // Each returned value must be at least the thread's previous result and at least
                // the value it offered.
                if (got < seen || got < i * 4 + t - (i % 7) * 10)
                    ++bad;
                seen = got;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    std::int64_t largest = 0;
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 20000; ++i)
            largest = std::max<std::int64_t>(largest, i * 4 + t - (i % 7) * 10);
    // The largest offer comes at i = 19999 and t = 3, where i % 7 is 0, giving 79999; the cell
    // must end on that value.
    EXPECT_EQ(last.load(), largest);
}

// The stopwatch reads the program clock, so a reading is bracketed exactly by
// the clock readings taken around the calls: no bound depends on how fast the
// machine is.
std::int64_t sinceUs(std::int64_t t0) { return Clock::nowUs() - t0; }

TEST(Stopwatch, OffsetAtConstruction) {
    std::int64_t t0 = Clock::nowUs();
    // The constructor argument is a starting offset in milliseconds, so the first reading is at
    // least 250000 microseconds.
    Stopwatch w(250);
    std::int64_t e = w.elapsedUs();
    EXPECT_TRUE(w.running());
    EXPECT_GE(e, 250000);
    EXPECT_LE(e, 250000 + sinceUs(t0));
    t0 = Clock::nowUs();
    Stopwatch fresh;
    e = fresh.elapsedUs();
    EXPECT_GE(e, 0);
    EXPECT_LE(e, sinceUs(t0));
}

TEST(Stopwatch, NestedStopsAndStarts) {
    Stopwatch w;
    sleepMs(20);
    w.stop();
    const std::int64_t atStop = w.elapsedUs();
    EXPECT_GE(atStop, 20000);
    // The second stop deepens the nesting. One start then only brings the watch back to depth 0,
    // where it stays stopped, and the stopped time is not counted.
    w.stop();
    sleepMs(200);
    w.start();  // depth 0: still stopped
    EXPECT_FALSE(w.running());
    EXPECT_EQ(w.elapsedUs(), atStop);
    const std::int64_t t0 = Clock::nowUs();
    w.start();  // resumes; the stopped time is not counted
    const std::int64_t e = w.elapsedUs();
    EXPECT_TRUE(w.running());
    EXPECT_GE(e, atStop);
    EXPECT_LE(e, atStop + sinceUs(t0));
}

TEST(Stopwatch, StopAtDepthZeroNeedsTwoStarts) {
    Stopwatch w;
    w.stop();
    std::int64_t atStop = w.elapsedUs();
    w.stop();  // depth -1, folds nothing
    EXPECT_EQ(w.elapsedUs(), atStop);
    w.start();
    EXPECT_FALSE(w.running());
    EXPECT_EQ(w.elapsedUs(), atStop);
    w.start();
    EXPECT_TRUE(w.running());
}

TEST(Stopwatch, ResetKeepsRunningStateAndReadsOffset) {
    Stopwatch w;
    sleepMs(20);
    w.stop();
    w.reset();
    EXPECT_FALSE(w.running());
    // reset zeroes the reading but leaves a stopped watch stopped.
    EXPECT_EQ(w.elapsedUs(), 0);

    // A stopped watch reset to an offset reads it at once and carries on from it.
    w.resetMs(300);
    EXPECT_EQ(w.elapsedMs(), 300);
    sleepMs(20);
    EXPECT_EQ(w.elapsedMs(), 300);
    std::int64_t t0 = Clock::nowUs();
    w.start();
    std::int64_t e = w.elapsedUs();
    EXPECT_GE(e, 300000);
    EXPECT_LE(e, 300000 + sinceUs(t0));

    t0 = Clock::nowUs();
    // resetUs on a running watch starts the count from a negative offset.
    w.resetUs(-500000);  // running: elapsed starts below zero
    e = w.elapsedUs();
    EXPECT_GE(e, -500000);
    EXPECT_LE(e, -500000 + sinceUs(t0));

    t0 = Clock::nowUs();
    w.resetMs(1000);
    w.stop();
    e = w.elapsedUs();
    EXPECT_GE(e, 1000000);
    EXPECT_LE(e, 1000000 + sinceUs(t0));
}

TEST(Stopwatch, LapThenResetGivesFrameTime) {
    const std::int64_t t0 = Clock::nowUs();
    Stopwatch w;
    sleepMs(150);
    w.lap();
    const std::int64_t frame = sinceUs(t0);
    const std::int64_t t1 = Clock::nowUs();
    // resetMs clears the elapsed count but not the lap taken before it. The lap holds at least the
    // 150 ms slept and at most the time measured around it, and lapMs is lapUs truncated to
    // milliseconds.
    w.resetMs(0);
    EXPECT_GE(w.lapMs(), 150);
    EXPECT_LE(w.lapUs(), frame);
    EXPECT_EQ(w.lapUs() / 1000, w.lapMs());
    const std::int64_t e = w.elapsedUs();
    EXPECT_GE(e, 0);
    EXPECT_LE(e, sinceUs(t1));
}

}  // namespace
