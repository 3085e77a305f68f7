#include "engine/decoders/lzh_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

namespace quern {

namespace {

// The coding, as the decoder reads it.
constexpr unsigned kSymbols = 510;  // bytes 0..255, then match lengths 3..256
constexpr unsigned kLiterals = 256;
constexpr std::uint32_t kMinMatch = 3;
constexpr std::uint32_t kMaxMatch = 256;
constexpr unsigned kLengthSymbols = 19;  // the alphabet the symbol code's lengths are sent in
constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kLengthCountBits = 5;
constexpr unsigned kLengthZerosAfter = 3;
constexpr unsigned kSymbolCountBits = 9;
constexpr std::size_t kBlockSymbols = 0xFFFF;  // a block's symbol count is 16 bits

// Input bytes parsed as one segment, on one thread.
constexpr std::size_t kSegment = std::size_t{1} << 20;
// Segments parsed at once, at most.
constexpr unsigned kMostWorkers = 4;
// Bytes past the window's end that match comparisons may read (eight at a time).
constexpr std::size_t kSlack = kMaxMatch + 8;
constexpr std::uint32_t kNil = std::numeric_limits<std::uint32_t>::max();
// A match of three bytes this far back costs more than the three bytes as literals.
constexpr std::uint32_t kTooFar = 4096;
// The lazy parser searches every other position after this many searches in a row found nothing.
constexpr std::uint32_t kSkipAfter = 32;
// The near-optimal parser chooses over stretches this long.
constexpr std::size_t kStretch = kBlockSymbols;

unsigned BitLength(std::uint32_t value) {
  return static_cast<unsigned>(std::bit_width(value));
}

// Canonical codes of `lengths`, shortest first and within a length by symbol, as the decoder
// builds them.
std::vector<std::uint16_t> CodesOf(std::span<const std::uint8_t> lengths) {
  std::array<std::uint32_t, kMaxCodeLength + 2> count{};
  for (std::uint8_t length : lengths)
    ++count[length];
  count[0] = 0;
  std::array<std::uint32_t, kMaxCodeLength + 2> next{};
  std::uint32_t code = 0;
  for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
    code = (code + count[length - 1]) << 1;
    next[length] = code;
  }
  std::vector<std::uint16_t> codes(lengths.size());
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) codes[s] = static_cast<std::uint16_t>(next[lengths[s]]++);
  }
  return codes;
}

// f·log2(f) for the counts a block can hold.
const std::vector<float>& CountLogs() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kBlockSymbols + 1, 0.0f);
    for (std::size_t f = 2; f < t.size(); ++f)
      t[f] = static_cast<float>(static_cast<double>(f) * std::log2(static_cast<double>(f)));
    return t;
  }();
  return table;
}

// Where a run of symbols is cut into blocks, so that each block's codes fit what it holds: a
// stretch of noise, of prose and of tables each get codes of their own. A range's cost is
// estimated from the entropy of its symbols and position codes and the size of its code tables,
// over chunks of a fixed number of symbols; a range is cut in two where that saves the most, and
// the halves in turn.
class TBlockSplitter {
 public:
  TBlockSplitter(unsigned positionCodes, std::size_t chunk)
      : alphabet_(kSymbols + positionCodes), chunk_(chunk) {}

  // The indices of the symbols that begin the blocks after the first, in order. `offsets` are
  // the matches' offsets, one per match symbol.
  std::vector<std::size_t> Cuts(std::span<const std::uint16_t> symbols,
                                std::span<const std::uint32_t> offsets) {
    const std::size_t chunks = (symbols.size() + chunk_ - 1) / chunk_;
    prefix_.assign((chunks + 1) * alphabet_, 0);
    std::size_t nextOffset = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
      std::uint32_t* row = &prefix_[(c + 1) * alphabet_];
      std::copy_n(&prefix_[c * alphabet_], alphabet_, row);
      const std::size_t end = std::min(symbols.size(), (c + 1) * chunk_);
      for (std::size_t i = c * chunk_; i < end; ++i) {
        ++row[symbols[i]];
        if (symbols[i] >= kLiterals) ++row[kSymbols + BitLength(offsets[nextOffset++])];
      }
    }
    std::vector<std::size_t> cuts;
    Split(0, chunks, cuts);
    for (auto& cut : cuts)
      cut *= chunk_;
    return cuts;
  }

 private:
  // Estimated bits of the chunks a..b as one block, their positions' extra bits left out (they
  // do not depend on the cuts): the entropy, and a few bits for each code in the block's header.
  float Bits(std::size_t a, std::size_t b, const std::vector<std::uint16_t>& keys) const {
    const std::vector<float>& logs = CountLogs();
    const std::uint32_t* lo = &prefix_[a * alphabet_];
    const std::uint32_t* hi = &prefix_[b * alphabet_];
    float bits = 0;
    std::uint32_t total[2] = {0, 0};
    unsigned distinct[2] = {0, 0};
    for (const std::uint16_t s : keys) {
      const std::uint32_t f = hi[s] - lo[s];
      if (f == 0) continue;
      const unsigned kind = s < kSymbols ? 0 : 1;
      bits -= logs[f];
      total[kind] += f;
      ++distinct[kind];
    }
    constexpr float kHeaderBits = 90;
    return bits + logs[total[0]] + logs[total[1]] + kHeaderBits + 3.5f * distinct[0] +
           3.0f * distinct[1];
  }

  void Split(std::size_t a, std::size_t b, std::vector<std::size_t>& cuts) const {
    if (b - a < 2) return;
    // Only the keys that occur in the range count.
    std::vector<std::uint16_t> keys;
    const std::uint32_t* lo = &prefix_[a * alphabet_];
    const std::uint32_t* hi = &prefix_[b * alphabet_];
    for (unsigned s = 0; s < alphabet_; ++s) {
      if (hi[s] != lo[s]) keys.push_back(static_cast<std::uint16_t>(s));
    }
    float best = Bits(a, b, keys);
    std::size_t at = 0;
    for (std::size_t c = a + 1; c < b; ++c) {
      const float split = Bits(a, c, keys) + Bits(c, b, keys);
      if (split < best) {
        best = split;
        at = c;
      }
    }
    if (at == 0) return;
    Split(a, at, cuts);
    cuts.push_back(at);
    Split(at, b, cuts);
  }

  unsigned alphabet_;                  // symbols, then position codes
  std::size_t chunk_;                  // symbols per chunk
  std::vector<std::uint32_t> prefix_;  // each key's count before each chunk, chunk by chunk
};

