// What depends on the user's locale: the clock, the time zone, local DOS times of files and the
// OEM code page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/scratch_dir.h"
#include "common/system.h"
#include "platform/platform.h"

namespace quern::platform {
namespace {

using test::ScratchDir;

// Sets an environment variable for one scope (unset for nullptr) and restores it afterwards.
class ScopedEnv {
 public:
  // The old value is copied into a string at once because the pointer std::getenv returns may no
  // longer be valid after the variable is set again.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  // Restores the value seen at construction; when old_ is empty the variable is unset again, so a
  // test run without TZ still has none after this scope.
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }

 private:
  void Set(const char* value) {
    if (value != nullptr)
      test::SetEnv(name_, value);
    else
      test::UnsetEnv(name_);
    // tzset makes the C library read TZ again, so the zone functions under test see the new value
    // at once and not the zone parsed earlier.
    tzset();
  }
  const char* name_;
  // nullopt means the variable was absent, which is kept apart from a variable set to an empty
  // string.
  std::optional<std::string> old_;
};

// Formats a SystemTime as "YYYY-MM-DD (weekday) HH:MM:SS.mmm", so a whole date compares as one
// string and a failure prints it readably.
std::string Show(const SystemTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u (%u) %02u:%02u:%02u.%03u", t.year, t.month,
                t.day, t.dayOfWeek, t.hour, t.minute, t.second, t.milliseconds);
  return text;
}

TEST(Clock, TickCountStartsAtOneAndAdvances) {
  const std::int32_t first = TickCount();
  // The count must start above zero.
  EXPECT_GT(first, 0);
  usleep(30000);
  const std::int32_t later = TickCount();
  // A 30 ms sleep must show up as at least 30 ticks, so the counter runs in milliseconds. The 10 s
  // ceiling rules out a finer unit, because microseconds would give about 30000.
  EXPECT_GE(later - first, 30);
  EXPECT_LT(later - first, 10000);
}

TEST(Clock, LocalTimeNowIsInTheLocalZone) {
  // In POSIX TZ syntax "-7" means seven hours east of UTC, so local time is UTC plus 7 × 3600 s.
  ScopedEnv tz("TZ", "<+07>-7");
  const SystemTime now = LocalTimeNow();
  const time_t expected = time(nullptr) + 7 * 3600;
  // timegm reads the local fields as if they were UTC, which gives the local wall-clock seconds to
  // compare with time() plus the offset. It also fills tm_wday, which is checked below.
  struct tm fields {};
  fields.tm_year = now.year - 1900;
  fields.tm_mon = now.month - 1;
  fields.tm_mday = now.day;
  fields.tm_hour = now.hour;
  fields.tm_min = now.minute;
  fields.tm_sec = now.second;
  // The 2 s tolerance covers a second boundary falling between LocalTimeNow and time().
  EXPECT_LE(std::abs(timegm(&fields) - expected), 2) << Show(now);
  EXPECT_EQ(now.dayOfWeek, fields.tm_wday);
  EXPECT_LT(now.milliseconds, 1000);
}

