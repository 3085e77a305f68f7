// The -pm1- decoder (PMarc 1's method): LZSS over a 16 KiB window with fixed codes, read most
// significant bit first. The stream opens with 5 bits that choose one of 32 codes for literal
// classes; then each command is a bit:
//
//   1  a run of 1 to 216 literals, then (unless the run is 216 long) a copy
//   0  a copy
//
// A literal is a class (by the chosen code) and the value's place in the byte history. A copy is
// a distance class, a length for the classes that do not imply 2 bytes, and the distance. Which
// classes can be sent, and how many bits a distance takes, grow with the bytes written so far:
// a distance never reaches before the first byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/decoders/bit_reader.h"
#include "engine/decoders/decoder_io.h"
#include "engine/lha/lzss_window.h"
#include "engine/lha/pm_history.h"

namespace quern {

class TPm1Decoder {
 public:
  // Decodes one entry of `unpackedSize` bytes, pulling packed bytes from `io` and pushing decoded
  // ones to it in blocks of kBlockSize bytes (the last one shorter). Never produces more than
  // `unpackedSize` bytes. Stops early with InputEnded when the packed bytes run out (some
  // packers end a stream a little short: zero bits stand in for a few bytes past the end), or
  // BadData for a copy from before the first byte. Exceptions from `io` pass through.
  TDecodeOutcome Decode(TDecoderIo& io, std::int64_t unpackedSize);

  using TWindow = TLzssWindow<16384>;
  static constexpr std::size_t kBlockSize = TWindow::kBlockSize;  // decoded bytes handed on at once

 private:
  // One literal, by the chosen class code.
  std::uint8_t ReadLiteral(unsigned code);
  // One copy command; false for a distance before the first byte.
  bool Copy(TWindow& out, std::uint64_t& written, std::uint64_t size);

  TBitReader in_;
  TPmByteHistory history_;
};

}  // namespace quern
