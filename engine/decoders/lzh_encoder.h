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
// Memory is bounded whatever the input's size: a few segments of input with their match
// finders' tables and symbols, and one block of symbols. Inputs of more than one segment are
// parsed on worker threads, a segment each, where the machine has the cores.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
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
  // Waits for the segments still being parsed.
  ~TLzhEncoder();
  TLzhEncoder(const TLzhEncoder&) = delete;
  TLzhEncoder& operator=(const TLzhEncoder&) = delete;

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

  // A block a parser planned: where it ends and its codes.
  struct Block {
    std::size_t end;        // the index of the symbol after it
    std::size_t offsetEnd;  // and of the offset after its last match's
    std::vector<std::uint8_t> symbolLengths;
    std::vector<std::uint8_t> positionLengths;
  };
  // What a parser makes of a segment: its symbols (bytes, and 256 + length - 3 for matches),
  // for each match its distance less one, and the blocks they go into.
  struct Parsed {
    std::vector<std::uint16_t> symbols;
    std::vector<std::uint32_t> offsets;
    std::vector<Block> blocks;
  };
  // Finds the matches of one segment and chooses its symbols; defined with the encoder.
  class TParser;

  // Hands the gathered segment to a parser: on a worker thread while others may follow it, on
  // this one for the last segment when no worker runs.
  void Dispatch(bool last);
  // Writes a parsed segment's blocks, all but its last, which waits in symbols_ and offsets_.
  void Take(Parsed parsed);
  // Waits for the oldest segment being parsed and takes it.
  void TakeOldest();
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
  std::size_t dictionary_;  // bytes a match may reach back, plus one
  unsigned positionCodes_;  // codes of the position alphabet

  // The input is parsed in segments of a fixed size, each on its own and so on any thread,
  // always cut at the same places: the output does not depend on the threads.
  std::vector<std::uint8_t> segment_;        // the last dictionary's bytes, then the segment's own
  std::size_t history_ = 0;                  // bytes of segment_ before the segment's own
  unsigned workers_;                         // segments parsed at once on worker threads
  std::deque<std::future<Parsed>> parsing_;  // segments being parsed, oldest first
  std::unique_ptr<TParser> parser_;          // this thread's own, made when first needed

  // The last block so far, which is written as the data's last block if nothing follows it.
  std::vector<std::uint16_t> symbols_;
  std::vector<std::uint32_t> offsets_;

  std::vector<std::uint8_t> out_;
  std::uint64_t bitBuffer_ = 0;
  unsigned bitCount_ = 0;
  std::uint64_t bitsWritten_ = 0;   // every bit put so far
  std::uint64_t furthestLook_ = 0;  // the last block's furthest look-ahead, in bits
};

// Code lengths of at most `limit` bits for `freq` (0: the symbol has no code) that make a
// complete prefix code whenever two or more symbols occur; for the block writers and tests.
// At most 65,536 symbols.
std::vector<std::uint8_t> HuffmanLengths(std::span<const std::uint32_t> freq, unsigned limit);

}  // namespace quern