TEST(TimeZoneRecord, BuiltFromTheZoneRules) {
  struct Case {
    const char* tz;
    // Biases are in minutes with UTC = local + bias, so CET at UTC+1 gives -60 and EST at UTC-5
    // gives 300. daylightBias is added during daylight saving, for example 11 h - 10.5 h gives
    // -30.
    std::int32_t bias, daylightBias;
    const char* daylightDate;  // local standard time when daylight saving starts
    const char* standardDate;  // local daylight time when it ends
  };
  // A zone without daylight saving leaves both transition dates all zero.
  const char* kNone = "0000-00-00 (0) 00:00:00.000";
  // "M3.5.0" is the last Sunday of March, which is 2024-03-31, weekday 0. With no "/hour" the
  // change is at 02:00, and "/3" moves it to 03:00.
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", -60, -60, "2024-03-31 (0) 02:00:00.000",
       "2024-10-27 (0) 03:00:00.000"},
      {"EST5EDT,M3.2.0,M11.1.0", 300, -60, "2024-03-10 (0) 02:00:00.000",
       "2024-11-03 (0) 02:00:00.000"},
      // Southern hemisphere: daylight saving spans the new year.
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, -60, "2024-10-06 (0) 02:00:00.000",
       "2024-04-07 (0) 03:00:00.000"},
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", -630, -30, "2024-10-06 (0) 02:00:00.000",
       "2024-04-07 (0) 02:00:00.000"},
      // Winter time named as the daylight one: still recorded with summer as daylight.
      {"IST-1GMT0,M10.5.0,M3.5.0/1", 0, -60, "2024-03-31 (0) 01:00:00.000",
       "2024-10-27 (0) 02:00:00.000"},
      {"UTC0", 0, 0, kNone, kNone},
      {"<+07>-7", -420, 0, kNone, kNone},
      {"<-0330>3:30", 210, 0, kNone, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedEnv tz("TZ", c.tz);
    // The year selects which calendar dates the M-rules resolve to.
    const TimeZoneRecord record = BuildTimeZoneRecord(2024);
    EXPECT_EQ(record.bias, c.bias);
    // The standard bias is 0 in every case, since the whole standard offset is in bias.
    EXPECT_EQ(record.standardBias, 0);
    EXPECT_EQ(record.daylightBias, c.daylightBias);
    EXPECT_EQ(Show(record.daylightDate), c.daylightDate);
    EXPECT_EQ(Show(record.standardDate), c.standardDate);
  }
}

TEST(TimeZoneRecord, InstalledRecordIsTheOneInForce) {
  const TimeZoneRecord original = TimeZone();
  TimeZoneRecord installed;
  installed.bias = -345;
  installed.daylightDate.month = 4;
  // The installed record replaces the one built from TZ. The original is put back at the end so
  // later tests see the real zone, and the EXPECTs in between do not abort before that.
  InstallTimeZone(installed);
  EXPECT_EQ(TimeZone().bias, -345);
  EXPECT_EQ(TimeZone().daylightDate.month, 4);
  InstallTimeZone(original);
}

// Packs a DOS date-time with year-1980 in bits 25-31, month in 21-24, day in 16-20, hour in 11-15,
// minute in 5-10 and seconds/2 in 0-4. For example 2024-07-15 13:45:30 stores year 44 and second
// 15. Each out-of-range value used below still fits its field.
std::uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<std::uint32_t>(((year - 1980) << 25) | (month << 21) | (day << 16) |
                                    (hour << 11) | (minute << 5) | (second / 2));
}

TEST(DosTime, SetsTheLocalLastWriteTime) {
  struct Case {
    const char* tz;
    int year, month, day, hour, minute, second;
    int utcOffset;  // seconds east of UTC in force on that date
  };
  // 1980-01-01 00:00:00 and 2107-12-31 23:59:58 are the smallest and largest values the fields can
  // hold. 58 is the largest even second, and 2024-02-29 checks a leap day.
  const Case cases[] = {
      {"UTC0", 2024, 7, 15, 13, 45, 30, 0},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 2024, 7, 15, 13, 45, 30, 7200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 2024, 1, 10, 8, 0, 0, 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 2024, 2, 29, 23, 59, 58, 3600},
      {"EST5EDT,M3.2.0,M11.1.0", 1980, 1, 1, 0, 0, 0, -5 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", 2107, 12, 31, 23, 59, 58, -5 * 3600},
  };
  // One file serves every case, and each case overwrites its modification time.
  ScratchDir scratch;
  Handle h = MakeFile(scratch.EnginePath("f"));
  ASSERT_NE(h, kInvalidHandle);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tz << " " << c.year << "-" << c.month << "-" << c.day);
    ScopedEnv tz("TZ", c.tz);
    ASSERT_TRUE(
        SetLastWriteTimeFromDos(h, Dos(c.year, c.month, c.day, c.hour, c.minute, c.second)));
    struct tm fields {};
    fields.tm_year = c.year - 1900;
    fields.tm_mon = c.month - 1;
    fields.tm_mday = c.day;
    fields.tm_hour = c.hour;
    fields.tm_min = c.minute;
    fields.tm_sec = c.second;
    struct stat st {};
    ASSERT_EQ(fstat(h, &st), 0);
    // Example: CET summer 13:45:30 local with offset 7200 must become 11:45:30 UTC. timegm gives
    // the local fields as UTC seconds and the offset is then removed.
    EXPECT_EQ(st.st_mtim.tv_sec, timegm(&fields) - c.utcOffset);
    // DOS times have two-second steps and no fraction, so no nanoseconds may be left.
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
  }
  CloseFile(h);
}

