// The -lzs- decoder (LArc's first method): LZSS over a 2 KiB window, read a bit at a time, most
// significant bit of each byte first. A command starts with one bit: 1 is a literal, its byte in
// the next 8 bits; 0 is a copy, an absolute window position in the next 11 bits, then the length
// less 2 in 4 bits (2 to 17 bytes). The window starts as spaces, and the first byte goes 17
// bytes before its end.
#pragma once

#include <cstdint>

#include "engine/lha/lzss_window.h"

namespace quern {

using TLzsDecoder = TLzssDecoder<TLzssMethod::Lzs, 2048>;
template <>
TDecodeOutcome TLzsDecoder::Decode(TDecoderIo& io, std::int64_t unpackedSize);

}  // namespace quern
