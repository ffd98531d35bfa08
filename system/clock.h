#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// The local wall-clock time of day, as the system's clock hands it out.
struct TimeOfDay {
  std::uint8_t hour = 0;        // 0..23
  std::uint8_t minute = 0;      // 0..59
  std::uint8_t second = 0;      // 0..59
  std::uint8_t hundredths = 0;  // 0..99
};

using ClockSource = std::function<TimeOfDay()>;

// Reads the local time of day from the current clock source.
TimeOfDay LocalTimeOfDay();

// Replaces the clock source (tests set a fixed time); an empty source restores the real clock.
void SetClockSource(ClockSource source);

}  // namespace platform
