// The -lh3- decoder (LHarc 2's static-Huffman method): LZSS over an 8 KiB window with matches of
// 3 to 256 bytes, in blocks of Huffman-coded symbols. A block starts with its symbol count (16
// bits), then the code of its 286 symbols as one length each (a 0 bit: no code; a 1 bit and 4
// bits: the length minus one), then a bit that says whether its own position code follows (one
// 4-bit length for each of 128 codes) or the fixed one applies. In both lists three lengths of 1
// first stand for a code of one symbol, given in the next 9 (symbols) or 7 (positions) bits.
// Symbols 0-255 are bytes, 256-284 matches of 3-31 bytes, and 285 is followed by 8 bits that
// add to it (matches of 32 bytes and up). A match position is its upper 7 bits in the position
// code followed by 6 plain bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../decoders/bit_reader.h"
#include "../decoders/decoder_io.h"
#include "../decoders/huffman_code.h"
#include "flat_window.h"

namespace quern {

class TLh3Decoder {
 public:
  TLh3Decoder();

  // Decodes one entry of `unpackedSize` bytes, pulling packed bytes from `io` and pushing decoded
  // ones to it in blocks of kBlockSize bytes (the last one shorter). Never produces more than
  // `unpackedSize` bytes; stops early on a corrupt block or when the packed input runs out, and
  // says why (the caller's CRC check then fails). Exceptions from `io` pass through.
  TDecodeOutcome Decode(TDecoderIo& io, std::int64_t unpackedSize);

  static constexpr std::size_t kBlockSize = TFlatWindow::kBlockSize;

 private:
  static constexpr unsigned kSymbols = 286;
  static constexpr unsigned kPositionCodes = 128;
  using TSymbolCode = THuffmanCode<12, kSymbols>;
  using TPositionCode = THuffmanCode<8, kPositionCodes>;

  // Reads a block's header and its two codes; false when they are corrupt.
  bool StartBlock();
  bool ReadSymbolCode();
  bool ReadPositionCode();
  // What a failure to decode stands for: the end of a cut stream once the input is used up.
  TDecodeOutcome Failure(TDecodeOutcome corrupt) const {
    return in_.PastInput() ? TDecodeOutcome::InputEnded : corrupt;
  }

  TBitReader in_;
  TFlatWindow window_;
  std::uint32_t blockLeft_ = 0;  // symbols still to decode in the current block
  TSymbolCode symbolCode_;
  TPositionCode positionCode_;
  TPositionCode fixedPositionCode_;  // the code a block without its own uses
};

}  // namespace quern