// The code lengths of a block of `symbols` and the offsets of its matches.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> BlockCodeLengths(
    std::span<const std::uint16_t> symbols, std::span<const std::uint32_t> offsets,
    unsigned positionCodes) {
  std::vector<std::uint32_t> symbolFreq(kSymbols, 0);
  std::vector<std::uint32_t> positionFreq(positionCodes, 0);
  for (const std::uint16_t symbol : symbols)
    ++symbolFreq[symbol];
  for (const std::uint32_t offset : offsets)
    ++positionFreq[BitLength(offset)];
  return {HuffmanLengths(symbolFreq, kMaxCodeLength), HuffmanLengths(positionFreq, kMaxCodeLength)};
}

}  // namespace

std::vector<std::uint8_t> HuffmanLengths(std::span<const std::uint32_t> freq, unsigned limit) {
  std::vector<std::uint8_t> lengths(freq.size(), 0);
  std::vector<std::uint32_t> weights(freq.begin(), freq.end());
  for (;;) {
    // Leaves by weight, then the two-queue construction: internal nodes come out in order. A
    // leaf is its weight above its symbol in one word, so that one sort orders both.
    std::vector<std::uint64_t> leaves;
    for (std::size_t s = 0; s < weights.size(); ++s) {
      if (weights[s] != 0) leaves.push_back(std::uint64_t{weights[s]} << 16 | s);
    }
    const auto symbolOf = [](std::uint64_t leaf) {
      return static_cast<std::size_t>(leaf & 0xFFFF);
    };
    if (leaves.empty()) return lengths;
    if (leaves.size() == 1) {
      lengths[symbolOf(leaves[0])] = 1;
      return lengths;
    }
    std::sort(leaves.begin(), leaves.end());
    const std::size_t n = leaves.size();
    // Nodes 0..n-1 are the leaves, n.. the internal nodes; parent links give the depths.
    std::vector<std::uint64_t> weight(2 * n - 1);
    std::vector<std::uint32_t> parent(2 * n - 1, 0);
    for (std::size_t i = 0; i < n; ++i)
      weight[i] = leaves[i] >> 16;
    std::size_t nextLeaf = 0, nextNode = n, made = n;
    const auto takeSmallest = [&]() {
      if (nextLeaf < n && (nextNode >= made || weight[nextLeaf] <= weight[nextNode]))
        return nextLeaf++;
      return nextNode++;
    };
    for (; made < 2 * n - 1; ++made) {
      const std::size_t a = takeSmallest();
      const std::size_t b = takeSmallest();
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = static_cast<std::uint32_t>(made);
    }
    std::vector<std::uint8_t> depth(2 * n - 1, 0);
    unsigned deepest = 0;
    for (std::size_t i = 2 * n - 1; i-- > 0;) {
      if (i == 2 * n - 2) continue;  // the root
      depth[i] = static_cast<std::uint8_t>(depth[parent[i]] + 1);
      if (i < n) deepest = std::max<unsigned>(deepest, depth[i]);
    }
    if (deepest <= limit) {
      for (std::size_t i = 0; i < n; ++i)
        lengths[symbolOf(leaves[i])] = depth[i];
      return lengths;
    }
    // Too deep: flatten the weights and build again. Each round halves the spread, so the
    // depths shrink to the limit within a few rounds.
    for (auto& w : weights) {
      if (w != 0) w = (w >> 1) | 1;
    }
  }
}

const TLzhEncoder::LevelRow& TLzhEncoder::RowFor(int level) {
  //                                     chain good nice lazy  lazily optimal split
  static const LevelRow kRows[] = {/*1*/ {4, 4, 16, 4, false, false, 2048},
                                   /*2*/ {8, 8, 32, 8, false, false, 2048},
                                   /*3*/ {16, 8, 64, 16, true, false, 1024},
                                   /*4*/ {32, 16, 96, 32, true, false, 1024},
                                   /*5*/ {64, 32, 128, 64, true, false, 1024},
                                   /*6*/ {24, 4, 48, 16, true, false, 1024},
                                   /*7*/ {256, 64, 256, 256, true, false, 512},
                                   /*8*/ {1024, 128, 256, 256, true, false, 512},
                                   /*9*/ {512, 256, 256, 256, false, true, 256}};
  return kRows[std::clamp(level, kMinLevel, kMaxLevel) - 1];
}

