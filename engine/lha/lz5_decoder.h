// The -lz5- decoder (LArc's main method): LZSS over a 4 KiB window, read a byte at a time. A
// flag byte rules the next eight commands, its lowest bit first: 1 is a literal, the next byte;
// 0 is a copy of two bytes, an absolute window position (the first byte, and the high 4 bits of
// the second above it) and the length less 3 (the low 4 bits of the second; 3 to 18 bytes).
// The window starts filled with runs and ramps of every byte value, zeros and spaces that the
// packer also starts from, and the first byte goes 18 bytes before its end.
#pragma once

#include <cstdint>

#include "engine/lha/lzss_window.h"

namespace quern {

using TLz5Decoder = TLzssDecoder<TLzssMethod::Lz5, 4096>;
template <>
TDecodeOutcome TLz5Decoder::Decode(TDecoderIo& io, std::int64_t unpackedSize);

}  // namespace quern
