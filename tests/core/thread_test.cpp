#include "core/Guarded.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Guarded, ValueInitialisedAndReachedThroughHandle) {
    struct Record {
        int a;
        float b;
    };
    Guarded<Record> g;
    {
        auto r = g.lock();
        EXPECT_EQ(r->a, 0);
        EXPECT_EQ(r->b, 0.0f);
        r->a = 5;
    }
    const Guarded<Record>& cg = g;
    EXPECT_EQ(cg.lock()->a, 5);
    Guarded<std::string> s(std::in_place, 3, 'x');
    EXPECT_EQ(*s.lock(), "xxx");
}

TEST(Guarded, HandleHoldsMutexUntilDestroyed) {
    Guarded<int> g(0);
    std::atomic<bool> acquired{false};
    auto r = g.lock();
    std::thread other([&] {
        auto r2 = g.lock();
        acquired = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired.load());
    {
        LockedRef<int> moved = std::move(r);  // moving keeps the lock held
        EXPECT_FALSE(r.owns_lock());
        EXPECT_TRUE(moved.owns_lock());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(acquired.load());
    }
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST(Guarded, WritersNeverInterleaveInsideOneHandle) {
    // Each writer sets the value, yields, and checks it is still its own.
    Guarded<int> g(0);
    std::atomic<int> clashes{0};
    auto writer = [&](int id) {
        for (int i = 0; i < 2000; ++i) {
            auto r = g.lock();
            *r = id;
            std::this_thread::yield();
            if (*r != id)
                ++clashes;
            *r = id;
        }
    };
    std::thread a(writer, 1), b(writer, 2);
    a.join();
    b.join();
    EXPECT_EQ(clashes.load(), 0);
}

TEST(LockedRef, AdoptsHeldLockAndMoveAssignReleasesOwn) {
    std::mutex m1, m2;
    int x = 1, y = 2;
    m1.lock();
    LockedRef<int> a(&x, &m1, true);
    LockedRef<int> b(y, m2);
    EXPECT_EQ(*a, 1);
    a = std::move(b);  // releases m1, takes over m2
    EXPECT_EQ(*a, 2);
    // Probed from another thread: try_lock on a mutex this thread holds is undefined.
    auto lockable = [](std::mutex& m) {
        bool ok = false;
        std::thread([&] {
            ok = m.try_lock();
            if (ok)
                m.unlock();
        }).join();
        return ok;
    };
    EXPECT_TRUE(lockable(m1));
    EXPECT_FALSE(lockable(m2));
    LockedRef<int> notOwning(&x, &m1, false);  // does not unlock what it does not own
}

}  // namespace

#include "core/LoopingThread.h"

#include <algorithm>
#include <climits>

namespace {

using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Waits up to limit for pred; true when it held. The limit only guards
// against a hang: it is generous so that a loaded machine does not fail a test.
template <class Pred>
bool waitFor(Pred pred, Ms limit = Ms(10000)) {
    auto end = SteadyClock::now() + limit;
    while (!pred()) {
        if (SteadyClock::now() > end)
            return false;
        std::this_thread::sleep_for(Ms(1));
    }
    return true;
}

TEST(LoopingThread, CallsAboutOncePerPeriod) {
    std::mutex m;
    std::vector<SteadyClock::time_point> stamps;
    LoopingThread t(
        [&] {
            std::lock_guard<std::mutex> lock(m);
            stamps.push_back(SteadyClock::now());
        },
        100000);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(m);
        return stamps.size() >= 4;
    }));
    t.stop();
    // A pause never ends early. A slow machine may stretch any pause, so only
    // the shortest one is held to an upper bound: a period taken in the wrong
    // unit still shows.
    auto shortest = stamps[1] - stamps[0];
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        EXPECT_GE(stamps[i] - stamps[i - 1], Ms(100));
        shortest = std::min(shortest, stamps[i] - stamps[i - 1]);
    }
    EXPECT_LT(shortest, Ms(500));
}

TEST(LoopingThread, FirstCallComesWithoutWaitingOutThePeriod) {
    std::atomic<int> calls{0};
    LoopingThread t([&] { ++calls; }, 60 * 1000 * 1000);
    EXPECT_TRUE(waitFor([&] { return calls.load() == 1; }));
}

TEST(LoopingThread, SetPeriodEndsLongPauseAndNextPauseUsesIt) {
    std::atomic<int> calls{0};
    LoopingThread t([&] { ++calls; }, 60 * 1000 * 1000);
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
    // Ten calls well inside the old minute-long pause: it ended, and the
    // pauses after it are the new, short ones.
    t.setPeriod(1000);
    EXPECT_TRUE(waitFor([&] { return calls.load() >= 10; }));
}

TEST(LoopingThread, WakeEndsPauseWithoutChangingPeriod) {
    std::atomic<int> calls{0};
    LoopingThread t([&] { ++calls; }, 60 * 1000 * 1000);
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
    t.wake();
    ASSERT_TRUE(waitFor([&] { return calls.load() == 2; }));
    std::this_thread::sleep_for(Ms(100));
    EXPECT_EQ(calls.load(), 2);
}

TEST(LoopingThread, LargestPeriodDoesNotOverflowIntoBusyLoop) {
    std::atomic<int> calls{0};
    LoopingThread t([&] { ++calls; }, INT_MAX);
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
    std::this_thread::sleep_for(Ms(100));
    EXPECT_EQ(calls.load(), 1);
}

TEST(LoopingThread, EmptyFunctionIsRefusedAtConstruction) {
    EXPECT_THROW(LoopingThread(std::function<void()>(), 1000), std::bad_function_call);
}

TEST(LoopingThread, ZeroPeriodCallsBackToBack) {
    std::atomic<int> calls{0};
    LoopingThread t([&] { ++calls; }, 0);
    EXPECT_TRUE(waitFor([&] { return calls.load() >= 1000; }));
}

TEST(LoopingThread, DestroyDuringPauseReturnsPromptly) {
    std::atomic<int> calls{0};
    auto t = std::make_unique<LoopingThread>([&] { ++calls; }, 60 * 1000 * 1000);
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
    auto begin = SteadyClock::now();
    t.reset();
    EXPECT_LT(SteadyClock::now() - begin, Ms(10000));  // far below the minute-long pause
    EXPECT_EQ(calls.load(), 1);
}

TEST(LoopingThread, DestroyDuringCallWaitsForItAndCallsNoMore) {
    std::atomic<int> started{0}, finished{0};
    auto t = std::make_unique<LoopingThread>(
        [&] {
            ++started;
            std::this_thread::sleep_for(Ms(150));
            ++finished;
        },
        0);
    ASSERT_TRUE(waitFor([&] { return started.load() == 1; }));
    t.reset();
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(started.load(), 1);
}

TEST(LoopingThread, StopIsIdempotentAndWorksFromOwnThreadAndConcurrently) {
    std::atomic<int> calls{0};
    LoopingThread* self = nullptr;
    std::atomic<bool> ready{false};
    LoopingThread t(
        [&] {
            while (!ready.load())
                std::this_thread::yield();
            if (++calls == 3)
                self->stop();  // ends the loop; the owner joins
        },
        0);
    self = &t;
    ready = true;
    ASSERT_TRUE(waitFor([&] { return calls.load() >= 3; }));
    std::this_thread::sleep_for(Ms(50));
    EXPECT_EQ(calls.load(), 3);
    std::thread other([&] { t.stop(); });
    t.stop();
    other.join();
    t.stop();
    t.setPeriod(10);  // harmless after stop
    t.wake();
}

}  // namespace