// The match finder and the parsers, over one segment and the dictionary's bytes before it.
class TLzhEncoder::TParser {
 public:
  TParser(const LzhParameters& parameters, const LevelRow& row)
      : row_(row),
        dictionary_(std::size_t{1} << parameters.dictionaryBits),
        // A match reaches back at most one byte less than the dictionary, which every reader's
        // ring of that size holds.
        maxDistance_(dictionary_ - 1),
        positionCodes_(parameters.dictionaryBits + 1u),
        // The larger dictionaries hold more candidates worth looking at, where the parser
        // takes the longest match it finds.
        chain_(parameters.dictionaryBits <= 13 || row.optimal ? row.chain : 2 * row.chain),
        hashBits_(parameters.dictionaryBits <= 13 ? 15 : 16),
        head_(std::size_t{1} << hashBits_),
        head3_(std::size_t{1} << kHash3Bits),
        prev_(dictionary_, kNil),
        symbolFreq_(kSymbols, 0),
        positionFreq_(positionCodes_, 0) {}

  // Parses the bytes of `bytes` after the first `history` (which matches may reach back into,
  // at most a dictionary of them); `bytes` may be read kSlack bytes past its end. No match
  // runs past the end.
  Parsed Parse(std::span<const std::uint8_t> bytes, std::size_t history) {
    window_ = bytes.data();
    end_ = bytes.size();
    std::fill(head_.begin(), head_.end(), kNil);
    std::fill(head3_.begin(), head3_.end(), kNil);
    pending_ = {};
    pendingLiteral_ = false;
    misses_ = 0;
    parsed_ = {};
    for (std::size_t p = 0; p < history; ++p)
      Insert(p);
    pos_ = history;
    if (row_.optimal) {
      // Until a stretch has been chosen: bytes at 8 bits, lengths dearer the longer they are,
      // and positions by their extra bits.
      symbolPrice_.assign(kSymbols, 8);
      for (unsigned s = kLiterals; s < kSymbols; ++s)
        symbolPrice_[s] = s < kLiterals + 16 ? 8 : 12;
      positionPrice_.resize(positionCodes_);
      for (unsigned p = 0; p < positionCodes_; ++p)
        positionPrice_[p] = 4 + (p > 1 ? p - 1 : 0);
      ParseOptimal(end_);
    } else {
      ParseGreedyOrLazy(end_);
      if (pendingLiteral_) {
        if (pending_.length >= kMinMatch)
          Copy(pending_.length, pending_.distance);
        else
          Literal(window_[pos_ - 1]);
      }
    }
    PlanBlocks();
    return std::move(parsed_);
  }

 private:
  void ParseGreedyOrLazy(std::size_t limit);
  void ParseOptimal(std::size_t limit);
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
  // Cuts the segment's symbols into blocks where their statistics change, and gives each its
  // codes.
  void PlanBlocks();
  void Literal(std::uint8_t byte) { parsed_.symbols.push_back(byte); }
  void Copy(std::uint32_t length, std::uint32_t distance) {
    parsed_.symbols.push_back(static_cast<std::uint16_t>(kLiterals + length - kMinMatch));
    parsed_.offsets.push_back(distance - 1);
  }

  const LevelRow row_;
  std::size_t dictionary_;                // bytes a match may reach back, plus one
  std::size_t maxDistance_;               // the farthest a match reaches back
  unsigned positionCodes_;                // codes of the position alphabet
  std::uint32_t chain_;                   // candidates looked at per position
  const std::uint8_t* window_ = nullptr;  // the dictionary's bytes, then the segment
  std::size_t pos_ = 0;                   // the next byte to parse
  std::size_t end_ = 0;                   // bytes in the window
  unsigned hashBits_;                     // of the four-byte hash
  std::vector<std::uint32_t> head_;       // the newest position of each four-byte hash
  std::vector<std::uint32_t> head3_;      // the newest position of each three-byte hash
  std::vector<std::uint32_t> prev_;       // the position before each, by position in the dictionary

  // The lazy parser's pending match: the best at the position before pos_.
  Match pending_;
  bool pendingLiteral_ = false;
  std::uint32_t misses_ = 0;  // positions searched in a row without a match

  // The near-optimal parser's prices in bits, and the counts of a stretch's choice.
  std::vector<std::uint32_t> symbolPrice_;
  std::vector<std::uint32_t> positionPrice_;
  std::vector<std::uint32_t> symbolFreq_;
  std::vector<std::uint32_t> positionFreq_;

  Parsed parsed_;  // the segment's symbols so far
};

