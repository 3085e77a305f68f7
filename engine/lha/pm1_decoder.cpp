#include "engine/lha/pm1_decoder.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quern {

namespace {

// A literal's place in the byte history is a class (a to f) and the bits that follow it.
struct TClassRange {
  std::uint16_t base;
  std::uint8_t bits;
};
constexpr TClassRange kLiteralRanges[] = {{0, 4}, {16, 4}, {32, 5}, {64, 6}, {128, 6}, {192, 6}};

// The 32 codes for literal classes, as trees: a pair in parentheses is a node whose first half
// takes a 0 bit. Code 17 leaves classes a and b out and reaches d and e two ways; code 31 is
// class a alone, without bits.
constexpr std::string_view kClassTrees[32] = {"((((ab)c)d)(ef))",
                                              "(((ab)(cf))(de))",
                                              "(((ab)c)(d(ef)))",
                                              "((a(bc))(d(ef)))",
                                              "((a(bd))(c(ef)))",
                                              "((a(b(ef)))(cd))",
                                              "((ab)((cd)(ef)))",
                                              "((ab)((c(ef))d))",
                                              "((ab)(c(d(ef))))",
                                              "(a(((bf)c)(de)))",
                                              "(a(((b(ef))c)d))",
                                              "(a(((bc)d)(ef)))",
                                              "(a((b(cf))(de)))",
                                              "(a((bc)(d(ef))))",
                                              "(a((b(d(ef)))c))",
                                              "(a(b((cd)(ef))))",
                                              "(a(b(c(d(ef)))))",
                                              "(((de)c)(de))",
                                              "((a(be))(cd))",
                                              "((ab)(c(de)))",
                                              "(a(((be)c)d))",
                                              "(a((bc)(de)))",
                                              "(a((b(de))c))",
                                              "(a(b(c(de))))",
                                              "(((ab)c)d)",
                                              "((a(bd))c)",
                                              "((ab)(cd))",
                                              "(a((bd)c))",
                                              "(a(b(cd)))",
                                              "(a(bc))",
                                              "(ab)",
                                              "a"};

// A class code as a lookup by the next kClassBits bits: the class and its code's length.
constexpr unsigned kClassBits = 5;  // the deepest tree
struct TClassCode {
  std::array<std::uint8_t, 1u << kClassBits> symbol{};
  std::array<std::uint8_t, 1u << kClassBits> length{};
};

constexpr void AddTree(std::string_view tree, std::size_t& at, unsigned code, unsigned depth,
                       TClassCode& out) {
  if (tree[at] == '(') {
    ++at;
    AddTree(tree, at, code << 1, depth + 1, out);
    AddTree(tree, at, code << 1 | 1, depth + 1, out);
    ++at;  // ')'
    return;
  }
  const unsigned span = 1u << (kClassBits - depth);
  for (unsigned i = 0; i < span; ++i) {
    out.symbol[(code << (kClassBits - depth)) + i] = static_cast<std::uint8_t>(tree[at] - 'a');
    out.length[(code << (kClassBits - depth)) + i] = static_cast<std::uint8_t>(depth);
  }
  ++at;
}

constexpr std::array<TClassCode, 32> MakeClassCodes() {
  std::array<TClassCode, 32> codes{};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    std::size_t at = 0;
    AddTree(kClassTrees[i], at, 0, 0, codes[i]);
  }
  return codes;
}
constexpr std::array<TClassCode, 32> kClassCodes = MakeClassCodes();
static_assert(kClassCodes[0].symbol[0b00000] == 0 && kClassCodes[0].length[0b00000] == 4);
static_assert(kClassCodes[0].symbol[0b11000] == 5 && kClassCodes[0].length[0b11000] == 2);
static_assert(kClassCodes[16].symbol[0b11111] == 5 && kClassCodes[16].length[0b11111] == 5);
static_assert(kClassCodes[31].symbol[0b10101] == 0 && kClassCodes[31].length[0b10101] == 0);

constexpr unsigned kLongestRun = 216;  // a run this long is not followed by a copy

// Literal runs: 2 bits for 1 to 3, else 3 more for 4 to 10, else 4 more for 11 to 24, else
// 6 more (25 to 88) or 7 more (89 to 216).
unsigned ReadRunLength(TBitReader& in) {
  if (const unsigned x = in.Read(2); x < 3) return x + 1;
  if (const unsigned x = in.Read(3); x < 7) return x + 4;
  const unsigned x = in.Read(4);
  if (x < 14) return x + 11;
  return x == 14 ? in.Read(6) + 25 : in.Read(7) + 89;
}