TEST(DosTime, InvalidValuesAreRefused) {
  struct Case {
    const char* what;
    std::uint32_t value;
  };
  // "zero" decodes as year 1980 with month 0 and day 0, so it is refused like the other cases.
  const Case cases[] = {
      {"month 0", Dos(2024, 0, 1, 0, 0, 0)},
      {"month 13", Dos(2024, 13, 1, 0, 0, 0)},
      {"day 0", Dos(2024, 1, 0, 0, 0, 0)},
      {"30 February", Dos(2024, 2, 30, 0, 0, 0)},
      {"29 February 2023", Dos(2023, 2, 29, 0, 0, 0)},
      {"31 April", Dos(2024, 4, 31, 0, 0, 0)},
      {"hour 24", Dos(2024, 1, 1, 24, 0, 0)},
      {"minute 60", Dos(2024, 1, 1, 0, 60, 0)},
      {"second 60", Dos(2024, 1, 1, 0, 0, 60)},
      {"zero", 0},
  };
  ScratchDir scratch;
  Handle h = MakeFile(scratch.EnginePath("f"));
  ASSERT_NE(h, kInvalidHandle);
  struct stat before {};
  ASSERT_EQ(fstat(h, &before), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(SetLastWriteTimeFromDos(h, c.value));
  }
  struct stat after {};
  ASSERT_EQ(fstat(h, &after), 0);
  // Each refusal must leave the modification time untouched.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  CloseFile(h);
}

TEST(OemNameToAnsi, ConvertsFromTheChosenCodePage) {
  struct Case {
    const char* codePage;  // QUERN_OEMCP, nullptr for unset
    const char* oem;
    const char* ansi;
  };
  // With QUERN_OEMCP unset, empty or naming no known page, "\x81" gives the same result as page
  // "437". Page "850" turns the byte "\xD5" into a different character than the default does, so
  // the chosen page is the one consulted.
  const Case cases[] = {
      {nullptr, "\x81\xE1", "üß"},
      {nullptr, "ABC\x80\x9A.TXT", "ABCÇÜ.TXT"},
      {nullptr, "\xD5", "╒"},
      {"", "\x81", "ü"},
      {"437", "\x81", "ü"},
      {"850", "\xD5", "ı"},
      {"866", "\x80\xE0", "Ар"},
      {"932", "\x82\xA0\xB1", "あｱ"},
      // A lead byte with nothing valid after it stands as "?", and what follows still converts.
      {"932", "A\x82", "A?"},
      {"932",
       "\x82"
       "A",
       "?A"},
      {"no such page", "\x81", "ü"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.codePage ? c.codePage : "unset") << ": " << c.ansi);
    ScopedEnv page("QUERN_OEMCP", c.codePage);
    EXPECT_EQ(OemNameToAnsi(c.oem), c.ansi);
  }
  // Each of the 1000 input bytes becomes a two-byte UTF-8 character, so a long name grows to 2000
  // bytes without being cut.
  EXPECT_EQ(OemNameToAnsi(std::string(1000, '\x81')).size(), 2000u);
}

}  // namespace
}  // namespace quern::platform