void TLzhEncoder::TParser::PlanBlocks() {
  const std::vector<std::uint16_t>& symbols = parsed_.symbols;
  const std::vector<std::uint32_t>& offsets = parsed_.offsets;
  TBlockSplitter splitter(positionCodes_, row_.splitChunk);
  std::size_t begin = 0, offsetBegin = 0;
  const auto addBlock = [&](std::size_t end) {
    std::size_t offsetEnd = offsetBegin;
    for (std::size_t i = begin; i < end; ++i)
      offsetEnd += symbols[i] >= kLiterals ? 1 : 0;
    auto [symbolLengths, positionLengths] = BlockCodeLengths(
        std::span(symbols).subspan(begin, end - begin),
        std::span(offsets).subspan(offsetBegin, offsetEnd - offsetBegin), positionCodes_);
    parsed_.blocks.push_back(
        {end, offsetEnd, std::move(symbolLengths), std::move(positionLengths)});
    begin = end;
    offsetBegin = offsetEnd;
  };
  // A block at a time, as many symbols as one holds: the pieces the splitter finds become blocks,
  // but the last piece waits for the symbols that follow it, which may belong with it, unless it
  // fills most of a block already or ends the segment.
  while (begin < symbols.size()) {
    const std::size_t end = std::min(symbols.size(), begin + kBlockSymbols);
    const std::vector<std::size_t> cuts = splitter.Cuts(
        std::span(symbols).subspan(begin, end - begin), std::span(offsets).subspan(offsetBegin));
    std::size_t keep = end - begin;
    if (end < symbols.size() && !cuts.empty() && keep - cuts.back() <= kBlockSymbols / 2)
      keep = cuts.back();
    const std::size_t from = begin;
    for (const std::size_t cut : cuts) {
      if (cut > keep) break;
      addBlock(from + cut);
    }
    if (begin < from + keep) addBlock(from + keep);
  }
}

TLzhEncoder::TLzhEncoder(const LzhParameters& parameters, int level, TSink sink)
    : parameters_(parameters),
      row_(RowFor(level)),
      sink_(std::move(sink)),
      dictionary_(std::size_t{1} << parameters.dictionaryBits),
      positionCodes_(parameters.dictionaryBits + 1u),
      workers_(std::min(std::thread::hardware_concurrency(), kMostWorkers)) {
  if (workers_ < 2) workers_ = 0;
}

TLzhEncoder::~TLzhEncoder() = default;

bool TLzhEncoder::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty() && !failed_) {
    const std::size_t n = std::min(bytes.size(), history_ + kSegment - segment_.size());
    segment_.insert(segment_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    if (segment_.size() == history_ + kSegment) Dispatch(false);
  }
  return !failed_;
}

bool TLzhEncoder::Finish() {
  if (segment_.size() > history_ && !failed_) Dispatch(true);
  while (!parsing_.empty())
    TakeOldest();
  if (failed_) return false;
  if (!symbols_.empty()) WriteLastBlock(symbols_, offsets_);
  // The last bits, padded with zeros to a byte: readers check that an entry's data end there.
  if (bitCount_ % 8 != 0) Put(0, 8 - bitCount_ % 8);
  FlushWholeBytes();
  Drain();
  return !failed_;
}

void TLzhEncoder::Dispatch(bool last) {
  // The parser may read a little past the segment's end.
  std::vector<std::uint8_t> bytes(segment_.size() + kSlack, 0);
  std::copy(segment_.begin(), segment_.end(), bytes.begin());
  const std::size_t size = segment_.size();
  const std::size_t history = history_;
  // The next segment's matches reach back into the end of this one.
  history_ = std::min(size, dictionary_);
  segment_.erase(segment_.begin(), segment_.end() - static_cast<std::ptrdiff_t>(history_));

  if (workers_ == 0 || (last && parsing_.empty())) {
    if (!parser_) parser_ = std::make_unique<TParser>(parameters_, row_);
    Take(parser_->Parse(std::span(bytes.data(), size), history));
    return;
  }
  parsing_.push_back(std::async(std::launch::async, [parameters = parameters_, row = row_,
                                                     bytes = std::move(bytes), size, history] {
    return TParser(parameters, row).Parse(std::span(bytes.data(), size), history);
  }));
  while (parsing_.size() > workers_)
    TakeOldest();
}

void TLzhEncoder::TakeOldest() {
  Parsed parsed = parsing_.front().get();
  parsing_.pop_front();
  if (!failed_) Take(std::move(parsed));
}

void TLzhEncoder::Take(Parsed parsed) {
  // The last block so far waits: if it ends the data, it is written as the last block.
  if (!symbols_.empty()) WriteBlock(symbols_, offsets_);
  std::size_t begin = 0, offsetBegin = 0;
  for (Block& block : parsed.blocks) {
    const std::span<const std::uint16_t> symbols(parsed.symbols.data() + begin, block.end - begin);
    const std::span<const std::uint32_t> offsets(parsed.offsets.data() + offsetBegin,
                                                 block.offsetEnd - offsetBegin);
    if (&block == &parsed.blocks.back()) {
      symbols_.assign(symbols.begin(), symbols.end());
      offsets_.assign(offsets.begin(), offsets.end());
    } else {
      WriteBlockWith(symbols, offsets, std::move(block.symbolLengths),
                     std::move(block.positionLengths));
      if (out_.size() >= (std::size_t{64} << 10) && !Drain()) return;
    }
    begin = block.end;
    offsetBegin = block.offsetEnd;
  }
}

