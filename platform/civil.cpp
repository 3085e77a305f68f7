// Calendar arithmetic every system's clock shares.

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

}  // namespace quern::platform
