// A small -lh2- encoder for tests and benchmarks: no packer at hand writes -lh2- as LHarc 2 and
// UNLHA32 do (jlha's library weighs its position code otherwise, and neither LHarc 2's own
// decoder nor the peers read its streams), so the streams are made here and checked against a
// peer decoder. Written apart from the engine's decoder on purpose: it shares no code with it.
#pragma once

#include <cstdint>
#include <vector>

#include "common/bit_writer.h"

namespace quern::test {

using Bytes = std::vector<std::uint8_t>;

// Writes a -lh2- stream symbol by symbol, so that a test can say exactly what it holds.
class Lh2Writer {
 public:
  Lh2Writer();

  void Literal(std::uint8_t byte);
  // `length` (3 to 256; up to 287 for streams no packer writes) bytes copied from `distance` (1
  // to 8192, and at most the bytes written so far) bytes back.
  void Match(unsigned length, unsigned distance);
  // The stream, its last byte filled up with zero bits.
  Bytes Finish();

  // How often each tree has halved its weights so far.
  struct Halvings {
    unsigned symbols = 0;
    unsigned positions = 0;
  };
  const Halvings& halvings() const { return halvings_; }

 private:
  // An adaptive Huffman tree in sibling order: node 0 the root, weights never rising with the
  // index, the two children of an inner node next to each other, the one for a 0 bit second.
  struct Tree {
    std::vector<unsigned> weight;
    std::vector<int> child;  // inner node: its second child; leaf: ~symbol
    std::vector<unsigned> parent;
    std::vector<unsigned> node;  // by symbol: its leaf
    unsigned size = 0;           // nodes in use

    // Moves up from the leaf of `symbol`, each node first trading places with the first node of
    // its weight (the root aside), then gaining one.
    void Bump(unsigned symbol);
    // Halves the leaf weights and builds the inner nodes anew.
    void Halve();
    void Trade(unsigned a, unsigned b);
    void Path(unsigned symbol, std::vector<bool>& bits) const;
  };

  void PutSymbol(unsigned symbol);
  void AddPositionLeaf(unsigned code);
  void BumpPosition(unsigned code);

  Halvings halvings_;
  Tree symbols_;
  Tree positions_;
  unsigned positionCount_ = 0;  // symbols the position tree counted since it was last halved
  std::uint64_t written_ = 0;   // bytes the stream stands for so far
  std::uint64_t nextLeafAt_ = 64;
  BitWriter out_;
};

// Packs the bytes greedily, taking the longest match (3 to 256 bytes) within the last 8192
// bytes; `chain` bounds the candidates looked at for each position. `halvings` (when given) gets
// how often the trees halved their weights.
Bytes EncodeLh2(const Bytes& data, unsigned chain = 64, Lh2Writer::Halvings* halvings = nullptr);

}  // namespace quern::test
