// Calendar arithmetic and the time-zone record, as every system's clock shares them.

#include <cstdint>

#include "platform/platform.h"

namespace quern::platform {

using std::int64_t;

int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Counted in 400-year eras of 146097 days, each year starting in March so that the leap day
  // comes last.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

namespace {

// The zone's record for the year the process started in, unless a test installed another.
TimeZoneRecord& CurrentZone() {
  static TimeZoneRecord zone = BuildTimeZoneRecord(LocalTimeNow().year);
  return zone;
}

}  // namespace

const TimeZoneRecord& TimeZone() {
  return CurrentZone();
}

void InstallTimeZone(const TimeZoneRecord& record) {
  CurrentZone() = record;
}

}  // namespace quern::platform
