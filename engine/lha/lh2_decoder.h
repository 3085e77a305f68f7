// The -lh2- decoder (LHarc 2's dynamic-Huffman method): LZSS over an 8 KiB window with matches of
// 3 to 256 bytes. Literals and match lengths share one adaptive Huffman code of 286 symbols
// (256-284: matches of 3-31 bytes; 285 is followed by 8 bits that add to it); a match position
// is its upper 7 bits in a second adaptive code followed by 6 plain bits. The position code
// starts with the single code 0 and grows by one code for every 64 bytes decoded, up to 128:
// codes of positions far back come only once that much has been decoded. After each
// symbol its code's tree is updated; a tree whose weights reach 2^15 halves them and is rebuilt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "../decoders/bit_reader.h"
#include "../decoders/decoder_io.h"
#include "flat_window.h"

namespace quern {

class TLh2Decoder {
 public:
  TLh2Decoder();

  // Decodes one entry of `unpackedSize` bytes, pulling packed bytes from `io` and pushing decoded
  // ones to it in blocks of kBlockSize bytes (the last one shorter). Never produces more than
  // `unpackedSize` bytes; stops early, without a report, when the packed input runs out (the
  // caller's CRC check then fails). Any bytes decode to something: a tree walk always ends at a
  // leaf and positions stay inside the window, so the outcome is Complete or InputEnded.
  // Exceptions from `io` pass through.
  TDecodeOutcome Decode(TDecoderIo& io, std::int64_t unpackedSize);

  static constexpr std::size_t kBlockSize = TFlatWindow::kBlockSize;

 private:
  // Both trees live in one set of arrays, the symbol tree first, its root at node 0, and the
  // position tree after a gap of one node. A tree's nodes are kept in order of falling weight;
  // the two children of an inner node sit next to each other. Nodes of equal weight that are
  // next to each other form a run ("block"), which knows its first node, so that a node whose
  // weight goes up can swap places with the first of its run in one step.
  static constexpr unsigned kSymbols = 286;
  static constexpr unsigned kPositionCodes = 128;
  static constexpr unsigned kSymbolRoot = 0;
  static constexpr unsigned kSymbolNodes = 2 * kSymbols - 1;
  static constexpr unsigned kPositionRoot = kSymbolNodes + 1;
  static constexpr unsigned kNodes = kPositionRoot + 2 * kPositionCodes;  // the last unused
  static constexpr unsigned kLeaves = kSymbols + kPositionCodes;  // position leaves after symbols
  static constexpr unsigned kNoBlock = 0;  // never handed out: a node past a tree's end

  void StartTrees();
  // The leaf reached from `root` by the next bits: its leaf number.
  unsigned Walk(unsigned root);
  unsigned DecodeSymbol();
  // The match distance minus one, with the position tree grown for `decoded` bytes so far.
  unsigned DecodePosition(std::uint64_t decoded);
  void UpdateSymbol(unsigned symbol);
  void UpdatePosition(unsigned code);
  // Gives the position tree a leaf for `code`, of weight 0, split off its last node; then
  // counts it once.
  void AddPositionCode(unsigned code);
  // Adds one to the weight of node `p` after moving its subtree to the first node of its run;
  // returns the parent of the node that was incremented.
  unsigned Increment(unsigned p);
  // After node p's weight went up: p joins the run before it or starts a run of its own.
  void JoinOrStartRun(unsigned p);
  void SwapSubtrees(unsigned p, unsigned q);
  // Halves the leaf weights of the tree in nodes [start, end) and rebuilds its inner nodes.
  void Rebuild(unsigned start, unsigned end);
  unsigned NewBlock() { return stock_[avail_++]; }
  void FreeBlock(unsigned b) { stock_[--avail_] = static_cast<std::uint16_t>(b); }

  TBitReader in_;
  TFlatWindow window_;
  // For an inner node the higher index of its two children (the other is one below); for a
  // leaf the complement of its leaf number.
  std::array<std::int16_t, kNodes> child_{};
  std::array<std::uint16_t, kNodes> parent_{};
  std::array<std::uint16_t, kNodes> freq_{};
  std::array<std::uint16_t, kNodes> block_{};  // the run of each node
  std::array<std::uint16_t, kNodes> edge_{};   // by run: its first node
  std::array<std::uint16_t, kNodes> stock_{};  // run numbers, those from avail_ on free
  std::array<std::uint16_t, kLeaves> leaf_{};  // by leaf number: its node
  unsigned avail_ = 0;
  unsigned lastPosition_ = kPositionRoot;  // the position tree's last node
  unsigned positionTotal_ = 0;             // weight of the position tree's root
  std::uint64_t nextGrowth_ = 0;           // decoded bytes past which the next code is added
};

}  // namespace quern
