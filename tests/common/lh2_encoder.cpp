/*
 * An adaptive Huffman -lh2- encoder. Lh2Writer keeps two Trees: one over 286 literal and length
 * symbols that starts full, and one over position codes that starts as a single leaf and gains a
 * leaf for each 64 bytes written, up to 128. Each symbol is written as its root-to-leaf path, and
 * then its weight is bumped, so the bits of a symbol depend on every symbol before it. EncodeLh2
 * drives the writer from GreedyParse with no preset history.
 */
#include "common/lh2_encoder.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

#include "common/greedy_parse.h"

namespace quern::test {

namespace {

// 256 byte values, 29 lengths from 3 to 31 (symbols 256 to 284), then the escape at 285.
constexpr unsigned kSymbols = 286;     // bytes, then match lengths 3 to 31, then the escape
constexpr unsigned kEscape = 285;      // followed by 8 bits that add to it
constexpr unsigned kLengthBase = 253;  // symbol of a match = its length + this
constexpr unsigned kPositionCodes = 128;
constexpr std::size_t kWindow = 8192;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 256;
constexpr unsigned kHalveAt = 0x8000;
constexpr unsigned kRootMark = 0xFFFF;  // the position root's weight once it has children
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// There are 571 nodes. Symbol s sits at leaf 570 - s and nodes 0 to 284 are internal, so node 284
// joins symbols 1 and 0 and the root starts at weight 286.
Lh2Writer::Lh2Writer() {
  // Symbols: every symbol a leaf of weight 1, symbol 0 last; node j's children are 2j + 2 (the
  // 0 bit) and 2j + 1.
  Tree& t = symbols_;
  t.size = 2 * kSymbols - 1;
  t.weight.assign(t.size, 0);
  t.child.assign(t.size, 0);
  t.parent.assign(t.size, 0);
  t.node.assign(kSymbols, 0);
  for (unsigned s = 0; s < kSymbols; ++s) {
    const unsigned n = t.size - 1 - s;
    t.weight[n] = 1;
    // A leaf stores the complement of its symbol, which is always negative, while node children
    // are non-negative.
    t.child[n] = ~static_cast<int>(s);
    t.node[s] = n;
  }
  for (unsigned n = kSymbols - 1; n-- > 0;) {
    t.child[n] = static_cast<int>(2 * n + 2);
    t.weight[n] = t.weight[2 * n + 1] + t.weight[2 * n + 2];
    t.parent[2 * n + 1] = t.parent[2 * n + 2] = n;
  }
  // Positions: the one leaf 0, the root itself.
  Tree& p = positions_;
  // Room for 255 nodes, enough for 128 leaves; node 0 is both the root and code 0's leaf.
  p.size = 1;
  p.weight.assign(2 * kPositionCodes - 1, 0);
  p.child.assign(2 * kPositionCodes - 1, 0);
  p.parent.assign(2 * kPositionCodes - 1, 0);
  p.node.assign(kPositionCodes, 0);
  p.weight[0] = 1;
  p.child[0] = ~0;
}

// Swaps what hangs below two nodes, then repairs the back links: node[] for a leaf, or the parent
// of both children, c and c - 1.
void Lh2Writer::Tree::Trade(unsigned a, unsigned b) {
  std::swap(child[a], child[b]);
  for (const unsigned n : {a, b}) {
    const int c = child[n];
    if (c < 0) {
      node[static_cast<unsigned>(~c)] = n;
    } else {
      parent[static_cast<unsigned>(c)] = parent[static_cast<unsigned>(c) - 1] = n;
    }
  }
}

void Lh2Writer::Tree::Bump(unsigned symbol) {
  // The node first trades places with the lowest-index node of equal weight, then gains 1, so
  // weights stay non-increasing by index. The root, node 0, is never incremented here.
  for (unsigned n = node[symbol]; n != 0; n = parent[n]) {
    unsigned first = n;
    while (first > 1 && weight[first - 1] == weight[n])
      --first;
    if (first != n) {
      Trade(n, first);
      n = first;
    }
    ++weight[n];
  }
}

void Lh2Writer::Tree::Halve() {
  std::vector<std::pair<unsigned, int>> leaves;  // weight, child, in node order
  for (unsigned n = 0; n < size; ++n)
    if (child[n] < 0) leaves.emplace_back((weight[n] + 1) / 2, child[n]);
  // From the back: each pair of placed nodes gets its parent, after the leaves no heavier.
  int leaf = static_cast<int>(leaves.size()) - 1;
  int at = static_cast<int>(size) - 1;
  int pair = static_cast<int>(size) - 2;
  auto placeLeaf = [&] {
    std::tie(weight[at], child[at]) = leaves[static_cast<std::size_t>(leaf)];
    --at;
    --leaf;
  };
  while (at >= 0) {
    // Places leaves until the pair at `pair` and `pair + 1` exists to be joined.
    while (at >= pair)
      placeLeaf();
    const unsigned w = weight[pair] + weight[pair + 1];
    // Leaves no heavier than the new parent go after it, keeping weights ascending toward the
    // back.
    while (leaf >= 0 && leaves[static_cast<std::size_t>(leaf)].first <= w)
      placeLeaf();
    weight[at] = w;
    child[at] = pair + 1;
    --at;
    pair -= 2;
  }
  for (unsigned n = 0; n < size; ++n) {
    const int c = child[n];
    if (c < 0) {
      node[static_cast<unsigned>(~c)] = n;
    } else {
      parent[static_cast<unsigned>(c)] = parent[static_cast<unsigned>(c) - 1] = n;
    }
  }
}

void Lh2Writer::Tree::Path(unsigned symbol, std::vector<bool>& bits) const {
  bits.clear();
  for (unsigned n = node[symbol]; n != 0; n = parent[n])
    bits.push_back(child[parent[n]] != static_cast<int>(n));
  std::reverse(bits.begin(), bits.end());
}

void Lh2Writer::PutSymbol(unsigned symbol) {
  std::vector<bool> bits;
  // The path is taken before any weight changes, so the symbol is coded with the tree left by the
  // previous symbol.
  symbols_.Path(symbol, bits);
  for (const bool bit : bits)
    out_.Put(bit ? 1 : 0, 1);
  if (symbols_.weight[0] == kHalveAt) {
    symbols_.Halve();
    ++halvings_.symbols;
  }
  // The root's weight is raised here because Bump stops below the root; halving happens when it
  // reaches 0x8000.
  ++symbols_.weight[0];
  symbols_.Bump(symbol);
}

void Lh2Writer::BumpPosition(unsigned code) {
  // The position root's weight is pinned at kRootMark, so positionCount_ does the counting. After
  // a halving it restarts from the halved sum.
  if (positionCount_ == kHalveAt) {
    positions_.Halve();
    ++halvings_.positions;
    positionCount_ = positions_.weight[0];
    positions_.weight[0] = kRootMark;
  }
  positions_.Bump(code);
  ++positionCount_;
}

void Lh2Writer::AddPositionLeaf(unsigned code) {
  // The last node, a leaf, becomes the parent of itself and of the new leaf, of weight 0.
  Tree& p = positions_;
  const unsigned last = p.size - 1;
  const unsigned moved = last + 1;
  const unsigned added = last + 2;
  // On the first call (last = 0), code 0's leaf moves to node 1 and the new code goes to node 2.
  // The root turns internal and gets the mark.
  p.child[moved] = p.child[last];
  p.node[static_cast<unsigned>(~p.child[moved])] = moved;
  p.child[added] = ~static_cast<int>(code);
  p.node[code] = added;
  p.child[last] = static_cast<int>(added);
  p.weight[moved] = p.weight[last];
  p.weight[added] = 0;
  p.parent[moved] = p.parent[added] = last;
  p.size += 2;
  if (last == 0) p.weight[0] = kRootMark;
  BumpPosition(code);
}

void Lh2Writer::Literal(std::uint8_t byte) {
  PutSymbol(byte);
  ++written_;
}

void Lh2Writer::Match(unsigned length, unsigned distance) {
  const unsigned symbol = length + kLengthBase;
  // A length of 32 or more is sent as the escape plus 8 bits; length 256 gives 509 - 285 = 224.
  if (symbol >= kEscape) {
    PutSymbol(kEscape);
    out_.Put(symbol - kEscape, 8);
  } else {
    PutSymbol(symbol);
  }
  // A position code for every 64 bytes written.
  while (written_ > nextLeafAt_) {
    AddPositionLeaf(static_cast<unsigned>(nextLeafAt_ / 64));
    nextLeafAt_ += 64;
    // 8192 / 64 = 128 codes: after code 127 the next mark reaches 8192 and no more leaves are
    // added.
    if (nextLeafAt_ >= kWindow) nextLeafAt_ = kNever;
  }
  // Distance 100 gives position 99: code 1 through the tree, then the low bits 35.
  const unsigned position = distance - 1;
  std::vector<bool> bits;
  positions_.Path(position >> 6, bits);
  for (const bool bit : bits)
    out_.Put(bit ? 1 : 0, 1);
  BumpPosition(position >> 6);
  out_.Put(position & 63, 6);
  // The bytes of this match count toward the leaves only from the next match on.
  written_ += length;
}

Bytes Lh2Writer::Finish() {
  return out_.Take();
}

Bytes EncodeLh2(const Bytes& data, unsigned chain, Lh2Writer::Halvings* halvings) {
  Lh2Writer w;
  GreedyParse(
      data, 0, {kWindow, kMinMatch, kMaxMatch}, chain, [&w](std::uint8_t byte) { w.Literal(byte); },
      [&w](unsigned length, unsigned distance) { w.Match(length, distance); });
  if (halvings) *halvings = w.halvings();
  return w.Finish();
}

}  // namespace quern::test
