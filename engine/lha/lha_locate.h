// Where the LHA archive of a file begins. Self-extractors put a program before their archive,
// and some programs defeat identification: it finds nothing, or a stray method id inside the
// program. The reader then looks for the first header that holds up in a bounded prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "../support/streams.h"
#include "quern/arc_types.h"

namespace quern::lha {

// How far into a file the search for a first header goes.
inline constexpr std::int64_t kHeaderSearchLimit = 1 << 20;

// Whether `bytes`, found at `at` in a file of `fileSize` bytes, begin a header that holds up: a
// method id of the LHA family, a known level, a header size its own fields fit in (and, at
// levels 0 and 1, its checksum), and packed data that end inside the file.
bool PlausibleHeader(std::span<const std::uint8_t> bytes, std::int64_t at, std::int64_t fileSize);

// The first header that holds up (and is followed by the end of the chain, the end of the file
// or another such header) in the first kHeaderSearchLimit bytes of the archive, from `from` on.
std::optional<std::int64_t> SearchFirstHeader(TStream32& archive, std::int64_t from = 0);

// Where the reader starts the header chain of a file identified as `type` with its archive data
// at `offset`: that offset for a plain LHA archive; for a self-extractor whose identified offset
// holds no plausible header, or a file identification found no archive in, the first plausible
// header of the prefix. Empty when there is none (the file is no LHA archive to this reader).
std::optional<std::int64_t> ChainStart(TStream32& archive, TArcType type, std::int64_t offset);

}  // namespace quern::lha
