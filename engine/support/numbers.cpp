/*
 * Converts numbers for progress and header fields: a clamped, rounded percentage, and an octal
 * field read digit by digit.
 */
#include "engine/support/numbers.h"

#include <cmath>

namespace quern {

std::uint8_t PercentOf(std::int64_t part, std::int64_t total) {
  if (total <= 0) return 0;
  // 1 of 3 gives 33.33, which rounds to 33.
  const double percent =
      std::nearbyint(static_cast<double>(part) * 100.0 / static_cast<double>(total));
  if (percent <= 0) return 0;
  if (percent >= 100) return 100;
  return static_cast<std::uint8_t>(percent);
}

std::int32_t OctalToInt(std::string_view s) {
  // Unsigned, so that an overlong field wraps instead of overflowing.
  std::uint32_t value = 0;
  for (char c : s)
    if (c >= '0' && c <= '7') value = value * 8 + static_cast<std::uint32_t>(c - '0');
  return static_cast<std::int32_t>(value);
}

}  // namespace quern
