// The tick clock: the system timer's 18.2065 ticks per second, counted from a monotonic
// source that tests may replace.
#include "net/clock.h"

#include <time.h>

#include <utility>

namespace norvane {

namespace {

// The timer rate as a fraction, so that tick counts come out of whole-number arithmetic.
constexpr uint64_t kTicksNumerator = 182065;
constexpr uint64_t kTicksDenominator = 10000000;  // milliseconds × 10^4

struct ClockState {
    std::function<uint64_t()> testSource;
};

ClockState& Clock() {
    static ClockState state;
    return state;
}

uint64_t Milliseconds() {
    ClockState& clock = Clock();
    if (clock.testSource) return clock.testSource();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace

uint32_t ClockTicks() {
    return static_cast<uint32_t>(Milliseconds() * kTicksNumerator / kTicksDenominator);
}

uint32_t DeadlineAfter(uint32_t milliseconds) {
    uint64_t ticks = (static_cast<uint64_t>(milliseconds) * kTicksNumerator + kTicksDenominator / 2) /
                     kTicksDenominator;
    return ClockTicks() + static_cast<uint32_t>(ticks);
}

int32_t TicksLeft(uint32_t deadline) { return static_cast<int32_t>(deadline - ClockTicks()); }

bool Expired(uint32_t deadline) { return TicksLeft(deadline) <= 0; }

void SetClockSourceForTest(std::function<uint64_t()> milliseconds) {
    Clock().testSource = std::move(milliseconds);
}

}  // namespace norvane
