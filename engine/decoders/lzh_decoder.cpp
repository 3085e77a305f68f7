#include "engine/decoders/lzh_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace quern {

namespace {

// What each row makes of its two parameters. Position code p stands for a match distance of
// 2^(p-1) + (p-1 more bits) + 1, so a dictionary of 2^bits takes bits + 1 codes. The window is
// what is decoded between two hand-ons, and at least the dictionary.
//
//   row   dictionary bits   position codes   count bits   window
//   lh4         12                13              4         26624
//   lh5         13                14              4         26624
//   lh6         15                16              5         65536
//   lh7         16                17              5         65536
constexpr unsigned PositionCodes(const LzhParameters& row) {
  return row.dictionaryBits + 1u;
}
// The small dictionaries (up to 8 KiB) share one window of 26 KiB: the whole dictionary and
// 18 KiB more decoded between two hand-ons.
constexpr std::size_t kSmallWindow = 26624;
constexpr std::size_t kLargeWindow = 65536;  // the largest dictionary itself
constexpr std::size_t WindowSize(const LzhParameters& row) {
  return row.dictionaryBits <= 13 ? kSmallWindow : kLargeWindow;
}
static_assert(PositionCodes(kLzhLh4) == 13 && WindowSize(kLzhLh4) == 26624);
static_assert(PositionCodes(kLzhLh5) == 14 && WindowSize(kLzhLh5) == 26624);
static_assert(PositionCodes(kLzhLh6) == 16 && WindowSize(kLzhLh6) == 65536);
static_assert(PositionCodes(kLzhLh7) == 17 && WindowSize(kLzhLh7) == 65536);

// The same in every row.
constexpr unsigned kLiterals = 256;        // symbols below this are bytes
constexpr unsigned kMinMatch = 3;          // symbol kLiterals stands for a match this long
constexpr unsigned kMaxCodeLength = 16;    // longest code any table may hold
constexpr unsigned kBlockSizeBits = 16;    // symbols in a block
constexpr unsigned kLengthCountBits = 5;   // count of code-length alphabet lengths
constexpr unsigned kLengthZerosAfter = 3;  // where a 2-bit zero run interrupts those lengths
constexpr unsigned kSymbolCountBits = 9;   // count of symbol lengths
constexpr unsigned kNoZeroRun = 0;         // position lengths have no such interruption
// Code-length alphabet: 0 one zero length, 1 a run of 3..18 zeros, 2 a run of 20..531 zeros,
// 3..18 a length of 1..16.
constexpr unsigned kShortRunBits = 4;
constexpr unsigned kShortRunBase = 3;
constexpr unsigned kLongRunBits = 9;
constexpr unsigned kLongRunBase = 20;
constexpr unsigned kLengthBase = 2;

}  // namespace

TLzhDecoder::TLzhDecoder(const LzhParameters& parameters)
    : positionCodes_(PositionCodes(parameters)),
      positionCodeBits_(parameters.positionCodeBits),
      windowSize_(WindowSize(parameters)),
      window_(windowSize_) {}

template <class Code>
bool TLzhDecoder::ReadSmallCode(Code& code, unsigned symbols, unsigned countBits,
                                unsigned zerosAfter) {
  const unsigned n = in_.Read(countBits);
  if (n == 0) {
    code.BuildSingle(in_.Read(countBits), symbols);
    return true;
  }
  if (n > symbols) return false;
  std::array<std::uint8_t, kLengthSymbols> lengths{};
  static_assert(kMaxPositionCodes <= kLengthSymbols);
  unsigned i = 0;
  while (i < n) {
    // 0..6 in three bits; 7 and up as 7 followed by a one bit for each more and a zero bit.
    unsigned length = in_.Peek() >> 13;
    if (length == 7) {
      for (std::uint32_t mask = 1u << 12; mask & in_.Peek(); mask >>= 1)
        ++length;
    }
    if (length > kMaxCodeLength) return false;
    in_.Consume(length < 7 ? 3 : length - 3);
    lengths[i++] = static_cast<std::uint8_t>(length);
    if (i == zerosAfter) {
      const unsigned zeros = in_.Read(2);
      if (i + zeros > symbols) return false;
      i += zeros;  // the lengths start out as zeros
    }
  }
  return code.Build(std::span(lengths.data(), symbols));
}

