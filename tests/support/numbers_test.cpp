/*
 * Table tests for two integer helpers: PercentOf rounds a part-to-total ratio to a whole percent,
 * and OctalToInt reads octal digits from text. Each table runs in its own traced loop.
 */
#include "engine/support/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace quern {
namespace {

TEST(Numbers, PercentOf) {
  struct Row {
    const char* name;
    std::int64_t part, total;
    int expected;
  };
  // The rows fix the rounding at half to even: 1 of 8 is 12.5% and gives 12, while 3 of 200 is
  // 1.5% and gives 2. The result is clamped to 100, and a zero or negative total or a negative
  // part gives 0.
  const Row rows[] = {
      {"rounds down", 1, 8, 12},
      {"rounds up", 3, 8, 38},
      {"half to even, down", 1, 200, 0},
      {"half to even, up", 3, 200, 2},
      {"half to even, down again", 5, 200, 2},
      {"whole", 8, 8, 100},
      {"above the total", 5, 4, 100},
      {"zero total", 3, 0, 0},
      {"negative total", 3, -4, 0},
      {"negative part", -1, 4, 0},
      {"beyond 32 bits", std::int64_t{3} << 40, std::int64_t{4} << 40, 75},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PercentOf(row.part, row.total), row.expected);
  }
}

TEST(Numbers, OctalToInt) {
  struct Row {
    const char* name;
    std::string_view input;
    std::int32_t expected;
  };
  // Bytes that are not octal digits, 8 and 9 among them, are skipped rather than ending the
  // number. "12a7" reads 1, 2, 7, giving 64 + 16 + 7 = 87, and "1892" gives 10.
  const Row rows[] = {
      {"padded header field", "0000644 ", 420},
      {"other bytes skipped", "12a7", 87},
      {"8 and 9 are no digits", "1892", 10},
      {"empty", "", 0},
      {"nothing octal", "xyz", 0},
      {"largest positive", "17777777777", 2147483647},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(OctalToInt(row.input), row.expected);
  }
}

}  // namespace
}  // namespace quern
