// The LZH static-Huffman decoder: LZSS with Huffman-coded blocks, one algorithm for every
// dictionary size (BH methods 1 and 3, LHA -lh4- to -lh7- and -lhx-).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bit_reader.h"
#include "decoder_io.h"
#include "huffman_code.h"

namespace quern {

// One row per coding; the decoder is the same for all.
struct LzhParameters {
  std::uint8_t dictionaryBits;    // 12, 13, 15, 16 or 19
  std::uint8_t positionCodeBits;  // 4 or 5: count width of the position-code length table

  bool operator==(const LzhParameters&) const = default;
};

inline constexpr LzhParameters kLzhLh4{12, 4};
inline constexpr LzhParameters kLzhLh5{13, 4};  // also BH method 1
inline constexpr LzhParameters kLzhLh6{15, 5};  // also BH method 3
inline constexpr LzhParameters kLzhLh7{16, 5};
inline constexpr LzhParameters kLzhLhx{19, 5};  // a 512 KiB dictionary

class TLzhDecoder {
 public:
  explicit TLzhDecoder(const LzhParameters& parameters);

  // The decoder `kept` holds when it decodes `parameters`, else a new one put there. One
  // decoder per coding serves a whole run: its buffers and tables are made once, not for every
  // small entry. Each thread keeps its own.
  static TLzhDecoder& For(std::unique_ptr<TLzhDecoder>& kept, const LzhParameters& parameters) {
    if (!kept || kept->Parameters() != parameters) kept = std::make_unique<TLzhDecoder>(parameters);
    return *kept;
  }

  const LzhParameters& Parameters() const { return parameters_; }

  // Decodes one entry of `unpackedSize` bytes, pulling packed bytes from `io` and pushing
  // decoded ones to it, a block at a time. Never produces more than `unpackedSize` bytes; stops
  // early, without a report, on a corrupt block or when the packed input runs out, and says why
  // (the caller's CRC check then fails). Exceptions from `io` pass through.
  TDecodeOutcome Decode(TDecoderIo& io, std::int64_t unpackedSize);

 private:
  static constexpr unsigned kSymbols = 510;          // literals 0..255, match lengths 3..256
  static constexpr unsigned kLengthSymbols = 19;     // codes of the symbol code lengths
  static constexpr unsigned kMaxPositionCodes = 20;  // with a 19-bit dictionary
  static constexpr unsigned kSymbolTableBits = 12;   // direct lookup width, symbols
  static constexpr unsigned kSmallTableBits = 8;     // direct lookup width, the others
  using TSymbolCode = THuffmanCode<kSymbolTableBits, kSymbols>;
  using TLengthCode = THuffmanCode<kSmallTableBits, kLengthSymbols>;
  using TPositionCode = THuffmanCode<kSmallTableBits, kMaxPositionCodes>;
  static constexpr unsigned kNoSymbol = TSymbolCode::kNoSymbol;  // above every position too

  // Reads a block's header and its three codes; false when they are corrupt.
  bool StartBlock();
  // The code of the code-length alphabet or of the positions, sent as lengths of `symbols`
  // symbols. After `zerosAfter` lengths (0: never) a 2-bit count of zero lengths follows.
  template <class Code>
  bool ReadSmallCode(Code& code, unsigned symbols, unsigned countBits, unsigned zerosAfter);
  // The code of the literals and match lengths, its lengths coded with the code-length code.
  bool ReadSymbolCode();
  // Hands on what is left of the block being decoded and says why decoding ended.
  static TDecodeOutcome Finish(TDecoderIo& io, std::uint8_t* start, std::uint8_t* out,
                               TDecodeOutcome outcome);
  // What a failure to decode stands for: the end of a cut stream once the input is used up.
  TDecodeOutcome Failure(TDecodeOutcome corrupt) const {
    return in_.PastInput() ? TDecodeOutcome::InputEnded : corrupt;
  }

  LzhParameters parameters_;
  unsigned positionCodes_;      // position codes: dictionary bits + 1
  unsigned positionCodeBits_;   // width of the position-code count in a block header
  std::size_t dictionarySize_;  // the farthest a match reaches back
  TBitReader in_;               // the packed bits
  // The dictionary's worth of history, then decoded bytes not yet handed on, then slack for
  // whole-word copies. Left uninitialised: Decode clears the history and writes the rest
  // before reading it.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint32_t blockLeft_ = 0;  // symbols still to decode in the current block
  TLengthCode lengthCode_;       // the current block's code of symbol code lengths
  TSymbolCode symbolCode_;       // its literals and match lengths
  TPositionCode positionCode_;   // its match positions
};

}  // namespace quern
