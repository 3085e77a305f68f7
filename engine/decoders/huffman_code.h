// A static canonical prefix code, read most significant bit first: built once per block from
// the code lengths a stream sends, then used to decode symbols from a bit reader. One lookup in
// a table of TableBits bits decodes every code up to that long; a longer code continues in a
// second table of the remaining 16 - TableBits bits, linked from the first. Each table entry
// carries the symbol and the number of bits its code takes, so a decode is a lookup, a shift and
// no branch for the common case. Every decoder with static Huffman codes keeps one instance per
// code.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bit_reader.h"

namespace quern {

template <unsigned TableBits, unsigned MaxSymbols>
class THuffmanCode {
 public:
  static constexpr unsigned kMaxLength = 16;  // longest code a stream may send
  static constexpr unsigned kNoSymbol = ~0u;  // what Decode returns when no code matches
  static_assert(TableBits >= 1 && TableBits < kMaxLength);

  // Builds the code of `lengths` (one per symbol, at most MaxSymbols; 0: the symbol has no code;
  // none above kMaxLength), codes assigned shortest first and, within a length, by symbol. False
  // when the lengths make no complete prefix code: over-full (more codes than the lengths leave
  // room for, which would write past the table) or incomplete. Lengths that are all 0 make a
  // code that fails every decode.
  bool Build(std::span<const std::uint8_t> lengths);
  // A code of one symbol, whose code takes no bits. A symbol at or past `symbols` makes a code
  // that fails every decode.
  void BuildSingle(unsigned symbol, unsigned symbols);

  // The table entry for a code that starts at the top of `next16` (the next 16 bits of the
  // stream, the first in bit 15): its symbol with Symbol(), at least MaxSymbols when no code
  // matches, and the bits it takes with Length(). For decoders that keep the bits in registers.
  std::uint32_t Lookup(std::uint32_t next16) const {
    std::uint32_t entry = table_[next16 >> (kMaxLength - TableBits)];
    if (entry & kLink) entry = table_[(entry >> kSymbolShift) + (next16 & kSubMask)];
    return entry;
  }
  static unsigned Symbol(std::uint32_t entry) { return entry >> kSymbolShift; }
  static unsigned Length(std::uint32_t entry) { return entry & kLengthMask; }

  // The symbol whose code the next bits of `in` start with, moving past that code; kNoSymbol,
  // moving past nothing, when none does.
  unsigned Decode(TBitReader& in) const {
    const std::uint32_t entry = Lookup(in.Peek());
    if (Symbol(entry) >= MaxSymbols) return kNoSymbol;
    in.Consume(Length(entry));
    return Symbol(entry);
  }

 private:
  // Entry layout: the symbol (or, with kLink, where the second-level table starts) in the top 16
  // bits, the code length in the low bits.
  static constexpr unsigned kSymbolShift = 16;
  static constexpr std::uint32_t kLengthMask = 0x1F;
  static constexpr std::uint32_t kLink = 0x100;
  static constexpr unsigned kMissing = 0xFFFF;  // the symbol of an entry no code reaches
  static constexpr std::uint32_t kMissingEntry = std::uint32_t{kMissing} << kSymbolShift;
  static_assert(MaxSymbols < kMissing, "symbols stay below the missing-code mark");
  static constexpr unsigned kSubBits = kMaxLength - TableBits;  // second-level index width
  static constexpr std::uint32_t kSubMask = (1u << kSubBits) - 1;
  // A second-level table serves one first-level entry and holds at least two codes, so there
  // are at most MaxSymbols / 2 of them.
  static constexpr std::size_t kEntries =
      (std::size_t{1} << TableBits) + (MaxSymbols / 2) * (std::size_t{1} << kSubBits);

  static std::uint32_t Entry(unsigned symbol, unsigned length) {
    return (std::uint32_t{symbol} << kSymbolShift) | length;
  }

  std::array<std::uint32_t, kEntries> table_{};  // first level, then the second-level tables
};

template <unsigned TableBits, unsigned MaxSymbols>
void THuffmanCode<TableBits, MaxSymbols>::BuildSingle(unsigned symbol, unsigned symbols) {
  const bool valid = symbol < std::min(symbols, MaxSymbols);
  std::fill_n(table_.begin(), std::size_t{1} << TableBits,
              valid ? Entry(symbol, 0) : kMissingEntry);
}

template <unsigned TableBits, unsigned MaxSymbols>
bool THuffmanCode<TableBits, MaxSymbols>::Build(std::span<const std::uint8_t> lengths) {
  if (lengths.size() > MaxSymbols) return false;
  const auto symbols = static_cast<unsigned>(lengths.size());

  std::uint32_t count[kMaxLength + 1] = {};
  for (unsigned i = 0; i < symbols; ++i) {
    if (lengths[i] > kMaxLength) return false;
    ++count[lengths[i]];
  }
  // How much of the 16-bit code space the lengths fill, summed in 32 bits: an over-full code
  // (four one-bit codes, say) must not pass as complete the way it would in 16-bit arithmetic.
  std::uint32_t filled = 0;
  for (unsigned k = 1; k <= kMaxLength; ++k)
    filled += count[k] << (kMaxLength - k);
  if (filled == 0) {
    std::fill_n(table_.begin(), std::size_t{1} << TableBits, kMissingEntry);
    return true;
  }
  if (filled != std::uint32_t{1} << kMaxLength) return false;

  // Symbols in code order: by length, then by symbol. Walked so, the codes rise, and the first
  // code below a first-level entry starts its second-level table at offset 0.
  std::array<std::uint16_t, MaxSymbols> sorted;
  std::uint32_t offset[kMaxLength + 2];
  offset[1] = 0;
  for (unsigned k = 1; k <= kMaxLength; ++k)
    offset[k + 1] = offset[k] + count[k];
  for (unsigned symbol = 0; symbol < symbols; ++symbol)
    if (lengths[symbol] != 0)
      sorted[offset[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);

  // A complete code covers every first-level entry and every entry of each second-level table,
  // so nothing needs clearing beforehand.
  const std::uint32_t coded = offset[kMaxLength + 1];
  std::uint32_t code = 0;  // the next code, as the top bits of a 16-bit number
  std::size_t nextSub = std::size_t{1} << TableBits;
  std::size_t sub = 0;  // where the current second-level table starts
  for (std::uint32_t i = 0; i < coded; ++i) {
    const unsigned symbol = sorted[i];
    const unsigned length = lengths[symbol];
    const std::uint32_t entry = Entry(symbol, length);
    if (length <= TableBits) {
      std::fill_n(table_.begin() + (code >> kSubBits), std::size_t{1} << (TableBits - length),
                  entry);
    } else {
      if ((code & kSubMask) == 0) {
        sub = nextSub;
        nextSub += std::size_t{1} << kSubBits;
        table_[code >> kSubBits] = (static_cast<std::uint32_t>(sub) << kSymbolShift) | kLink;
      }
      std::fill_n(table_.begin() + sub + (code & kSubMask), std::size_t{1} << (kMaxLength - length),
                  entry);
    }
    code += 1u << (kMaxLength - length);
  }
  return true;
}

}  // namespace quern
