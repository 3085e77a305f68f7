// A static canonical prefix code, read most significant bit first: built once per block from
// the code lengths a stream sends, then used to decode symbols from a bit reader. The next
// TableBits bits are looked up directly; a code longer than that continues as a binary tree
// below its table entry. Every decoder with static Huffman codes keeps one instance per code.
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
  static_assert(3 * MaxSymbols <= 0xFFFF, "symbols and tree nodes share 16-bit entries");

  // Builds the code of `lengths` (one per symbol, at most MaxSymbols; 0: the symbol has no code;
  // none above kMaxLength), codes assigned shortest first and, within a length, by symbol. False
  // when the lengths make no complete prefix code: over-full (more codes than the lengths leave
  // room for, which would write past the table) or incomplete. Lengths that are all 0 make a
  // code that fails every decode.
  bool Build(std::span<const std::uint8_t> lengths);
  // A code of one symbol, whose code takes no bits. A symbol at or past `symbols` makes a code
  // that fails every decode.
  void BuildSingle(unsigned symbol, unsigned symbols);

  // The symbol whose code the next bits of `in` start with, moving past that code; kNoSymbol,
  // moving past nothing, when none does.
  unsigned Decode(TBitReader& in) const {
    unsigned symbol = table_[in.Peek() >> (16 - TableBits)];
    if (symbol >= kFirstNode) {
      symbol = WalkTree(symbol, in.Peek());
      if (symbol == kNoSymbol) return kNoSymbol;
    }
    in.Consume(lengths_[symbol]);
    return symbol;
  }

 private:
  // Table and tree values from here on are tree nodes, whatever the code's own symbol count, so
  // that telling a symbol from a node compares with a constant. A node at or past nodeEnd_ is
  // missing: reaching it fails the decode.
  static constexpr unsigned kFirstNode = MaxSymbols;

  // The symbol of a code longer than the direct lookup, down the tree from `node` by the bits
  // that follow the looked-up ones.
  unsigned WalkTree(unsigned node, std::uint32_t bits) const {
    for (std::uint32_t mask = 1u << (15 - TableBits); node >= kFirstNode; mask >>= 1) {
      if (node >= nodeEnd_ || mask == 0) return kNoSymbol;
      node = (bits & mask) ? right_[node - kFirstNode] : left_[node - kFirstNode];
    }
    return node;
  }

  unsigned nodeEnd_ = kFirstNode;                   // tree nodes in use: kFirstNode up to this
  std::array<std::uint8_t, MaxSymbols> lengths_{};  // code length by symbol
  std::array<std::uint16_t, std::size_t{1} << TableBits> table_{};  // next bits -> symbol or node
  std::array<std::uint16_t, 2 * MaxSymbols> left_{};   // tree nodes: the child for a 0 bit
  std::array<std::uint16_t, 2 * MaxSymbols> right_{};  // tree nodes: the child for a 1 bit
};

template <unsigned TableBits, unsigned MaxSymbols>
void THuffmanCode<TableBits, MaxSymbols>::BuildSingle(unsigned symbol, unsigned symbols) {
  nodeEnd_ = kFirstNode;
  lengths_.fill(0);
  // A symbol out of range becomes a missing node.
  table_.fill(
      static_cast<std::uint16_t>(symbol < std::min(symbols, MaxSymbols) ? symbol : kFirstNode));
}

template <unsigned TableBits, unsigned MaxSymbols>
bool THuffmanCode<TableBits, MaxSymbols>::Build(std::span<const std::uint8_t> lengths) {
  if (lengths.size() > MaxSymbols) return false;
  const auto symbols = static_cast<unsigned>(lengths.size());
  nodeEnd_ = kFirstNode;
  std::copy(lengths.begin(), lengths.end(), lengths_.begin());
  std::fill(lengths_.begin() + symbols, lengths_.end(), 0);

  std::uint32_t count[kMaxLength + 1] = {};
  for (unsigned i = 0; i < symbols; ++i) {
    if (lengths_[i] > kMaxLength) return false;
    ++count[lengths_[i]];
  }
  // start[k]: the first code of length k, as the top bits of a 16-bit number.
  std::uint32_t start[kMaxLength + 2];
  start[1] = 0;
  for (unsigned k = 1; k <= kMaxLength; ++k)
    start[k + 1] = start[k] + (count[k] << (kMaxLength - k));
  if (start[kMaxLength + 1] == 0) {
    table_.fill(static_cast<std::uint16_t>(kFirstNode));  // a missing node: every decode fails
    return true;
  }
  // Summed in 32 bits: an over-full code (four one-bit codes, say) must not pass as complete
  // the way it would in 16-bit arithmetic.
  if (start[kMaxLength + 1] != std::uint32_t{1} << kMaxLength) return false;

  constexpr unsigned kJut = kMaxLength - TableBits;  // code bits below the direct lookup
  std::uint32_t weight[kMaxLength + 1];
  for (unsigned k = 1; k <= TableBits; ++k) {
    start[k] >>= kJut;
    weight[k] = 1u << (TableBits - k);
  }
  for (unsigned k = TableBits + 1; k <= kMaxLength; ++k)
    weight[k] = 1u << (kMaxLength - k);
  // The entries where longer codes begin are tree roots, made as codes arrive.
  std::fill(table_.begin() + (start[TableBits + 1] >> kJut), table_.end(), 0);

  const unsigned maxNodes = kFirstNode + 2 * symbols;
  constexpr std::uint32_t kFirstBelowTable = 1u << (kJut - 1);
  for (unsigned symbol = 0; symbol < symbols; ++symbol) {
    const unsigned length = lengths_[symbol];
    if (length == 0) continue;
    std::uint32_t code = start[length];
    start[length] += weight[length];
    if (length <= TableBits) {
      std::fill_n(table_.begin() + code, weight[length], static_cast<std::uint16_t>(symbol));
      continue;
    }
    std::uint16_t* slot = &table_[code >> kJut];
    for (unsigned depth = length - TableBits; depth > 0; --depth) {
      if (*slot == 0) {
        if (nodeEnd_ >= maxNodes) return false;
        left_[nodeEnd_ - kFirstNode] = right_[nodeEnd_ - kFirstNode] = 0;
        *slot = static_cast<std::uint16_t>(nodeEnd_++);
      }
      const unsigned node = *slot - kFirstNode;
      slot = (code & kFirstBelowTable) ? &right_[node] : &left_[node];
      code <<= 1;
    }
    *slot = static_cast<std::uint16_t>(symbol);
  }
  return true;
}

}  // namespace quern
