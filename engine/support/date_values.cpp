#include "engine/support/date_values.h"

#include <cmath>
#include <cstdlib>

#include "platform/platform.h"

namespace quern {

namespace {

constexpr double kMsPerDay = 86400000.0;
// Days from 1970-01-01 to the date value epoch, 1899-12-30.
constexpr std::int64_t kEpochOffset = -25569;

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

std::int64_t SerialDay(int year, int month, int day) {
  return platform::DaysFromCivil(year, month, day) - kEpochOffset;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

// 0 = Sunday; day 0 (1899-12-30) was a Saturday.
int WeekDay(std::int64_t serialDay) {
  return static_cast<int>(((serialDay + 6) % 7 + 7) % 7);
}

// The moment a zone transition happens in `year`: an absolute date when `absolute` is set,
// otherwise the recurring "n-th weekday of the month" rule (5 = the last one).
TDateValue TransitionOf(const platform::SystemTime& t, bool absolute, int year) {
  const TDateValue timeOfDay = (t.hour * 60.0 + t.minute) / 1440.0;
  if (absolute) return static_cast<double>(SerialDay(t.year, t.month, t.day)) + timeOfDay;
  std::int64_t day;
  if (t.day >= 1 && t.day <= 4) {
    day = SerialDay(year, t.month, 1);
    while (WeekDay(day) != t.dayOfWeek)
      ++day;
    day += 7 * (t.day - 1);
  } else if (t.day == 5) {
    day = SerialDay(year, t.month, DaysInMonth(year, t.month));
    while (WeekDay(day) != t.dayOfWeek)
      --day;
  } else {
    return static_cast<double>(SerialDay(year, t.month, 1));
  }
  return static_cast<double>(day) + timeOfDay;
}

// The year rule the stored Unix stamps were written with: every fourth year is a leap year,
// centuries included.
bool StampLeapYear(int year) {
  return year % 4 == 0;
}

int StampDaysInMonth(int year, int month) {
  if (month == 2) return StampLeapYear(year) ? 29 : 28;
  return DaysInMonth(year, month);
}

}  // namespace

TDateValue EncodeDateValue(int year, int month, int day, int hour, int minute, int second,
                           int millisecond) {
  const auto date = static_cast<double>(SerialDay(year, month, day));
  const double time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / kMsPerDay;
  // Before the epoch the whole part counts days back while the time still runs forward.
  return date < 0 ? date - time : date + time;
}

DecodedDate DecodeDateValue(TDateValue value) {
  auto day = static_cast<std::int64_t>(std::trunc(value));
  auto ms = static_cast<std::int64_t>(
      std::llround(std::fabs(value - static_cast<double>(day)) * kMsPerDay));
  if (ms >= static_cast<std::int64_t>(kMsPerDay)) {
    ms -= static_cast<std::int64_t>(kMsPerDay);
    ++day;
  }
  DecodedDate d{};
  CivilFromDays(day + kEpochOffset, d.year, d.month, d.day);
  d.millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  d.second = static_cast<int>(ms % 60);
  ms /= 60;
  d.minute = static_cast<int>(ms % 60);
  d.hour = static_cast<int>(ms / 60);
  return d;
}

TDateValue UnixTimeToLocal(std::int32_t seconds) {
  // A zero stamp means "no time stored"; it gets the fixed DOS-era default, not a zone shift.
  if (seconds == 0) return EncodeDateValue(1980, 1, 1, 0, 1, 0);
  std::int64_t s = std::llabs(static_cast<std::int64_t>(seconds));

  // The stamp counts s = 1..86400 into its day: the day holding second s - 1 past 1970, in which
  // s - 1 falls whole days on. Within the range of a 32-bit stamp every fourth year is a leap
  // year, as the stamp's own calendar has it, and the civil calendar agrees.
  int year = 0, month = 0, day = 0;
  CivilFromDays((s - 1) / 86400, year, month, day);
  s = (s - 1) % 86400 + 1;
  int hour = static_cast<int>(s / 3600);
  int minute = static_cast<int>(s % 3600 / 60);
  int second = static_cast<int>(s % 60);
  if (hour == 24) {
    // A stamp on a whole day lands on the next day's first second.
    hour = 0;
    minute = 0;
    second = 1;
    if (++day > StampDaysInMonth(year, month)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  return UtcToLocalTime(EncodeDateValue(year, month, day, hour, minute, second));
}

TDateValue UtcToLocalTime(TDateValue utc) {
  const platform::TimeZoneRecord& zone = platform::TimeZone();
  const std::int32_t bias =
      zone.bias + (IsDaylightSaving(utc) ? zone.daylightBias : zone.standardBias);
  // UTC = local + bias, in minutes.
  return utc - bias / 1440.0;
}

bool IsDaylightSaving(TDateValue utc) {
  const platform::TimeZoneRecord& zone = platform::TimeZone();
  if (zone.daylightDate.month == 0) return false;
  const bool absolute = zone.standardDate.year != 0;
  const int year = DecodeDateValue(utc).year;
  const TDateValue daylightStart = TransitionOf(zone.daylightDate, absolute, year);
  const TDateValue standardStart = TransitionOf(zone.standardDate, absolute, year);
  if (zone.daylightDate.month < zone.standardDate.month)
    return utc >= daylightStart && utc < standardStart;
  // Southern zones: daylight saving spans the turn of the year.
  return utc < standardStart || utc >= daylightStart;
}

std::uint32_t DateValueToDos(TDateValue value) {
  const DecodedDate d = DecodeDateValue(value);
  if (d.year < 1980 || d.year > 2107) return 0;
  const std::uint32_t time =
      static_cast<std::uint32_t>(d.hour << 11 | d.minute << 5 | d.second / 2);
  const std::uint32_t date =
      static_cast<std::uint32_t>((d.year - 1980) << 9 | d.month << 5 | d.day);
  return date << 16 | time;
}

}  // namespace quern
