#pragma once
// Guarded<T>: a value with its own mutex, reachable only through lock().

#include <mutex>
#include <utility>

#include "core/LockedRef.h"

template <class T>
class Guarded {
public:
    // Value-initialises the value (a plain record starts zeroed).
    Guarded() : value_() {}
    template <class... Args>
    explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
    explicit Guarded(const T& value) : value_(value) {}
    explicit Guarded(T&& value) : value_(std::move(value)) {}

    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Blocks until the mutex is free; the handle holds it until destroyed.
    LockedRef<T> lock() { return LockedRef<T>(value_, mutex_); }
    LockedRef<const T> lock() const { return LockedRef<const T>(value_, mutex_); }

private:
    T value_;
    mutable std::mutex mutex_;
};
