/*
 * Checks FileTimeToDateTime, which turns file-time ticks counted from 1601 into a date-time: days
 * since 1899-12-30 in the zone that TZ selects, with the time of day as the fraction. Each case
 * sets TZ only for its own conversion, and conversions that fail give 0.
 */
#include "cache/file_time.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/platform/inetcache/store_fixture.h"

namespace snaphook {
namespace {

using inetcache::FileTimeOf;
using inetcache::kTicksPerSecond;
using inetcache::kUnixEpochTicks;
using testing::ScopedEnv;

constexpr uint64_t kTicksPerDay = 86400 * kTicksPerSecond;

TEST(FileTimeToDateTime, ConvertsToLocalDaysSince1899) {
  // 1719835200 seconds after the Unix epoch is 2024-07-01 12:00 UTC, date-time 45474.5.
  const uint64_t july_2024_noon = kUnixEpochTicks + 1719835200 * kTicksPerSecond;
  const uint64_t year_1601 = 0;
  const uint64_t day_before_epoch = kUnixEpochTicks - 25570 * kTicksPerDay;  // 1899-12-29 00:00 UTC
  // For the 1899-12-29 case, a quarter day gives -1.25: day -1, with its 0.25 counted away from
  // zero rather than as -0.75.
  const struct {
    const char* tz;
    uint64_t ticks;
    double expected;
  } cases[] = {
      {"UTC0", kUnixEpochTicks, 25569.0},
      {"UTC0", july_2024_noon, 45474.5},
      {"UTC0", july_2024_noon + 2500 * 10000, 45474.5 + 2.5 / 86400},  // milliseconds kept
      {"UTC0", july_2024_noon + 9999, 45474.5},                        // below a millisecond dropped
      {"EST5", july_2024_noon, 45474.5 - 5.0 / 24},
      {"IST-5:30", kUnixEpochTicks, 25569.0 + 5.5 / 24},
      // Before 1899-12-30 the time of day counts away from zero.
      {"UTC0", day_before_epoch + kTicksPerDay / 4, -1.25},
      {"UTC0", year_1601, -109205.0},
      {"IST-5:30", year_1601, -109205.0 - 5.5 / 24},
      // Conversions that fail give 0.
      {"EST5", year_1601, 0.0},  // local time before 1601
      {"UTC0", kUnixEpochTicks + 253402300800ull * kTicksPerSecond, 0.0},  // 10000-01-01
      {"UTC0", 0x8000000000000000ull, 0.0},
      {"UTC0", UINT64_MAX, 0.0},
  };
  // TZ holds for one pass only. The cases treat 10000 ticks as a millisecond and keep only whole
  // milliseconds.
  for (const auto& c : cases) {
    ScopedEnv tz{"TZ", c.tz};
    EXPECT_NEAR(FileTimeToDateTime(FileTimeOf(c.ticks)), c.expected, 1e-9) << c.tz << " " << c.ticks;
  }
}

}  // namespace
}  // namespace snaphook