void TLzhEncoder::TParser::Insert(std::size_t pos) {
  if (pos + 4 > end_) return;
  const std::uint8_t* p = window_ + pos;
  head3_[Hash3(p)] = static_cast<std::uint32_t>(pos);
  const std::uint32_t hash = Hash4(p);
  prev_[pos & (dictionary_ - 1)] = head_[hash];
  head_[hash] = static_cast<std::uint32_t>(pos);
}

namespace {

// How many bytes from `a` and `b` agree, up to `limit`; both may be read eight bytes past it.
[[gnu::always_inline]] inline std::uint32_t CommonLength(const std::uint8_t* a,
                                                         const std::uint8_t* b,
                                                         std::uint32_t limit) {
  std::uint32_t n = 0;
  while (n < limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    const std::uint64_t diff = x ^ y;
    if (diff != 0) {
      n += static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;  // little-endian machines
      return std::min(n, limit);
    }
    n += 8;
  }
  return limit;
}

static_assert(std::endian::native == std::endian::little, "match lengths read words little-end");

}  // namespace

std::uint32_t TLzhEncoder::TParser::Hash4(const std::uint8_t* p) const {
  std::uint32_t key;
  std::memcpy(&key, p, 4);
  return (key * 2654435761u) >> (32 - hashBits_);
}

std::uint32_t TLzhEncoder::TParser::Hash3(const std::uint8_t* p) {
  std::uint32_t key;
  std::memcpy(&key, p, 4);
  return ((key & 0xFFFFFFu) * 2654435761u) >> (32 - kHash3Bits);
}

template <class Longer>
void TLzhEncoder::TParser::WalkChain(std::size_t pos, std::uint32_t better, std::uint32_t chain,
                                     Longer&& longer) const {
  // The hashes read four bytes: the last three positions are never looked up.
  if (pos + 4 > end_) return;
  const auto most = static_cast<std::uint32_t>(std::min<std::size_t>(kMaxMatch, end_ - pos));
  if (better >= most) return;
  const std::uint8_t* here = window_ + pos;
  const std::size_t oldest = pos > maxDistance_ ? pos - maxDistance_ : 0;
  std::uint32_t length = better;
  // A match of three bytes is worth its code only near by: the newest position with the same
  // three bytes is enough. The chains hold longer matches, keyed by four bytes.
  if (length < kMinMatch) {
    const std::uint32_t near = head3_[Hash3(here)];
    if (near != kNil && near < pos && pos - near <= std::min<std::size_t>(maxDistance_, kTooFar)) {
      const std::uint32_t n = CommonLength(window_ + near, here, most);
      if (n >= kMinMatch) {
        length = n;
        longer(Match{n, static_cast<std::uint32_t>(pos - near)});
        if (n >= row_.nice || n == most) return;
      }
    }
  }
  const std::uint8_t* const window = window_;
  const std::uint32_t* const prev = prev_.data();
  const std::size_t slot = dictionary_ - 1;
  const std::uint32_t enough = std::min(row_.nice, most);
  // kNil lies past every position, so that one comparison ends the chain at its end too.
  std::uint32_t candidate = head_[Hash4(here)];
  while (candidate < pos && candidate >= oldest && chain-- > 0) {
    const std::uint8_t* there = window + candidate;
    if (there[length] == here[length]) {
      const std::uint32_t n = CommonLength(there, here, most);
      if (n > length) {
        length = n;
        longer(Match{n, static_cast<std::uint32_t>(pos - candidate)});
        if (n >= enough) return;
      }
    }
    candidate = prev[candidate & slot];
  }
}

TLzhEncoder::Match TLzhEncoder::TParser::Find(std::size_t pos, std::uint32_t better,
                                              std::uint32_t chain) {
  Match best;
  WalkChain(pos, better, chain, [&best](const Match& m) { best = m; });
  return best;
}

std::size_t TLzhEncoder::TParser::FindAll(std::size_t pos, std::array<Match, 258>& found) {
  std::size_t count = 0;
  WalkChain(pos, kMinMatch - 1, chain_, [&](const Match& m) { found[count++] = m; });
  Insert(pos);
  return count;
}

void TLzhEncoder::TParser::ParseGreedyOrLazy(std::size_t limit) {
  while (pos_ < limit) {
    if (!row_.lazyMatching) {
      Match m = Find(pos_, kMinMatch - 1, chain_);
      Insert(pos_);
      if (m.length == kMinMatch && m.distance > kTooFar) m = {};
      if (m.length >= kMinMatch) {
        Copy(m.length, m.distance);
        // Long matches at the fastest levels leave their inside out of the chains.
        const std::size_t end = pos_ + m.length;
        if (m.length <= row_.lazy) {
          for (std::size_t p = pos_ + 1; p < end; ++p)
            Insert(p);
        }
        pos_ = end;
      } else {
        Literal(window_[pos_]);
        ++pos_;
      }
      continue;
    }
    // Lazy: the match at the position before is taken only when this one is no longer.
    const std::uint32_t before = pendingLiteral_ ? pending_.length : 0;
    Match m;
    // Where nothing has matched for a while (bytes already packed, as pictures are), every
    // other position is only remembered, not searched.
    const bool skip = before == 0 && misses_ >= kSkipAfter && (pos_ & 1) != 0;
    if (before < row_.lazy && !skip) {
      const std::uint32_t chain = before >= row_.good ? chain_ / 4 : chain_;
      m = Find(pos_, std::max(before, kMinMatch - 1), chain);
      if (m.length == kMinMatch && m.distance > kTooFar) m = {};
      misses_ = m.length >= kMinMatch ? 0 : misses_ + 1;
    }
    Insert(pos_);
    if (before >= kMinMatch && m.length <= before) {
      Copy(before, pending_.distance);
      const std::size_t end = pos_ - 1 + before;
      for (std::size_t p = pos_ + 1; p < end; ++p)
        Insert(p);
      pos_ = end;
      pending_ = {};
      pendingLiteral_ = false;
    } else {
      if (pendingLiteral_) Literal(window_[pos_ - 1]);
      pending_ = m;
      pendingLiteral_ = true;
      ++pos_;
    }
  }
}

