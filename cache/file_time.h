#pragma once
// Platform file times (UTC, 100-ns ticks since 1601) as date-time values in
// local time: days since 1899-12-30 with the time of day as the fraction.

#include "cache/IECache.h"
#include "platform/inetcache/wininet.h"

namespace snaphook {

// 0 when the time cannot be converted: beyond the platform's range, before
// 1601 once shifted to local time, or after the year 9999.
TDateTime FileTimeToDateTime(inetcache::FILETIME time) noexcept;

}  // namespace snaphook
