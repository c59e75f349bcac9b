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
        EXPECT_GE(Clock::nowMs(), us / 1000);
        lastUs = us;
    }
    EXPECT_GE(Clock::nowMs(), 0);
}

TEST(Clock, WallClockSteppingBackFreezes) {
    std::atomic<std::int64_t> last{0};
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
    EXPECT_EQ(last.load(), largest);
}

TEST(Stopwatch, OffsetAtConstruction) {
    Stopwatch w(250);
    EXPECT_TRUE(w.running());
    EXPECT_GE(w.elapsedMs(), 250);
    EXPECT_LT(w.elapsedMs(), 350);
    Stopwatch fresh;
    EXPECT_LT(fresh.elapsedMs(), 100);
}

TEST(Stopwatch, NestedStopsAndStarts) {
    Stopwatch w;
    sleepMs(20);
    w.stop();
    std::int64_t atStop = w.elapsedUs();
    w.stop();
    sleepMs(200);
    w.start();  // depth 0: still stopped
    EXPECT_FALSE(w.running());
    EXPECT_EQ(w.elapsedUs(), atStop);
    w.start();  // resumes; the stopped time is not counted
    EXPECT_TRUE(w.running());
    EXPECT_GE(w.elapsedUs(), atStop);
    EXPECT_LT(w.elapsedUs(), atStop + 150000);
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
    EXPECT_EQ(w.elapsedUs(), 0);

    // A stopped watch reset to an offset reads it at once and carries on from it.
    w.resetMs(300);
    EXPECT_EQ(w.elapsedMs(), 300);
    sleepMs(20);
    EXPECT_EQ(w.elapsedMs(), 300);
    w.start();
    EXPECT_GE(w.elapsedMs(), 300);
    EXPECT_LT(w.elapsedMs(), 400);

    w.resetUs(-500000);  // running: elapsed starts below zero
    EXPECT_LT(w.elapsedUs(), 0);
    w.resetMs(1000);
    w.stop();
    EXPECT_GE(w.elapsedMs(), 1000);
    EXPECT_LT(w.elapsedMs(), 1100);
}

TEST(Stopwatch, LapThenResetGivesFrameTime) {
    Stopwatch w;
    sleepMs(150);
    w.lap();
    w.resetMs(0);
    EXPECT_GE(w.lapMs(), 150);
    EXPECT_LT(w.lapMs(), 400);
    EXPECT_EQ(w.lapUs() / 1000, w.lapMs());
    EXPECT_LT(w.elapsedMs(), 100);
}

}  // namespace
