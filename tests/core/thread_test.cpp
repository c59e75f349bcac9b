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