// Copy lengths past 2: 2 bits for 3 to 5, else 3 more for 6 to 10, or 2 more (11 to 14), or 3
// more (15 to 22), or 6 more for 23 to 84, else 5 more (85 to 116) or 7 more (117 to 244).
unsigned ReadCopyLength(TBitReader& in) {
  if (const unsigned x = in.Read(2); x < 3) return x + 3;
  const unsigned x = in.Read(3);
  if (x < 5) return x + 6;
  if (x == 5) return in.Read(2) + 11;
  if (x == 6) return in.Read(3) + 15;
  const unsigned y = in.Read(6);
  if (y < 62) return y + 23;
  return y == 62 ? in.Read(5) + 85 : in.Read(7) + 117;
}

// Distance classes: the first and lowest distance and the most bits after it. Classes 0 and 1
// copy 2 bytes, the others read a length. A class whose bits would reach further back than the
// bytes written so far takes the fewest bits, at least kFewestCutBits, that still reach them.
struct TDistanceClass {
  std::uint16_t base;
  std::uint8_t bits;
  bool cut;  // the bits are cut early in the stream
};
constexpr TDistanceClass kDistanceClasses[] = {{0, 6, false}, {64, 8, false},  {0, 6, false},
                                               {64, 9, true}, {576, 11, true}, {2624, 13, true}};
constexpr unsigned kFewestCutBits = 8;

// The bytes written after which distance classes become available.
constexpr std::uint64_t kClasses1And3From = 64;
constexpr std::uint64_t kClass4From = 576;
constexpr std::uint64_t kClass5From = 2624;

}  // namespace

std::uint8_t TPm1Decoder::ReadLiteral(unsigned code) {
  const TClassCode& classes = kClassCodes[code];
  const unsigned next = in_.Peek() >> (16 - kClassBits);
  const TClassRange range = kLiteralRanges[classes.symbol[next]];
  in_.Consume(classes.length[next]);
  return history_.Find(range.base + in_.Read(range.bits));
}

bool TPm1Decoder::Copy(TWindow& out, std::uint64_t& written, std::uint64_t size) {
  // The class is a small code whose branches open up as the output grows; before then a branch
  // takes no bit and goes its one way.
  auto bitFrom = [&](std::uint64_t from, unsigned before) {
    return written >= from ? in_.Read(1) : before;
  };
  unsigned distanceClass = 0;
  if (in_.Read(1) == 0) {
    distanceClass = bitFrom(kClass4From, 0) != 0 ? 4 : bitFrom(kClasses1And3From, 0);
  } else if (bitFrom(kClasses1And3From, 1) == 0) {
    distanceClass = 3;
  } else {
    distanceClass = bitFrom(kClass5From, 1) != 0 ? 2 : 5;
  }
  const unsigned length = distanceClass < 2 ? 2 : ReadCopyLength(in_);

  const TDistanceClass& range = kDistanceClasses[distanceClass];
  unsigned bits = range.bits;
  if (range.cut) {
    bits = kFewestCutBits;
    while (bits < range.bits && range.base + (std::uint64_t{1} << bits) <= written)
      ++bits;
  }
  const std::uint64_t distance = range.base + in_.Read(bits);
  if (distance >= written) return false;

  const auto count = static_cast<unsigned>(std::min<std::uint64_t>(length, size - written));
  std::size_t from = out.Position() + TWindow::kWindowSize - 1 - distance;
  for (unsigned i = 0; i < count; ++i, ++from) {
    const std::uint8_t value = out.At(from);
    history_.Use(value);
    out.Put(value);
  }
  written += count;
  return true;
}

TDecodeOutcome TPm1Decoder::Decode(TDecoderIo& io, std::int64_t unpackedSize) {
  if (unpackedSize <= 0) return TDecodeOutcome::Complete;
  in_.Start(io, kBlockSize);
  const std::array<std::uint8_t, 16384> zeros{};
  TWindow out(io, unpackedSize, zeros, 0);
  const auto size = static_cast<std::uint64_t>(unpackedSize);

  const unsigned code = in_.Read(kClassBits);
  std::uint64_t written = 0;
  while (written < size) {
    if (in_.PastEnd()) return out.Finish();
    if (in_.Read(1) != 0) {
      const unsigned run =
          static_cast<unsigned>(std::min<std::uint64_t>(ReadRunLength(in_), size - written));
      for (unsigned i = 0; i < run; ++i) {
        const std::uint8_t value = ReadLiteral(code);
        history_.Use(value);
        out.Put(value);
      }
      written += run;
      if (run == kLongestRun || written == size) continue;
    }
    if (!Copy(out, written, size)) {
      const TDecodeOutcome finished = out.Finish();
      return in_.PastInput() ? finished : TDecodeOutcome::BadData;
    }
  }
  return out.Finish();
}

}  // namespace quern
