// The symbols LHarc 2's two methods, -lh2- and -lh3-, share: bytes, then match lengths, the
// last of them followed by 8 more bits, over one window of 8 KiB.
#pragma once

#include <cstddef>

namespace quern::lharc2 {

inline constexpr std::size_t kDictionary = 8192;
inline constexpr unsigned kLiterals = 256;  // symbols below this are bytes
inline constexpr unsigned kMinMatch = 3;    // symbol kLiterals stands for a match this long
inline constexpr unsigned kEscape = 285;    // the last symbol: 8 more bits add to it
inline constexpr unsigned kEscapeBits = 8;
inline constexpr unsigned kLongestMatch =
    kEscape + 255 - kLiterals + kMinMatch;  // 287; packers: 256

}  // namespace quern::lharc2
