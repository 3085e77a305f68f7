// File times, the tick counter and the time zone on Windows: FILETIME stamps, local times by
// the zone's rules for the date in question, the system's own time-zone record.
#include <optional>

#include "platform/platform.h"
#include "platform/windows/win_support.h"

namespace quern::platform {

using namespace detail;

namespace {

// Maps each SYSTEMTIME field one to one, day of week included, for LocalTimeNow and
// BuildTimeZoneRecord.
SystemTime FromSystemTime(const SYSTEMTIME& t) {
  SystemTime out;
  out.year = t.wYear;
  out.month = t.wMonth;
  out.dayOfWeek = t.wDayOfWeek;
  out.day = t.wDay;
  out.hour = t.wHour;
  out.minute = t.wMinute;
  out.second = t.wSecond;
  out.milliseconds = t.wMilliseconds;
  return out;
}

}  // namespace

// The high half packs year minus 1980, month and day in 7, 4 and 5 bits; the low half packs hour,
// minute and seconds halved in 5, 6 and 5 bits. For example, date 0x5021 gives year 1980 + 40 =
// 2020, month 1 and day 1.
std::optional<std::int64_t> UtcOfDosDateTime(std::uint32_t dosDateTime) {
  const unsigned date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(1980 + (date >> 9));
  local.wMonth = static_cast<WORD>((date >> 5) & 0x0F);
  local.wDay = static_cast<WORD>(date & 0x1F);
  local.wHour = static_cast<WORD>(time >> 11);
  local.wMinute = static_cast<WORD>((time >> 5) & 0x3F);
  local.wSecond = static_cast<WORD>((time & 0x1F) * 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = local.wYear;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The fields can hold values no calendar has (hour 31, minute 63, second 62, 30 February), so
  // they are refused here.
  if (local.wMonth < 1 || local.wMonth > 12 || local.wDay < 1 ||
      local.wDay > kDays[local.wMonth - 1] + (local.wMonth == 2 && leap ? 1 : 0) ||
      local.wHour > 23 || local.wMinute > 59 || local.wSecond > 59)
    return std::nullopt;
  // The zone's rules for that date say whether daylight saving applied.
  SYSTEMTIME utc{};
  FILETIME stamp{};
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) ||
      !SystemTimeToFileTime(&utc, &stamp))
    return std::nullopt;
  // FILETIME counts 100-nanosecond ticks from 1601; subtracting the epoch gap and dividing by ten
  // million gives whole Unix seconds.
  return (Ticks(stamp) - kEpochDifference) / 10000000;
}

// A stamp with impossible fields fails with SystemError::Other, and the file's time is left as it
// was.
bool SetLastWriteTimeFromDos(Handle handle, std::uint32_t dosDateTime) {
  const std::optional<std::int64_t> when = UtcOfDosDateTime(dosDateTime);
  if (!when) {
    Fail(SystemError::Other);
    return false;
  }
  return SetLastWriteTime(handle, *when);
}

bool SetLastWriteTime(Handle handle, std::int64_t seconds) {
  const FILETIME stamp = FileTimeOf(seconds * 10000000 + kEpochDifference);
  // The null creation and access arguments leave those two times unchanged.
  if (SetFileTime(AsNative(handle), nullptr, nullptr, &stamp)) return true;
  FailLast();
  return false;
}

std::uint32_t DosDateTimeOf(std::int64_t seconds) {
  constexpr std::uint32_t kFirst = (1u << 5 | 1u) << 16;  // 1 January 1980, 00:00:00
  // Times before 1970 give the earliest DOS stamp, 1 January 1980.
  if (seconds < 0) return kFirst;
  const FILETIME stamp = FileTimeOf(seconds * 10000000 + kEpochDifference);
  SYSTEMTIME utc{}, local{};
  if (!FileTimeToSystemTime(&stamp, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) || local.wYear < 1980)
    return kFirst;
  // The 7-bit year field ends at 1980 + 127 = 2107.
  if (local.wYear > 2107) return 0xFF9FBF7Du;  // 31 December 2107, 23:59:58
  // Odd seconds round down: 12:30:45 stores 22 in the seconds field.
  return static_cast<std::uint32_t>((local.wYear - 1980) << 25 | local.wMonth << 21 |
                                    local.wDay << 16 | local.wHour << 11 | local.wMinute << 5 |
                                    local.wSecond / 2);
}

std::int32_t TickCount() {
  // The first call fixes the start, so counting begins at about 1, and the cast keeps only the low
  // 32 bits of the elapsed milliseconds.
  static const ULONGLONG start = GetTickCount64();
  return static_cast<std::int32_t>(GetTickCount64() - start + 1);
}

SystemTime LocalTimeNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return FromSystemTime(now);
}

TimeZoneRecord BuildTimeZoneRecord(int year) {
  TIME_ZONE_INFORMATION zone{};
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  TimeZoneRecord record;
  // The zone's rules for the requested year come first; if either call fails, the current rules
  // are used instead, and if that also fails, a default record is returned.
  const bool known = GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID &&
                     GetTimeZoneInformationForYear(static_cast<USHORT>(year), &dynamic, &zone);
  if (!known && GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return record;
  record.bias = zone.Bias;
  record.standardBias = zone.StandardBias;
  record.daylightBias = zone.DaylightBias;
  record.standardDate = FromSystemTime(zone.StandardDate);
  record.daylightDate = FromSystemTime(zone.DaylightDate);
  return record;
}

}  // namespace quern::platform
