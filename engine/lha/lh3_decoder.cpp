#include "engine/lha/lh3_decoder.h"

#include <array>
#include <span>

#include "engine/lha/lharc2_symbols.h"

namespace quern {

namespace {

using namespace lharc2;

constexpr unsigned kBlockSizeBits = 16;   // symbols in a block
constexpr unsigned kLengthBits = 4;       // a code length (symbols: minus one)
constexpr unsigned kSymbolBits = 9;       // the symbol of a one-symbol code
constexpr unsigned kPositionBits = 7;     // the upper position bits of a one-symbol code
constexpr unsigned kLowPositionBits = 6;  // plain bits after the position code
// Three lengths of 1 cannot start a prefix code: they announce a code of one symbol.
constexpr unsigned kOneSymbolMark = 3;

// The fixed position code: lengths that never fall as the codes rise, 2 bits for the nearest
// 64 bytes and 9 bits for the farthest codes.
//
//   codes    length        codes    length
//   0          2           13-30      7
//   1-2        4           31-77      8
//   3-5        5           78-127     9
//   6-12       6
constexpr std::array<std::uint8_t, 128> MakeFixedPositionLengths() {
  constexpr unsigned kFirstOfLength[] = {0, 0, 0, 1, 1, 3, 6, 13, 31, 78, 128};  // by length
  std::array<std::uint8_t, 128> lengths{};
  for (unsigned length = 2; length <= 9; ++length)
    for (unsigned code = kFirstOfLength[length]; code < kFirstOfLength[length + 1]; ++code)
      lengths[code] = static_cast<std::uint8_t>(length);
  return lengths;
}
constexpr std::array<std::uint8_t, 128> kFixedPositionLengths = MakeFixedPositionLengths();
static_assert(kFixedPositionLengths[0] == 2 && kFixedPositionLengths[2] == 4);
static_assert(kFixedPositionLengths[77] == 8 && kFixedPositionLengths[127] == 9);

// Whether lengths[0..2] are the one-symbol mark.
bool IsOneSymbolMark(std::span<const std::uint8_t> lengths) {
  return lengths[0] == 1 && lengths[1] == 1 && lengths[2] == 1;
}

}  // namespace

TLh3Decoder::TLh3Decoder() : window_(kDictionary, kLongestMatch) {
  fixedPositionCode_.Build(kFixedPositionLengths);
}

bool TLh3Decoder::ReadSymbolCode() {
  std::array<std::uint8_t, kSymbols> lengths{};
  for (unsigned i = 0; i < kSymbols; ++i) {
    if (in_.Read(1) != 0) lengths[i] = static_cast<std::uint8_t>(in_.Read(kLengthBits) + 1);
    if (i + 1 == kOneSymbolMark && IsOneSymbolMark(lengths)) {
      const unsigned symbol = in_.Read(kSymbolBits);
      if (symbol >= kSymbols) return false;
      symbolCode_.BuildSingle(symbol, kSymbols);
      return true;
    }
  }
  return symbolCode_.Build(lengths);
}

bool TLh3Decoder::ReadPositionCode() {
  std::array<std::uint8_t, kPositionCodes> lengths{};
  for (unsigned i = 0; i < kPositionCodes; ++i) {
    lengths[i] = static_cast<std::uint8_t>(in_.Read(kLengthBits));
    if (i + 1 == kOneSymbolMark && IsOneSymbolMark(lengths)) {
      positionCode_.BuildSingle(in_.Read(kPositionBits), kPositionCodes);
      return true;
    }
  }
  return positionCode_.Build(lengths);
}

bool TLh3Decoder::StartBlock() {
  blockLeft_ = in_.Read(kBlockSizeBits);
  if (blockLeft_ == 0 || !ReadSymbolCode()) return false;
  if (in_.Read(1) != 0) return ReadPositionCode();
  positionCode_ = fixedPositionCode_;
  return true;
}

TDecodeOutcome TLh3Decoder::Decode(TDecoderIo& io, std::int64_t unpackedSize) {
  if (unpackedSize <= 0) return TDecodeOutcome::Complete;
  in_.Start(io, kBlockSize);
  window_.Start(unpackedSize);
  blockLeft_ = 0;
  TDecodeOutcome outcome = TDecodeOutcome::Complete;

  while (!window_.Full()) {
    if (in_.PastEnd()) {
      outcome = TDecodeOutcome::InputEnded;
      break;
    }
    if (blockLeft_ == 0 && !StartBlock()) {
      outcome = Failure(TDecodeOutcome::BadTable);
      break;
    }
    --blockLeft_;
    unsigned c = symbolCode_.Decode(in_);
    if (c < kLiterals) {
      window_.Literal(io, static_cast<std::uint8_t>(c));
      continue;
    }
    if (c == TSymbolCode::kNoSymbol) {
      outcome = Failure(TDecodeOutcome::BadCode);
      break;
    }
    if (c == kEscape) c += in_.Read(kEscapeBits);
    const unsigned upper = positionCode_.Decode(in_);
    if (upper == TPositionCode::kNoSymbol) {
      outcome = Failure(TDecodeOutcome::BadCode);
      break;
    }
    const std::size_t distance = (upper << kLowPositionBits | in_.Read(kLowPositionBits)) + 1u;
    window_.Match(io, distance, c - kLiterals + kMinMatch);
  }
  const TDecodeOutcome finished = window_.Finish(io);
  return outcome == TDecodeOutcome::Complete ? finished : outcome;
}

}  // namespace quern