void TLzhEncoder::TParser::ParseOptimal(std::size_t limit) {
  // Each stretch: every position's matches (each length longer than any nearer match gives),
  // then the cheapest way through by the prices of the codes last sent, then its symbols.
  std::array<Match, 258> found;
  std::vector<Match> matches;
  std::vector<std::uint32_t> firstMatch;
  std::vector<std::uint32_t> cost;
  std::vector<std::uint32_t> from;  // the length that reached each position (1: a literal)
  std::vector<std::uint32_t> by;    // and its distance
  while (pos_ < limit) {
    const std::size_t n = std::min(kStretch, limit - pos_);
    matches.clear();
    firstMatch.assign(n + 1, 0);
    std::size_t skipUntil = 0;
    for (std::size_t i = 0; i < n; ++i) {
      firstMatch[i] = static_cast<std::uint32_t>(matches.size());
      if (pos_ + i < skipUntil) {
        // Inside a match as long as it gets: its bytes match what is behind them anyway.
        Insert(pos_ + i);
        continue;
      }
      const std::size_t count = FindAll(pos_ + i, found);
      for (std::size_t k = 0; k < count; ++k) {
        Match m = found[k];
        // A match ends within the stretch, so that the choice over it is complete.
        m.length = std::min<std::uint32_t>(m.length, static_cast<std::uint32_t>(n - i));
        if (m.length < kMinMatch) break;
        if (m.length == kMinMatch && m.distance > kTooFar) continue;
        matches.push_back(m);
        if (m.length >= row_.nice) skipUntil = pos_ + i + m.length;
      }
    }
    firstMatch[n] = static_cast<std::uint32_t>(matches.size());

    // Priced by the codes last sent, then again by the codes this very choice would make.
    ChooseCheapest(n, matches, firstMatch, cost, from, by);
    std::fill(symbolFreq_.begin(), symbolFreq_.end(), 0);
    std::fill(positionFreq_.begin(), positionFreq_.end(), 0);
    for (std::size_t at = n; at > 0; at -= from[at]) {
      if (from[at] == 1) {
        ++symbolFreq_[window_[pos_ + at - 1]];
      } else {
        ++symbolFreq_[kLiterals + from[at] - kMinMatch];
        ++positionFreq_[BitLength(by[at] - 1)];
      }
    }
    PriceBy(HuffmanLengths(symbolFreq_, kMaxCodeLength),
            HuffmanLengths(positionFreq_, kMaxCodeLength));
    ChooseCheapest(n, matches, firstMatch, cost, from, by);
    // Back from the end: the steps in reverse, turned around in `from` itself.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;
    for (std::size_t at = n; at > 0; at -= from[at])
      steps.push_back({from[at], by[at]});
    std::fill(symbolFreq_.begin(), symbolFreq_.end(), 0);
    std::fill(positionFreq_.begin(), positionFreq_.end(), 0);
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
      if (step->first == 1) {
        ++symbolFreq_[window_[pos_]];
        Literal(window_[pos_]);
      } else {
        ++symbolFreq_[kLiterals + step->first - kMinMatch];
        ++positionFreq_[BitLength(step->second - 1)];
        Copy(step->first, step->second);
      }
      pos_ += step->first;
    }
    // The next stretch is first priced by the codes this one would have.
    PriceBy(HuffmanLengths(symbolFreq_, kMaxCodeLength),
            HuffmanLengths(positionFreq_, kMaxCodeLength));
  }
}

void TLzhEncoder::TParser::ChooseCheapest(std::size_t n, const std::vector<Match>& matches,
                                          const std::vector<std::uint32_t>& firstMatch,
                                          std::vector<std::uint32_t>& cost,
                                          std::vector<std::uint32_t>& from,
                                          std::vector<std::uint32_t>& by) const {
  cost.assign(n + 1, std::numeric_limits<std::uint32_t>::max());
  from.assign(n + 1, 0);
  by.assign(n + 1, 0);
  cost[0] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t here = cost[i];
    const std::uint32_t literal = here + symbolPrice_[window_[pos_ + i]];
    if (literal < cost[i + 1]) {
      cost[i + 1] = literal;
      from[i + 1] = 1;
    }
    std::uint32_t length = kMinMatch;
    for (std::uint32_t k = firstMatch[i]; k < firstMatch[i + 1]; ++k) {
      const Match m = matches[k];
      const std::uint32_t offset = m.distance - 1;
      const std::uint32_t positionCost =
          positionPrice_[BitLength(offset)] + (offset > 1 ? BitLength(offset) - 1 : 0);
      for (; length <= m.length; ++length) {
        const std::uint32_t c = here + symbolPrice_[kLiterals + length - kMinMatch] + positionCost;
        if (c < cost[i + length]) {
          cost[i + length] = c;
          from[i + length] = length;
          by[i + length] = m.distance;
        }
      }
    }
  }
}

