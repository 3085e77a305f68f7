// What a format reader gives the decoding worker: one call that decodes an entry ahead of the
// extraction pass. The worker itself (decode_ahead.h) stays inside the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "../decoders/decoder_io.h"

namespace quern {

class TStream32;
struct TDecodedEntry;
class TDecodeAhead;

// Decodes the entry whose header starts at `headerAt` of `archive` into `entry` (through a
// TAheadIo) and says why it stopped; nothing when the entry is not one to decode ahead (a
// directory, a large entry, a method left to the pass). Runs on the worker: it may touch nothing
// the calling thread uses.
using TAheadDecode = std::function<std::optional<TDecodeOutcome>(
    TStream32& archive, std::int64_t headerAt, TDecodedEntry& entry)>;

}  // namespace quern
