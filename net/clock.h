// The tick clock of timed waits: 18.2065 ticks per second over a monotonic source.
#pragma once

#include <cstdint>
#include <functional>

namespace norvane {

inline constexpr double kTicksPerSecond = 18.2065;

uint32_t ClockTicks();
uint32_t DeadlineAfter(uint32_t milliseconds);
int32_t TicksLeft(uint32_t deadline);
bool Expired(uint32_t deadline);

// Tests replace the monotonic source (milliseconds since an arbitrary start);
// an empty function restores the real clock.
void SetClockSourceForTest(std::function<uint64_t()> milliseconds);

}  // namespace norvane
