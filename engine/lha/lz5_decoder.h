// The -lz5- decoder (LArc's main method): LZSS over a 4 KiB window, read a byte at a time. A
// flag byte rules the next eight commands, its lowest bit first: 1 is a literal, the next byte;
// 0 is a copy of two bytes, an absolute window position (the first byte, and the high 4 bits of
// the second above it) and the length less 3 (the low 4 bits of the second; 3 to 18 bytes).
// The window starts filled with runs and ramps of every byte value, zeros and spaces that the
// packer also starts from, and the first byte goes 18 bytes before its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/decoders/decoder_io.h"
#include "engine/lha/lzss_window.h"

namespace quern {

class TLz5Decoder {
 public:
  // Decodes one entry of `unpackedSize` bytes, pulling packed bytes from `io` and pushing decoded
  // ones to it in blocks of kBlockSize bytes (the last one shorter). Never produces more than
  // `unpackedSize` bytes; stops early, without a report, when the packed input ends inside a
  // command (InputEnded; the caller's CRC check then fails). Any bytes decode to something:
  // positions are inside the window by their width. Exceptions from `io` pass through.
  TDecodeOutcome Decode(TDecoderIo& io, std::int64_t unpackedSize);

  using TWindow = TLzssWindow<4096>;
  static constexpr std::size_t kBlockSize = TWindow::kBlockSize;  // decoded bytes handed on at once
};

}  // namespace quern