void TLzhEncoder::TParser::PriceBy(std::span<const std::uint8_t> symbolLengths,
                                   std::span<const std::uint8_t> positionLengths) {
  // A symbol the codes do not hold is priced as a long code.
  for (unsigned s = 0; s < kSymbols; ++s)
    symbolPrice_[s] = symbolLengths[s] != 0 ? symbolLengths[s] : kMaxCodeLength - 2;
  for (unsigned p = 0; p < positionCodes_; ++p)
    positionPrice_[p] = positionLengths[p] != 0 ? positionLengths[p] : kMaxCodeLength / 2;
}

void TLzhEncoder::WriteLastBlock(std::span<const std::uint16_t> symbols,
                                 std::span<const std::uint32_t> offsets) {
  // Some readers look ten bits ahead for every code, even the last one, and fail where the
  // entry's data end sooner. When the last block leaves them short, its last symbol goes into a
  // block of its own, whose codes take no bits (a code of one symbol) and whose header gives the
  // codes before it all the bits they look at.
  const std::size_t outBefore = out_.size();
  const std::uint64_t bufferBefore = bitBuffer_;
  const unsigned countBefore = bitCount_;
  const std::uint64_t writtenBefore = bitsWritten_;
  WriteBlock(symbols, offsets);
  if ((bitsWritten_ + 7) / 8 * 8 >= furthestLook_ || symbols.size() <= 1) return;
  out_.resize(outBefore);
  bitBuffer_ = bufferBefore;
  bitCount_ = countBefore;
  bitsWritten_ = writtenBefore;
  const std::uint16_t last = symbols.back();
  const bool match = last >= kLiterals;
  WriteBlock(symbols.first(symbols.size() - 1),
             match ? offsets.first(offsets.size() - 1) : offsets);
  // The tail block: two codes of one bit in each code, the second for a symbol that does not
  // occur, so that no reader meets a code of one symbol (which some take badly) at the end of
  // the data.
  std::vector<std::uint8_t> symbolLengths(kSymbols, 0);
  symbolLengths[last] = 1;
  // Far from it, so that the lengths hold a run of zeros and the code-length code has two
  // symbols as well.
  symbolLengths[match ? 0 : kSymbols - 1] = 1;
  std::vector<std::uint8_t> positionLengths(positionCodes_, 0);
  const unsigned p = match ? BitLength(offsets.back()) : 0;
  positionLengths[p] = 1;
  positionLengths[p == 0 ? 1 : 0] = 1;
  WriteBlockWith(symbols.last(1), match ? offsets.last(1) : offsets.first(0),
                 std::move(symbolLengths), std::move(positionLengths));
}

void TLzhEncoder::WriteBlock(std::span<const std::uint16_t> symbols,
                             std::span<const std::uint32_t> offsets) {
  auto [symbolLengths, positionLengths] = BlockCodeLengths(symbols, offsets, positionCodes_);
  WriteBlockWith(symbols, offsets, std::move(symbolLengths), std::move(positionLengths));
}

namespace {

// The only symbol with a code, or -1 when none or several have one.
int OnlyCoded(const std::vector<std::uint8_t>& lengths) {
  int only = -1;
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] == 0) continue;
    if (only >= 0) return -1;
    only = static_cast<int>(s);
  }
  return only;
}

bool NoneCoded(const std::vector<std::uint8_t>& lengths) {
  return std::all_of(lengths.begin(), lengths.end(), [](std::uint8_t l) { return l == 0; });
}

}  // namespace

