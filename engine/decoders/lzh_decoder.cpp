#include "engine/decoders/lzh_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace quern {

namespace {

// What each row makes of its two parameters. Position code p stands for a match distance of
// 2^(p-1) + (p-1 more bits) + 1, so a dictionary of 2^bits takes bits + 1 codes.
//
//   row   dictionary bits   position codes   count bits
//   lh4         12                13              4
//   lh5         13                14              4
//   lh6         15                16              5
//   lh7         16                17              5
//   lhx         19                20              5
constexpr unsigned PositionCodes(const LzhParameters& row) {
  return row.dictionaryBits + 1u;
}
static_assert(PositionCodes(kLzhLh4) == 13 && PositionCodes(kLzhLh7) == 17);
static_assert(PositionCodes(kLzhLhx) == 20);

// Decoded bytes are handed on in blocks of this size; the dictionary's worth before a block
// moves to the front of the buffer when the block has been handed on.
constexpr std::size_t kOutputBlock = std::size_t{128} << 10;
constexpr std::size_t kInputChunk = std::size_t{64} << 10;  // packed bytes asked for at a time

// The same in every row.
constexpr unsigned kLiterals = 256;  // symbols below this are bytes
constexpr unsigned kMinMatch = 3;    // symbol kLiterals stands for a match this long
constexpr unsigned kMaxMatch = 256;  // and the last symbol for one this long
// Past the output block: a match started just before its end, copied in whole words, and the
// literals decoded beside it.
constexpr std::size_t kSlack = kMaxMatch + 16;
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
    : parameters_(parameters),
      positionCodes_(PositionCodes(parameters)),
      positionCodeBits_(parameters.positionCodeBits),
      dictionarySize_(std::size_t{1} << parameters.dictionaryBits),
      buffer_(new std::uint8_t[dictionarySize_ + kOutputBlock + kSlack]) {}

template <class Code>
bool TLzhDecoder::ReadSmallCode(Code& code, unsigned symbols, unsigned countBits,
                                unsigned zerosAfter) {
  const unsigned n = in_.Read(countBits);
  if (n == 0) {
    code.BuildSingle(in_.Read(countBits), symbols);
    return true;
  }
  if (n > symbols) return false;
  std::array<std::uint8_t, std::max(kLengthSymbols, kMaxPositionCodes)> lengths{};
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

TDecodeOutcome TLzhDecoder::Decode(TDecoderIo& io, std::int64_t unpackedSize) {
  if (unpackedSize <= 0) return TDecodeOutcome::Complete;
  in_.Start(io, kInputChunk);
  blockLeft_ = 0;
  // Matches that reach back before the entry's first byte, which no packer makes, read zeros.
  std::uint8_t* const history = buffer_.get();
  std::fill_n(history, dictionarySize_, 0);
  std::uint8_t* const start = history + dictionarySize_;  // the block being decoded
  std::uint8_t* const full = start + kOutputBlock;        // where it is handed on
  std::uint8_t* out = start;
  auto left = static_cast<std::uint64_t>(unpackedSize);
  TDecodeOutcome outcome = TDecodeOutcome::Complete;
  TBitReader::TCursor bits = in_.Take();

  std::uint32_t blockLeft = 0;  // blockLeft_, kept where stores of decoded bytes cannot touch it

  while (left > 0) {
    if (out >= full) {
      io.WriteDecoded(start, static_cast<std::size_t>(out - start));
      std::memmove(history, out - dictionarySize_, dictionarySize_);
      out = start;
    }
    // At least 56 bits: enough for a symbol, a position code and its extra bits (16 + 16 + 18).
    if (!in_.Refill(bits)) {
      outcome = TDecodeOutcome::InputEnded;
      break;
    }
    if (blockLeft == 0) {
      in_.Put(bits);
      if (!StartBlock()) {
        outcome = Failure(TDecodeOutcome::BadTable);
        return Finish(io, start, out, outcome);
      }
      blockLeft = blockLeft_;
      bits = in_.Take();
      continue;
    }
    std::uint32_t entry = symbolCode_.Lookup(bits.Peek());
    unsigned c = TSymbolCode::Symbol(entry);
    if (c < kLiterals) {
      bits.Consume(TSymbolCode::Length(entry));
      *out++ = static_cast<std::uint8_t>(c);
      // Two more literals fit in the bits at hand: a code takes at most 16 of the 40 left.
      unsigned taken = 1;
      const unsigned most = blockLeft >= 3 && left >= 3 ? 3 : 1;
      for (; taken < most; ++taken) {
        entry = symbolCode_.Lookup(bits.Peek());
        c = TSymbolCode::Symbol(entry);
        if (c >= kLiterals) break;
        bits.Consume(TSymbolCode::Length(entry));
        *out++ = static_cast<std::uint8_t>(c);
      }
      blockLeft -= taken;
      left -= taken;
      continue;
    }
    --blockLeft;
    if (c >= kSymbols) {
      in_.Put(bits);
      outcome = Failure(TDecodeOutcome::BadCode);
      return Finish(io, start, out, outcome);
    }
    bits.Consume(TSymbolCode::Length(entry));
    entry = positionCode_.Lookup(bits.Peek());
    const unsigned p = TPositionCode::Symbol(entry);
    if (p >= kMaxPositionCodes) {
      in_.Put(bits);
      outcome = Failure(TDecodeOutcome::BadCode);
      return Finish(io, start, out, outcome);
    }
    bits.Consume(TPositionCode::Length(entry));
    // The code was built for positionCodes_ symbols only, so the distance stays within the
    // dictionary: never before the buffer's start.
    std::size_t distance = 1;
    if (p > 0) {
      // Plain bits below the leading one: up to 18 (-lhx-), read 16 at most at a time.
      const unsigned extra = p - 1;
      const std::uint32_t high = extra > 16 ? bits.Read(extra - 16) << 16 : 0;
      distance += (std::size_t{1} << extra) + (high | bits.Read(std::min(extra, 16u)));
    }
    std::size_t length = c - kLiterals + kMinMatch;
    if (length > left) length = static_cast<std::size_t>(left);
    left -= length;
    const std::uint8_t* from = out - distance;
    std::uint8_t* to = out;
    out += length;
    if (distance >= 8) {
      // Eight bytes a step, each reading only bytes already final; the last step may write up
      // to seven bytes past the match, into what comes next or the slack.
      for (std::ptrdiff_t n = static_cast<std::ptrdiff_t>(length); n > 0;
           n -= 8, to += 8, from += 8)
        std::memcpy(to, from, 8);
    } else if (distance == 1) {
      std::memset(to, *from, length);  // a run of the last byte
    } else {
      for (; to != out; ++to, ++from)
        *to = *from;
    }
  }
  in_.Put(bits);
  return Finish(io, start, out, outcome);
}

TDecodeOutcome TLzhDecoder::Finish(TDecoderIo& io, std::uint8_t* start, std::uint8_t* out,
                                   TDecodeOutcome outcome) {
  if (out > start) io.WriteDecoded(start, static_cast<std::size_t>(out - start));
  return outcome;
}

}  // namespace quern
