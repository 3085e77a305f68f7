#include "engine/lha/lh2_decoder.h"

#include "engine/lha/lharc2_symbols.h"

namespace quern {

namespace {

using namespace lharc2;

constexpr unsigned kLowPositionBits = 6;   // plain bits after the position code
constexpr std::uint64_t kGrowthStep = 64;  // decoded bytes between two new position codes
constexpr std::uint64_t kNoMoreGrowth = ~std::uint64_t{0};
constexpr std::uint16_t kRebuildAt = 0x8000;  // a root weight that halves the tree's weights
constexpr std::uint16_t kTopWeight = 0xFFFF;  // the position root's: heavier than any node

}  // namespace

TLh2Decoder::TLh2Decoder() : window_(kDictionary, kLongestMatch) {}

void TLh2Decoder::StartTrees() {
  block_.fill(kNoBlock);
  for (unsigned i = 0; i < kNodes; ++i)
    stock_[i] = static_cast<std::uint16_t>(i);
  // Symbol tree: the leaves at the end, symbol 0 last, all of weight 1 and one run (number 1);
  // then the inner nodes from the back, each the parent of the next two unpaired nodes.
  unsigned j = kSymbolNodes - 1;
  for (unsigned s = 0; s < kSymbols; ++s, --j) {
    freq_[j] = 1;
    child_[j] = static_cast<std::int16_t>(~s);
    leaf_[s] = static_cast<std::uint16_t>(j);
    block_[j] = 1;
  }
  avail_ = 2;
  edge_[1] = static_cast<std::uint16_t>(kSymbols - 1);
  for (unsigned i = kSymbolNodes - 1;; i -= 2, --j) {
    freq_[j] = static_cast<std::uint16_t>(freq_[i] + freq_[i - 1]);
    child_[j] = static_cast<std::int16_t>(i);
    parent_[i] = parent_[i - 1] = static_cast<std::uint16_t>(j);
    if (freq_[j] == freq_[j + 1]) {
      block_[j] = block_[j + 1];
    } else {
      block_[j] = static_cast<std::uint16_t>(NewBlock());
    }
    edge_[block_[j]] = static_cast<std::uint16_t>(j);
    if (j == kSymbolRoot) break;
  }
  // Position tree: a lone leaf, code 0, of weight 1.
  freq_[kPositionRoot] = 1;
  child_[kPositionRoot] = static_cast<std::int16_t>(~kSymbols);
  leaf_[kSymbols] = kPositionRoot;
  block_[kPositionRoot] = static_cast<std::uint16_t>(NewBlock());
  edge_[block_[kPositionRoot]] = kPositionRoot;
  lastPosition_ = kPositionRoot;
  positionTotal_ = 0;
  nextGrowth_ = kGrowthStep;
}

void TLh2Decoder::SwapSubtrees(unsigned p, unsigned q) {
  const int r = child_[p];
  const int s = child_[q];
  child_[p] = static_cast<std::int16_t>(s);
  child_[q] = static_cast<std::int16_t>(r);
  if (r >= 0) {
    parent_[r] = parent_[r - 1] = static_cast<std::uint16_t>(q);
  } else {
    leaf_[~r] = static_cast<std::uint16_t>(q);
  }
  if (s >= 0) {
    parent_[s] = parent_[s - 1] = static_cast<std::uint16_t>(p);
  } else {
    leaf_[~s] = static_cast<std::uint16_t>(p);
  }
}

inline void TLh2Decoder::JoinOrStartRun(unsigned p) {
  if (++freq_[p] == freq_[p - 1]) {
    block_[p] = block_[p - 1];
  } else {
    block_[p] = static_cast<std::uint16_t>(NewBlock());
    edge_[block_[p]] = static_cast<std::uint16_t>(p);
  }
}

inline unsigned TLh2Decoder::Increment(unsigned p) {
  const unsigned b = block_[p];
  const unsigned first = edge_[b];
  if (first != p) {
    // The subtree moves to the front of the run, which then starts one node later, and that
    // node's weight goes up.
    SwapSubtrees(p, first);
    p = first;
    ++edge_[b];
    JoinOrStartRun(p);
  } else if (block_[p + 1] == b) {
    // p leads a longer run: the run now starts after it.
    ++edge_[b];
    JoinOrStartRun(p);
  } else if (++freq_[p] == freq_[p - 1]) {
    // p was a run of its own and now joins the one before it.
    FreeBlock(b);
    block_[p] = block_[p - 1];
  }
  return parent_[p];
}

void TLh2Decoder::Rebuild(unsigned start, unsigned end) {
  // The leaves, in their order, to the front with halved weights; every run ends.
  unsigned j = start;
  for (unsigned i = start; i < end; ++i) {
    if (child_[i] < 0) {
      freq_[j] = static_cast<std::uint16_t>((freq_[i] + 1) / 2);
      child_[j] = child_[i];
      ++j;
    }
    if (edge_[block_[i]] == i) FreeBlock(block_[i]);
  }
  // From the back: the leaves move down, and each pair of nodes gets its parent, slotted in
  // where its weight keeps the order.
  int leaf = static_cast<int>(j) - 1;
  int i = static_cast<int>(end) - 1;
  int pair = static_cast<int>(end) - 2;
  const int first = static_cast<int>(start);
  while (i >= first) {
    for (; i >= pair; --i, --leaf) {
      freq_[i] = freq_[leaf];
      child_[i] = child_[leaf];
    }
    const unsigned f = freq_[pair] + freq_[pair + 1];
    int k = first;
    while (f < freq_[k])
      ++k;
    for (; leaf >= k; --i, --leaf) {
      freq_[i] = freq_[leaf];
      child_[i] = child_[leaf];
    }
    freq_[i] = static_cast<std::uint16_t>(f);
    child_[i] = static_cast<std::int16_t>(pair + 1);
    --i;
    pair -= 2;
  }
  // Parents, leaves and runs from the new order.
  unsigned b = kNoBlock;
  for (unsigned n = start; n < end; ++n) {
    const int c = child_[n];
    if (c < 0) {
      leaf_[~c] = static_cast<std::uint16_t>(n);
    } else {
      parent_[c] = parent_[c - 1] = static_cast<std::uint16_t>(n);
    }
    if (n == start || freq_[n] != freq_[n - 1]) {
      b = NewBlock();
      edge_[b] = static_cast<std::uint16_t>(n);
    }
    block_[n] = static_cast<std::uint16_t>(b);
  }
}

void TLh2Decoder::UpdateSymbol(unsigned symbol) {
  if (freq_[kSymbolRoot] == kRebuildAt) Rebuild(kSymbolRoot, kSymbolNodes);
  ++freq_[kSymbolRoot];
  unsigned q = leaf_[symbol];
  do {
    q = Increment(q);
  } while (q != kSymbolRoot);
}

void TLh2Decoder::UpdatePosition(unsigned code) {
  if (positionTotal_ == kRebuildAt) {
    Rebuild(kPositionRoot, lastPosition_ + 1);
    positionTotal_ = freq_[kPositionRoot];
    freq_[kPositionRoot] = kTopWeight;
  }
  for (unsigned q = leaf_[kSymbols + code]; q != kPositionRoot;)
    q = Increment(q);
  ++positionTotal_;
}

void TLh2Decoder::AddPositionCode(unsigned code) {
  // The last node, a leaf, becomes the parent of itself (moved one on) and the new leaf.
  const unsigned last = lastPosition_;
  const unsigned moved = last + 1;
  const unsigned added = last + 2;
  child_[moved] = child_[last];
  leaf_[~child_[moved]] = static_cast<std::uint16_t>(moved);
  child_[added] = static_cast<std::int16_t>(~(kSymbols + code));
  child_[last] = static_cast<std::int16_t>(added);
  freq_[moved] = freq_[last];
  freq_[added] = 0;
  block_[moved] = block_[last];
  if (last == kPositionRoot) {
    // The root leaves the run it shared with its old leaf, out of reach of every swap.
    freq_[kPositionRoot] = kTopWeight;
    ++edge_[block_[kPositionRoot]];
  }
  parent_[moved] = parent_[added] = static_cast<std::uint16_t>(last);
  block_[added] = static_cast<std::uint16_t>(NewBlock());
  edge_[block_[added]] = static_cast<std::uint16_t>(added);
  leaf_[kSymbols + code] = static_cast<std::uint16_t>(added);
  lastPosition_ = added;
  UpdatePosition(code);
}

inline unsigned TLh2Decoder::Walk(unsigned root) {
  int c = child_[root];
  // Down the tree a bit at a time, up to 16 bits from the reader at once: rarely used symbols
  // sit deeper than 16.
  while (c > 0) {
    std::uint32_t bits = in_.Peek() << 16;
    unsigned used = 0;
    do {
      c = child_[c - static_cast<int>(bits >> 31)];
      bits <<= 1;
      ++used;
    } while (c > 0 && used < 16);
    in_.Consume(used);
  }
  return static_cast<unsigned>(~c);
}

inline unsigned TLh2Decoder::DecodeSymbol() {
  unsigned symbol = Walk(kSymbolRoot);
  UpdateSymbol(symbol);
  if (symbol == kEscape) symbol += in_.Read(kEscapeBits);
  return symbol;
}

inline unsigned TLh2Decoder::DecodePosition(std::uint64_t decoded) {
  while (decoded > nextGrowth_) {
    AddPositionCode(static_cast<unsigned>(nextGrowth_ / kGrowthStep));
    nextGrowth_ += kGrowthStep;
    if (nextGrowth_ >= kDictionary) nextGrowth_ = kNoMoreGrowth;
  }
  const unsigned code = Walk(kPositionRoot) - kSymbols;
  UpdatePosition(code);
  return code << kLowPositionBits | in_.Read(kLowPositionBits);
}

TDecodeOutcome TLh2Decoder::Decode(TDecoderIo& io, std::int64_t unpackedSize) {
  if (unpackedSize <= 0) return TDecodeOutcome::Complete;
  in_.Start(io, kBlockSize);
  window_.Start(unpackedSize);
  StartTrees();
  std::uint64_t decoded = 0;
  while (!window_.Full() && !in_.PastEnd()) {
    const unsigned c = DecodeSymbol();
    if (c < kLiterals) {
      window_.Literal(io, static_cast<std::uint8_t>(c));
      ++decoded;
    } else {
      const std::size_t distance = DecodePosition(decoded) + 1u;  // 1 to 8192
      const std::size_t length = c - kLiterals + kMinMatch;
      window_.Match(io, distance, length);
      decoded += length;
    }
  }
  return window_.Finish(io);
}

}  // namespace quern
