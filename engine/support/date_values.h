// Date values: days since 30 December 1899 with the time of day as the fraction, as the
// components report entry times; the calendar, the local time zone and DOS date stamps.
#pragma once

#include <cstdint>

namespace quern {

// A date value: days since 30 December 1899, the fraction being the time of day.
using TDateValue = double;

// A Unix time stamp as stored in an LHA header, as a local date value (0: 1 January 1980 00:01).
TDateValue UnixTimeToLocal(std::int32_t seconds);
TDateValue UtcToLocalTime(TDateValue utc);
bool IsDaylightSaving(TDateValue utc);
// The DOS date and time of a date value; 0 outside the years 1980 to 2107.
std::uint32_t DateValueToDos(TDateValue value);

// Calendar conversions of date values, exact to the millisecond.
TDateValue EncodeDateValue(int year, int month, int day, int hour, int minute, int second,
                           int millisecond = 0);
struct DecodedDate {
  int year, month, day, hour, minute, second, millisecond;
};
DecodedDate DecodeDateValue(TDateValue value);

}  // namespace quern
