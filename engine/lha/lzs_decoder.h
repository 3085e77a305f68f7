// The -lzs- decoder (LArc's first method): LZSS over a 2 KiB window, read a bit at a time, most
// significant bit of each byte first. A command starts with one bit: 1 is a literal, its byte in
// the next 8 bits; 0 is a copy, an absolute window position in the next 11 bits, then the length
// less 2 in 4 bits (2 to 17 bytes). The window starts as spaces, and the first byte goes 17
// bytes before its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/decoders/decoder_io.h"
#include "engine/lha/lzss_window.h"

namespace quern {

class TLzsDecoder {
 public:
  // Decodes one entry of `unpackedSize` bytes, pulling packed bytes from `io` and pushing decoded
  // ones to it in blocks of kBlockSize bytes (the last one shorter). Never produces more than
  // `unpackedSize` bytes; stops early, without a report, when the packed input ends inside a
  // command (InputEnded; the caller's CRC check then fails). Any bits decode to something:
  // positions are inside the window by their width. Exceptions from `io` pass through.
  TDecodeOutcome Decode(TDecoderIo& io, std::int64_t unpackedSize);

  using TWindow = TLzssWindow<2048>;
  static constexpr std::size_t kBlockSize = TWindow::kBlockSize;  // decoded bytes handed on at once
};

}  // namespace quern
