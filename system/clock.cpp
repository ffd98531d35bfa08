/*
 * Hands out the local time of day from a replaceable source held in a function-local static, which
 * starts empty and leaves the system clock in charge until a source is set.
 */
#include "system/clock.h"

#include <ctime>

#include <utility>

namespace platform {
namespace {

TimeOfDay SystemTimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  TimeOfDay time;
  time.hour = static_cast<std::uint8_t>(local.tm_hour);
  time.minute = static_cast<std::uint8_t>(local.tm_min);
  // A leap second reads as 60; the generator's layout expects 0..59.
  time.second = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  // A hundredth is 10,000,000 ns: 987,654,321 ns give 98, cut off and not rounded, so 99 is the
  // highest.
  time.hundredths = static_cast<std::uint8_t>(now.tv_nsec / 10000000);
  return time;
}

ClockSource& CurrentSource() {
  static ClockSource source;
  return source;
}

}  // namespace

TimeOfDay LocalTimeOfDay() {
  const ClockSource& source = CurrentSource();
  return source ? source() : SystemTimeOfDay();
}

void SetClockSource(ClockSource source) { CurrentSource() = std::move(source); }

}  // namespace platform
