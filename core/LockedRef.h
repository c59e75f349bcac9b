#pragma once
// LockedRef<T>: a pointer to a value together with the lock of the mutex that
// guards it. The value is reached only through the handle; destroying the
// handle unlocks. Moved, never copied.

#include <mutex>
#include <utility>

template <class T>
class LockedRef {
public:
    // Adopts a mutex that the caller has locked already (when owns is true).
    LockedRef(T* target, std::mutex* mutex, bool owns) noexcept : target_(target), mutex_(mutex), owns_(owns) {}

    // Locks the mutex (blocking) and holds it.
    LockedRef(T& target, std::mutex& mutex) : target_(&target), mutex_(&mutex), owns_(false) {
        mutex.lock();
        owns_ = true;
    }

    LockedRef(const LockedRef&) = delete;
    LockedRef& operator=(const LockedRef&) = delete;

    LockedRef(LockedRef&& other) noexcept
        : target_(std::exchange(other.target_, nullptr)),
          mutex_(std::exchange(other.mutex_, nullptr)),
          owns_(std::exchange(other.owns_, false)) {}

    LockedRef& operator=(LockedRef&& other) noexcept {
        if (this != &other) {
            release();
            target_ = std::exchange(other.target_, nullptr);
            mutex_ = std::exchange(other.mutex_, nullptr);
            owns_ = std::exchange(other.owns_, false);
        }
        return *this;
    }

    ~LockedRef() { release(); }

    T& operator*() const noexcept { return *target_; }
    T* operator->() const noexcept { return target_; }
    T* get() const noexcept { return target_; }
    bool owns_lock() const noexcept { return owns_; }

private:
    void release() noexcept {
        if (owns_ && mutex_)
            mutex_->unlock();
        owns_ = false;
    }

    T* target_;
    std::mutex* mutex_;
    bool owns_;
};
