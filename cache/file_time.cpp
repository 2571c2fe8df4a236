#include "cache/file_time.h"

#include <cstdint>
#include <ctime>

namespace snaphook {
namespace {

constexpr int64_t kMillisecondsPerDay = 86400000;
constexpr int64_t kTicksPerMillisecond = 10000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

constexpr int64_t kDateTimeEpochDays = DaysFromCivil(1899, 12, 30);

}  // namespace

TDateTime FileTimeToDateTime(inetcache::FILETIME time) noexcept {
  const uint64_t ticks = inetcache::TicksOf(time);
  // The platform refuses file times with the top bit set.
  if (ticks > static_cast<uint64_t>(INT64_MAX)) return 0;
  const int64_t unix_ticks = static_cast<int64_t>(ticks) - static_cast<int64_t>(inetcache::kUnixEpochTicks);
  const int64_t ticks_per_second = static_cast<int64_t>(inetcache::kTicksPerSecond);
  int64_t seconds = unix_ticks / ticks_per_second;
  int64_t sub_second_ticks = unix_ticks % ticks_per_second;
  if (sub_second_ticks < 0) {
    seconds -= 1;
    sub_second_ticks += ticks_per_second;
  }

  const std::time_t unix_seconds = static_cast<std::time_t>(seconds);
  std::tm local{};
  tzset();  // TZ may have changed since the last conversion
  if (localtime_r(&unix_seconds, &local) == nullptr) return 0;
  const int64_t year = int64_t{local.tm_year} + 1900;
  // Local file times before 1601 do not exist; date-time values stop at 9999.
  if (year < 1601 || year > 9999 || local.tm_sec > 59) return 0;

  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(local.tm_mon + 1),
                                     static_cast<unsigned>(local.tm_mday)) - kDateTimeEpochDays;
  const int64_t milliseconds = ((int64_t{local.tm_hour} * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 +
                               sub_second_ticks / kTicksPerMillisecond;
  const double fraction = static_cast<double>(milliseconds) / static_cast<double>(kMillisecondsPerDay);
  // Before 1899-12-30 the time of day counts away from zero, as the
  // date-time type defines it.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

}  // namespace snaphook
