// Small number conversions: a rounded percentage for progress, octal text of header fields.
#pragma once

#include <cstdint>
#include <string_view>

namespace quern {

// part * 100 / total rounded half to even and limited to 0..100; 0 when total <= 0.
std::uint8_t PercentOf(std::int64_t part, std::int64_t total);
// The octal digits of `s` read in order; every other byte is skipped.
std::int32_t OctalToInt(std::string_view s);

}  // namespace quern
