#include "core/Stopwatch.h"

#include "core/Clock.h"

Stopwatch::Stopwatch(std::int64_t offsetMs) : depth_(1), accumulated_(0) {
    std::int64_t now = Clock::nowUs();
    start_ = effectiveStart_ = now - offsetMs * 1000;
}

void Stopwatch::reset() { resetUs(0); }

void Stopwatch::resetMs(std::int64_t offsetMs) { resetUs(offsetMs * 1000); }

void Stopwatch::resetUs(std::int64_t offsetUs) {
    std::int64_t now = Clock::nowUs();
    start_ = effectiveStart_ = now - offsetUs;
    // A stopped watch reads its accumulated time: it must read the offset too,
    // and carry on from it when started again.
    accumulated_ = running() ? 0 : offsetUs;
}

void Stopwatch::stop() {
    if (depth_-- == 1)
        accumulated_ += Clock::nowUs() - start_;
}

void Stopwatch::start() {
    if (++depth_ == 1) {
        start_ = Clock::nowUs();
        effectiveStart_ = start_ - accumulated_;
    }
}

std::int64_t Stopwatch::elapsedUs() const { return running() ? Clock::nowUs() - effectiveStart_ : accumulated_; }

void Stopwatch::lap() { lap_ = elapsedUs(); }