bool TLzhDecoder::ReadSymbolCode() {
  const unsigned n = in_.Read(kSymbolCountBits);
  if (n == 0) {
    symbolCode_.BuildSingle(in_.Read(kSymbolCountBits), kSymbols);
    return true;
  }
  if (n > kSymbols) return false;
  std::array<std::uint8_t, kSymbols> lengths{};
  unsigned i = 0;
  while (i < n) {
    const unsigned s = lengthCode_.Decode(in_);
    if (s == TLengthCode::kNoSymbol) return false;
    if (s >= kLengthBase + 1) {
      lengths[i++] = static_cast<std::uint8_t>(s - kLengthBase);
      continue;
    }
    const unsigned zeros = s == 0   ? 1
                           : s == 1 ? in_.Read(kShortRunBits) + kShortRunBase
                                    : in_.Read(kLongRunBits) + kLongRunBase;
    if (i + zeros > kSymbols) return false;
    i += zeros;  // the lengths start out as zeros
  }
  return symbolCode_.Build(lengths);
}

bool TLzhDecoder::StartBlock() {
  blockLeft_ = in_.Read(kBlockSizeBits);
  return blockLeft_ != 0 &&
         ReadSmallCode(lengthCode_, kLengthSymbols, kLengthCountBits, kLengthZerosAfter) &&
         ReadSymbolCode() &&
         ReadSmallCode(positionCode_, positionCodes_, positionCodeBits_, kNoZeroRun);
}

inline unsigned TLzhDecoder::DecodePosition() {
  const unsigned p = positionCode_.Decode(in_);
  if (p == TPositionCode::kNoSymbol) return kNoSymbol;
  if (p == 0) return 0;
  return (1u << (p - 1)) + in_.Read(p - 1);
}

TDecodeOutcome TLzhDecoder::Decode(TDecoderIo& io, std::int64_t unpackedSize) {
  if (unpackedSize <= 0) return TDecodeOutcome::Complete;
  in_.Start(io, windowSize_);
  blockLeft_ = 0;
  // Matches that reach back before the entry's first byte, which no packer makes, read zeros.
  std::fill(window_.begin(), window_.end(), 0);
  std::uint8_t* const window = window_.data();
  const std::size_t windowSize = windowSize_;
  std::size_t pos = 0;
  auto left = static_cast<std::uint64_t>(unpackedSize);
  TDecodeOutcome outcome = TDecodeOutcome::Complete;

  while (left > 0) {
    if (in_.PastEnd()) {
      outcome = TDecodeOutcome::InputEnded;
      break;
    }
    if (blockLeft_ == 0 && !StartBlock()) {
      outcome = Failure(TDecodeOutcome::BadTable);
      break;
    }
    --blockLeft_;
    const unsigned c = symbolCode_.Decode(in_);
    if (c < kLiterals) {
      window[pos++] = static_cast<std::uint8_t>(c);
      --left;
      if (pos == windowSize) {
        io.WriteDecoded(window, pos);
        pos = 0;
      }
      continue;
    }
    if (c == kNoSymbol) {
      outcome = Failure(TDecodeOutcome::BadCode);
      break;
    }
    const unsigned position = DecodePosition();
    if (position == kNoSymbol) {
      outcome = Failure(TDecodeOutcome::BadCode);
      break;
    }
    std::size_t length = c - kLiterals + kMinMatch;
    if (length > left) length = static_cast<std::size_t>(left);
    left -= length;
    const std::size_t distance = position + 1;  // at most the window size
    std::size_t from = pos >= distance ? pos - distance : pos + windowSize - distance;
    if (from + length <= windowSize && pos + length <= windowSize) {
      std::uint8_t* to = window + pos;
      const std::uint8_t* source = window + from;
      const std::size_t gap = from > pos ? from - pos : pos - from;
      pos += length;
      if (distance == 1) {
        std::memset(to, *source, length);  // a run of the last byte
        length = 0;
      } else if (gap >= 8) {
        // Eight bytes at a time, each step reading none of what it writes: as byte by byte.
        for (; length >= 8; length -= 8, to += 8, source += 8)
          std::memcpy(to, source, 8);
      }
      while (length-- > 0)
        *to++ = *source++;
      if (pos == windowSize) {
        io.WriteDecoded(window, pos);
        pos = 0;
      }
      continue;
    }
    while (length-- > 0) {
      window[pos++] = window[from++];
      if (from == windowSize) from = 0;
      if (pos == windowSize) {
        io.WriteDecoded(window, pos);
        pos = 0;
      }
    }
  }
  if (pos > 0) io.WriteDecoded(window, pos);
  return outcome;
}

}  // namespace quern
