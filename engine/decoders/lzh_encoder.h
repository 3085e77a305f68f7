// The LZH static-Huffman encoder: the decoder's coding (LZSS matches of 3 to 256 bytes, blocks
// of up to 65,535 symbols with their own Huffman codes) for the rows that writers make: LHA
// -lh5-, -lh6- and -lh7-, BH methods 1 and 3.
//
//   TLzhEncoder encoder(kLzhLh5, 6, [&](std::span<const std::uint8_t> packed) {
//     return WriteOut(packed);  // false stops the encoder
//   });
//   encoder.Write(bytes);  // as often as needed
//   encoder.Finish();
//
// Memory is bounded whatever the input's size: a window of the dictionary plus a fixed chunk,
// the match finder's tables and one block of symbols.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "lzh_decoder.h"

namespace quern {

class TLzhEncoder {
 public:
  // Takes packed bytes; false when they could not be kept, which stops the encoder.
  using TSink = std::function<bool(std::span<const std::uint8_t>)>;

  static constexpr int kMinLevel = 1;      // fastest
  static constexpr int kDefaultLevel = 6;  // lazy matching
  static constexpr int kMaxLevel = 9;      // near-optimal parsing

  // `level` is clamped to kMinLevel..kMaxLevel.
  TLzhEncoder(const LzhParameters& parameters, int level, TSink sink);

  // Packs the bytes (kept in the window until enough follow them). False once the sink failed.
  bool Write(std::span<const std::uint8_t> bytes);
  // Packs what is left and hands on the last bits, padded to a byte. False when the sink failed.
  bool Finish();

  std::uint64_t PackedBytes() const { return packedBytes_; }

 private:
  struct Match {
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
  };
  struct LevelRow {
    std::uint32_t chain;     // candidates looked at per position
    std::uint32_t good;      // a match this long already: look at a quarter as many
    std::uint32_t nice;      // a match this long ends the search
    std::uint32_t lazy;      // a match this long is taken without trying the next position
    bool lazyMatching;       // try the next position before taking a match
    bool optimal;            // choose matches by their cost in bits over a stretch
    std::size_t splitChunk;  // symbols between the places a block may end early
  };
  static const LevelRow& RowFor(int level);

  // Parses the window up to `limit` (positions whose matches may still see all their bytes).
  void Parse(std::size_t limit);
  void ParseGreedyOrLazy(std::size_t limit);
  void ParseOptimal(std::size_t limit);
  // Moves the last dictionary's worth of the window to its front, when the window is full.
  void Slide();
  void Insert(std::size_t pos);
  std::uint32_t Hash4(const std::uint8_t* p) const;
  static std::uint32_t Hash3(const std::uint8_t* p);
  static constexpr unsigned kHash3Bits = 14;
  // Walks the candidates for a match at `pos` (at most `chain`), nearest first, and hands each
  // match longer than all before it (and than `better`) to `longer`.
  template <class Longer>
  void WalkChain(std::size_t pos, std::uint32_t better, std::uint32_t chain, Longer&& longer) const;
  // The longest match at `pos` longer than `better`, looking at up to `chain` candidates.
  Match Find(std::size_t pos, std::uint32_t better, std::uint32_t chain);
  // Every match length at `pos` that is longer than all shorter-distance ones, shortest
  // distance first; inserts `pos`.
  std::size_t FindAll(std::size_t pos, std::array<Match, 258>& found);
  // The cheapest way through a stretch of n positions by the prices: in `from`, the length that
  // reached each position (1: a literal) and in `by` its distance.
  void ChooseCheapest(std::size_t n, const std::vector<Match>& matches,
                      const std::vector<std::uint32_t>& firstMatch,
                      std::vector<std::uint32_t>& cost, std::vector<std::uint32_t>& from,
                      std::vector<std::uint32_t>& by) const;
  void PriceBy(std::span<const std::uint8_t> symbolLengths,
               std::span<const std::uint8_t> positionLengths);
  void Literal(std::uint8_t byte);
  void Copy(std::uint32_t length, std::uint32_t distance);
  // Writes the gathered symbols as blocks, cut where their statistics change. Unless `last`, the
  // final piece stays gathered, to grow with the symbols that follow it.
  void EndBlocks(bool last);
  // Writes the data's last block so that readers that look ahead find the bits they look at.
  void WriteLastBlock(std::span<const std::uint16_t> symbols,
                      std::span<const std::uint32_t> offsets);
  // Writes the symbols, and the offsets of the matches among them, as a block with its own codes.
  void WriteBlock(std::span<const std::uint16_t> symbols, std::span<const std::uint32_t> offsets);
  // Writes a block with these code lengths, which must give every symbol in it a code.
  void WriteBlockWith(std::span<const std::uint16_t> symbols,
                      std::span<const std::uint32_t> offsets,
                      std::vector<std::uint8_t> symbolLengths,
                      std::vector<std::uint8_t> positionLengths);
  bool Drain();

  // The bit writer: most significant bit first.
  void Put(std::uint32_t value, unsigned bits);
  void FlushWholeBytes();

  LzhParameters parameters_;
  LevelRow row_;
  TSink sink_;
  bool failed_ = false;
  std::uint64_t packedBytes_ = 0;

  std::size_t dictionary_;   // bytes a match may reach back, plus one
  std::size_t maxDistance_;  // the farthest a match reaches back
  unsigned positionCodes_;   // codes of the position alphabet
  std::size_t capacity_;     // bytes the window holds before it slides
  std::vector<std::uint8_t> window_;
  std::size_t pos_ = 0;               // the next byte to parse
  std::size_t end_ = 0;               // bytes in the window
  unsigned hashBits_;                 // of the four-byte hash
  std::vector<std::uint32_t> head_;   // the newest position of each four-byte hash
  std::vector<std::uint32_t> head3_;  // the newest position of each three-byte hash
  std::vector<std::uint32_t> prev_;   // the position before each, by position in the dictionary

  // The lazy parser's pending match: the best at the position before pos_.
  Match pending_;
  bool pendingLiteral_ = false;

  // The near-optimal parser's prices in bits, from the last block's codes.
  std::vector<std::uint32_t> symbolPrice_;
  std::vector<std::uint32_t> positionPrice_;

  // The symbols gathered for the next blocks (bytes, and 256 + length - 3 for matches) and, for
  // each match, its distance less one.
  std::vector<std::uint16_t> symbols_;
  std::vector<std::uint32_t> offsets_;
  // Counts of a block's symbols and position codes, or of a stretch's choice.
  std::vector<std::uint32_t> symbolFreq_;
  std::vector<std::uint32_t> positionFreq_;

  std::vector<std::uint8_t> out_;
  std::uint64_t bitBuffer_ = 0;
  unsigned bitCount_ = 0;
  std::uint64_t bitsWritten_ = 0;   // every bit put so far
  std::uint64_t furthestLook_ = 0;  // the last block's furthest look-ahead, in bits
};

// Code lengths of at most `limit` bits for `freq` (0: the symbol has no code) that make a
// complete prefix code whenever two or more symbols occur; for the block writers and tests.
std::vector<std::uint8_t> HuffmanLengths(std::span<const std::uint32_t> freq, unsigned limit);

}  // namespace quern
