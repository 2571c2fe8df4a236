/*
 * Converts Targa extension-area dates to and from the parameters' date value, which counts days
 * since 1899-12-30 and keeps the time of day as the fraction. Both directions go through the
 * std::chrono civil calendar, so impossible dates are rejected instead of rolled over.
 */
#include <chrono>
#include <cmath>

#include "imaging/io/tga/tga_format.h"

namespace snaphook::tga {

namespace {

// Days between 1899-12-30, where the parameters' dates count from, and 1970-01-01.
constexpr int64_t kDaysTo1970 = 25569;

}  // namespace

bool ToIODateTime(const DateTime& date, TIODateTime& value) {
  using namespace std::chrono;
  // The day only gets a lower bound here; ymd.ok() below rejects days past the end of the month,
  // such as 31 February.
  if (date.year < 1 || date.year > 2499 || date.hour < 0 || date.hour > 23 || date.minute < 0 || date.minute > 59 ||
      date.second < 0 || date.second > 59 || date.month < 1 || date.month > 12 || date.day < 1)
    return false;
  const year_month_day ymd{std::chrono::year{date.year}, std::chrono::month{static_cast<unsigned>(date.month)},
                           std::chrono::day{static_cast<unsigned>(date.day)}};
  if (!ymd.ok()) return false;
  // Example: 1970-01-02 12:00:00 gives a sys_days count of 1, plus 25569 = 25570, and 43200 /
  // 86400 = 0.5, so the value is 25570.5.
  const int64_t days = sys_days{ymd}.time_since_epoch().count() + kDaysTo1970;
  value = static_cast<double>(days) + (date.hour * 3600 + date.minute * 60 + date.second) / 86400.0;
  return true;
}

DateTime FromIODateTime(TIODateTime value) {
  using namespace std::chrono;
  DateTime date;
  if (!std::isfinite(value)) return date;
  const double whole = std::floor(value);
  // This is checked before the cast, so huge or infinite-like values cannot overflow the int64 or
  // fall outside chrono's year range.
  if (whole < -693593 || whole > 2958465) return date;  // 0001-01-01 .. 9999-12-31
  const year_month_day ymd{sys_days{days{static_cast<int64_t>(whole) - kDaysTo1970}}};
  // Rounding a fraction just below 1 gives 86400; the clamp keeps the same day at 23:59:59 instead
  // of rolling into the next one.
  int seconds = static_cast<int>(std::lround((value - whole) * 86400.0));
  seconds = seconds > 86399 ? 86399 : seconds;
  date.year = static_cast<int>(ymd.year());
  date.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  date.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  date.hour = seconds / 3600;
  date.minute = seconds / 60 % 60;
  date.second = seconds % 60;
  return date;
}

}  // namespace snaphook::tga
