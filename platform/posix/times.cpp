// File times: the DOS date and the Unix stamp an archive stores, set on the file made from it.
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/file_support.h"

namespace quern::platform {

using namespace detail;

namespace {

// A broken-down time in range read as UTC, in seconds since 1970: timegm without its
// normalising, which costs more than the rest of setting a file's time.
time_t AsUtc(const struct tm& t) {
  const int64_t days = DaysFromCivil(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return static_cast<time_t>(days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec);
}

// mktime for a local time, remembered per hour: mktime looks at the zone file on every call,
// one system call per extracted file. Within one hour of one date the offset from UTC is the
// same (zones change it on the hour), so the answer for the last hour asked, under the same
// TZ setting, is reused.
time_t LocalToUtc(struct tm local, uint32_t hourKey) {
  struct Remembered {
    uint32_t hourKey = ~0u;
    std::string zone;
    time_t offset = 0;  // UTC minus the local time read as UTC
  };
  thread_local Remembered last;
  const char* zone = std::getenv("TZ");
  const std::string_view zoneNow = zone == nullptr ? std::string_view("\0unset", 6) : zone;
  const time_t plain = AsUtc(local);
  if (last.hourKey == hourKey && last.zone == zoneNow) return plain + last.offset;
  const time_t when = mktime(&local);
  if (when == static_cast<time_t>(-1)) return when;
  last = {hourKey, std::string(zoneNow), when - plain};
  return when;
}

}  // namespace

std::optional<std::int64_t> UtcOfDosDateTime(std::uint32_t dosDateTime) {
  const unsigned date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
  const int year = 1980 + static_cast<int>(date >> 9), month = (date >> 5) & 0x0F,
            day = date & 0x1F;
  const int hour = time >> 11, minute = (time >> 5) & 0x3F, second = (time & 0x1F) * 2;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0) ||
      hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // the zone's rules say whether daylight saving applied on that date
  const time_t when = LocalToUtc(local, dosDateTime >> 11);
  if (when == static_cast<time_t>(-1)) return std::nullopt;
  return when;
}

bool SetLastWriteTimeFromDos(Handle handle, uint32_t dosDateTime) {
  const std::optional<std::int64_t> when = UtcOfDosDateTime(dosDateTime);
  if (!when) {
    Fail(SystemError::Other);
    return false;
  }
  return SetLastWriteTime(handle, *when);
}

bool SetLastWriteTime(Handle handle, int64_t seconds) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (futimens(handle, times) != 0) {
    FailErrno();
    return false;
  }
  return true;
}

uint32_t DosDateTimeOf(int64_t seconds) {
  constexpr uint32_t kFirst = (1u << 5 | 1u) << 16;  // 1 January 1980, 00:00:00
  const time_t moment = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&moment, &local) == nullptr || local.tm_year < 80) return kFirst;
  if (local.tm_year > 207) return 0xFF9FBF7Du;  // 31 December 2107, 23:59:58
  return static_cast<uint32_t>((local.tm_year - 80) << 25 | (local.tm_mon + 1) << 21 |
                               local.tm_mday << 16 | local.tm_hour << 11 | local.tm_min << 5 |
                               local.tm_sec / 2);
}

}  // namespace quern::platform
