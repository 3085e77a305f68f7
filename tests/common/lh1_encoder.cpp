#include "common/lh1_encoder.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "common/greedy_parse.h"

namespace quern::test {

namespace {

constexpr unsigned kWindow = 4096;
constexpr unsigned kSpaces = 4036;  // the spaces that stand before the first byte
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 60;

// The prefix codes of the upper 6 bits of a position: canonical codes of these lengths, in order
// of the upper bits.
struct PositionCodes {
  std::array<unsigned, 64> code{};
  std::array<unsigned, 64> length{};
};

PositionCodes MakePositionCodes() {
  PositionCodes p;
  unsigned upper = 0;
  unsigned code = 0;
  unsigned previous = 3;
  for (const auto& [length, count] :
       {std::pair{3u, 1u}, {4u, 3u}, {5u, 8u}, {6u, 12u}, {7u, 24u}, {8u, 16u}}) {
    code <<= length - previous;
    previous = length;
    for (unsigned i = 0; i < count; ++i, ++upper, ++code) {
      p.code[upper] = code;
      p.length[upper] = length;
    }
  }
  return p;
}

const PositionCodes kPositions = MakePositionCodes();

}  // namespace

Lh1Writer::Lh1Writer() {
  for (unsigned s = 0; s < kLeaves; ++s) {
    weight_[s] = 1;
    son_[s] = kNodes + s;
    up_[kNodes + s] = s;
  }
  for (unsigned node = kLeaves, first = 0; node < kNodes; ++node, first += 2) {
    weight_[node] = weight_[first] + weight_[first + 1];
    son_[node] = first;
    up_[first] = up_[first + 1] = node;
  }
  weight_[kNodes] = ~0u;
  up_[kRoot] = 0;
}

void Lh1Writer::PutSymbol(unsigned symbol) {
  // The path from the root to the leaf: a node at an odd index is the second child.
  std::uint64_t path = 0;
  unsigned depth = 0;
  for (unsigned node = up_[kNodes + symbol]; node != kRoot; node = up_[node], ++depth)
    path |= std::uint64_t{node & 1} << depth;
  if (depth > 63) throw std::logic_error("tree too deep");
  out_.Put(path, depth);
  Bump(symbol);
  ++symbols_;
}

void Lh1Writer::Halve() {
  std::vector<std::pair<unsigned, unsigned>> leaves;  // weight, son
  for (unsigned node = 0; node < kNodes; ++node)
    if (son_[node] >= kNodes) leaves.emplace_back((weight_[node] + 1) / 2, son_[node]);
  for (unsigned i = 0; i < kLeaves; ++i)
    std::tie(weight_[i], son_[i]) = leaves[i];
  for (unsigned node = kLeaves, first = 0; node < kNodes; ++node, first += 2) {
    const unsigned w = weight_[first] + weight_[first + 1];
    unsigned at = node;
    for (; weight_[at - 1] > w; --at) {
      weight_[at] = weight_[at - 1];
      son_[at] = son_[at - 1];
    }
    weight_[at] = w;
    son_[at] = first;
  }
  for (unsigned node = 0; node < kNodes; ++node) {
    up_[son_[node]] = node;
    if (son_[node] < kNodes) up_[son_[node] + 1] = node;
  }
}

void Lh1Writer::Bump(unsigned symbol) {
  if (weight_[kRoot] == 0x8000) Halve();
  // From the leaf up to the root (the only node whose parent is 0; the leaf may sit at 0).
  unsigned node = up_[kNodes + symbol];
  do {
    const unsigned w = ++weight_[node];
    if (w > weight_[node + 1]) {
      unsigned last = node + 1;
      while (weight_[last + 1] < w)
        ++last;
      // Exchange the subtrees at `node` and `last`.
      weight_[node] = weight_[last];
      weight_[last] = w;
      const unsigned a = son_[node];
      const unsigned b = son_[last];
      son_[node] = b;
      son_[last] = a;
      up_[a] = last;
      if (a < kNodes) up_[a + 1] = last;
      up_[b] = node;
      if (b < kNodes) up_[b + 1] = node;
      node = last;
    }
    node = up_[node];
  } while (node != 0);
}

void Lh1Writer::Literal(std::uint8_t byte) {
  PutSymbol(byte);
}

void Lh1Writer::Match(unsigned length, unsigned distance) {
  if (length < kMinMatch || length > kMaxMatch || distance < 1 || distance > kWindow)
    throw std::invalid_argument("match out of range");
  PutSymbol(256 + length - kMinMatch);
  const unsigned position = distance - 1;
  out_.Put(kPositions.code[position >> 6], kPositions.length[position >> 6]);
  out_.Put(position & 63, 6);
}

Bytes Lh1Writer::Finish() {
  return out_.Take();
}

Bytes EncodeLh1(const Bytes& data, unsigned chain, std::size_t* symbols) {
  // The history: the spaces, then the data; positions index into it.
  Bytes text(kSpaces + data.size(), ' ');
  std::copy(data.begin(), data.end(), text.begin() + kSpaces);
  Lh1Writer w;
  GreedyParse(
      text, kSpaces, {kWindow, kMinMatch, kMaxMatch}, chain,
      [&w](std::uint8_t byte) { w.Literal(byte); },
      [&w](unsigned length, unsigned distance) { w.Match(length, distance); });
  if (symbols != nullptr) *symbols = w.Symbols();
  return w.Finish();
}

}  // namespace quern::test
