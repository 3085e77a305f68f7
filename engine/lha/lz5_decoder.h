// The -lz5- decoder (LArc's main method): LZSS over a 4 KiB window, read a byte at a time. A
// flag byte rules the next eight commands, its lowest bit first: 1 is a literal, the next byte;
// 0 is a copy of two bytes, an absolute window position (the first byte, and the high 4 bits of
// the second above it) and the length less 3 (the low 4 bits of the second; 3 to 18 bytes).
// The window starts filled with runs and ramps of every byte value, zeros and spaces that the
// packer also starts from, and the first byte goes 18 bytes before its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/decoders/decoder_io.h"

namespace quern {

class TLz5Decoder {
 public:
  TLz5Decoder();

  // Decodes one entry of `unpackedSize` bytes, pulling packed bytes from `io` and pushing decoded
  // ones to it in blocks of kBlockSize bytes (the last one shorter). Never produces more than
  // `unpackedSize` bytes; stops early, without a report, when the packed input ends inside a
  // command (InputEnded; the caller's CRC check then fails). Any bytes decode to something:
  // positions are inside the window by their width. Exceptions from `io` pass through.
  TDecodeOutcome Decode(TDecoderIo& io, std::int64_t unpackedSize);

  static constexpr std::size_t kBlockSize = 32768;  // decoded bytes handed on at once

 private:
  static constexpr std::size_t kWindow = 4096;
  static constexpr std::size_t kInputChunk = 32768;  // packed bytes asked for at once

  // The next packed byte; false once the input has ended.
  bool Take(std::uint8_t& byte);

  TDecoderIo* io_ = nullptr;
  std::vector<std::uint8_t> input_;  // packed bytes fetched and not yet used up
  std::size_t inputAt_ = 0;
  std::size_t inputEnd_ = 0;
  bool inputEnded_ = false;  // the unpacker has no more packed bytes
  std::array<std::uint8_t, kWindow> window_{};
  std::vector<std::uint8_t> block_;  // decoded bytes not yet handed on
};

}  // namespace quern