void TLzhEncoder::WriteBlockWith(std::span<const std::uint16_t> symbols,
                                 std::span<const std::uint32_t> offsets,
                                 std::vector<std::uint8_t> symbolLengths,
                                 std::vector<std::uint8_t> positionLengths) {
  Put(static_cast<std::uint32_t>(symbols.size()), 16);

  // The small codes (the code-length alphabet, the positions): a count, then each length in
  // three bits, 7 and up as 7 followed by a one bit for each more and a zero bit. A code of one
  // symbol, or of none, is a count of 0 and the symbol; its code takes no bits.
  const auto putSmallCode = [this](std::vector<std::uint8_t>& lengths, unsigned countBits,
                                   unsigned zerosAfter) {
    const int only = OnlyCoded(lengths);
    if (only >= 0 || NoneCoded(lengths)) {
      lengths.assign(lengths.size(), 0);
      Put(0, countBits);
      Put(static_cast<std::uint32_t>(std::max(only, 0)), countBits);
      return;
    }
    std::size_t n = lengths.size();
    while (n > 0 && lengths[n - 1] == 0)
      --n;
    Put(static_cast<std::uint32_t>(n), countBits);
    for (std::size_t i = 0; i < n;) {
      const unsigned length = lengths[i++];
      if (length < 7)
        Put(length, 3);
      else
        Put((1u << (length - 3)) - 2, length - 3);
      if (i == zerosAfter) {
        unsigned zeros = 0;
        while (zeros < 3 && i + zeros < n && lengths[i + zeros] == 0)
          ++zeros;
        Put(zeros, 2);
        i += zeros;
      }
    }
  };

  const int onlySymbol = OnlyCoded(symbolLengths);
  if (onlySymbol >= 0) {
    // One symbol: no code-length code, and a symbol code of that symbol alone.
    symbolLengths.assign(kSymbols, 0);
    Put(0, kLengthCountBits);
    Put(0, kLengthCountBits);
    Put(0, kSymbolCountBits);
    Put(static_cast<std::uint32_t>(onlySymbol), kSymbolCountBits);
  } else {
    std::size_t n = kSymbols;
    while (n > 0 && symbolLengths[n - 1] == 0)
      --n;
    // The symbol code's lengths as the code-length alphabet has them: 0 one zero, 1 three to
    // 18 zeros (4 bits more), 2 20 to 531 zeros (9 bits more), 3 and up a length of 1 and up.
    struct Item {
      std::uint8_t symbol;
      std::uint16_t extra;
    };
    std::vector<Item> items;
    for (std::size_t i = 0; i < n;) {
      if (symbolLengths[i] != 0) {
        items.push_back({static_cast<std::uint8_t>(symbolLengths[i] + 2), 0});
        ++i;
        continue;
      }
      std::size_t zeros = 0;
      while (i + zeros < n && symbolLengths[i + zeros] == 0)
        ++zeros;
      i += zeros;
      while (zeros > 0) {
        if (zeros <= 2) {
          items.push_back({0, 0});
          --zeros;
        } else if (zeros <= 18) {
          items.push_back({1, static_cast<std::uint16_t>(zeros - 3)});
          zeros = 0;
        } else if (zeros == 19) {
          items.push_back({0, 0});
          items.push_back({1, 15});
          zeros = 0;
        } else {
          const std::size_t run = std::min<std::size_t>(zeros, 531);
          items.push_back({2, static_cast<std::uint16_t>(run - 20)});
          zeros -= run;
        }
      }
    }
    std::array<std::uint32_t, kLengthSymbols> lengthFreq{};
    for (const Item& item : items)
      ++lengthFreq[item.symbol];
    std::vector<std::uint8_t> lengthLengths = HuffmanLengths(lengthFreq, kMaxCodeLength);
    putSmallCode(lengthLengths, kLengthCountBits, kLengthZerosAfter);
    const std::vector<std::uint16_t> lengthCodes = CodesOf(lengthLengths);
    Put(static_cast<std::uint32_t>(n), kSymbolCountBits);
    for (const Item& item : items) {
      Put(lengthCodes[item.symbol], lengthLengths[item.symbol]);
      if (item.symbol == 1) Put(item.extra, 4);
      if (item.symbol == 2) Put(item.extra, 9);
    }
  }
  putSmallCode(positionLengths, parameters_.positionCodeBits, 0);

  const std::vector<std::uint16_t> symbolCodes = CodesOf(symbolLengths);
  const std::vector<std::uint16_t> positionCodes = CodesOf(positionLengths);
  // How far past each code's start a reader that looks ahead a table's width may read.
  const auto lookOf = [](const std::vector<std::uint8_t>& lengths) {
    return std::min<unsigned>(*std::max_element(lengths.begin(), lengths.end()), 10);
  };
  const unsigned symbolLook = lookOf(symbolLengths);
  const unsigned positionLook = lookOf(positionLengths);
  furthestLook_ = 0;
  std::size_t nextOffset = 0;
  for (const std::uint16_t symbol : symbols) {
    furthestLook_ = std::max(furthestLook_, bitsWritten_ + symbolLook);
    Put(symbolCodes[symbol], symbolLengths[symbol]);
    if (symbol < kLiterals) continue;
    const std::uint32_t offset = offsets[nextOffset++];
    const unsigned p = BitLength(offset);
    furthestLook_ = std::max(furthestLook_, bitsWritten_ + positionLook);
    Put(positionCodes[p], positionLengths[p]);
    if (p > 1) Put(offset & ((1u << (p - 1)) - 1), p - 1);
  }
}

void TLzhEncoder::Put(std::uint32_t value, unsigned bits) {
  if (bits == 0) return;
  if (bitCount_ + bits > 64) FlushWholeBytes();
  bitBuffer_ = (bitBuffer_ << bits) | value;
  bitCount_ += bits;
  bitsWritten_ += bits;
}

void TLzhEncoder::FlushWholeBytes() {
  const unsigned whole = bitCount_ / 8;
  const std::size_t at = out_.size();
  out_.resize(at + whole);
  for (unsigned i = 0; i < whole; ++i) {
    bitCount_ -= 8;
    out_[at + i] = static_cast<std::uint8_t>(bitBuffer_ >> bitCount_);
  }
}

bool TLzhEncoder::Drain() {
  FlushWholeBytes();
  if (!failed_ && !out_.empty()) {
    if (!sink_(out_)) failed_ = true;
    packedBytes_ += out_.size();
  }
  out_.clear();
  return !failed_;
}

}  // namespace quern
