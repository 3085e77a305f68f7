/*
 * Tests THuffmanCode, which is built from per-symbol code lengths by Build or from a single symbol
 * by BuildSingle, then read back through Decode on a TBitReader. BitsOf packs a string of 0 and 1
 * characters into bytes, and DecodeAll decodes a given number of symbols from it. The cases cover
 * which length lists build, the canonical order of codes, codes longer than the 4-bit table, codes
 * with no lengths or one symbol, and rebuilding.
 */
#include "engine/decoders/huffman_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bh_writer.h"
#include "common/memory_decoder_io.h"

namespace quern::test {
namespace {

// A 4-bit direct lookup, so that codes of 5 bits and more go down the tree.
using Code = THuffmanCode<4, 20>;

// Bytes from a string of '0' and '1', padded with zero bits.
Bytes BitsOf(const std::string& bits) {
  // Rounds up to whole bytes, so 9 bits take 2 bytes; the first character lands in the top bit of
  // the first byte.
  Bytes bytes((bits.size() + 7) / 8);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') bytes[i / 8] |= static_cast<std::uint8_t>(0x80 >> i % 8);
  return bytes;
}

// Every symbol `code` decodes from `bits`, `count` of them.
std::vector<unsigned> DecodeAll(const Code& code, const std::string& bits, int count) {
  const Bytes bytes = BitsOf(bits);
  MemoryDecoderIo io(bytes);
  TBitReader in;
  in.Start(io, 64);
  std::vector<unsigned> symbols;
  for (int i = 0; i < count; ++i)
    symbols.push_back(code.Decode(in));
  return symbols;
}

struct BuildCase {
  const char* name;
  std::vector<std::uint8_t> lengths;
  bool builds;
};

class HuffmanBuild : public ::testing::TestWithParam<BuildCase> {};

// The building lists have nonzero lengths whose 2^-length sum to exactly 1, or no nonzero length
// at all. For example, {0, 2, 0, 1, 2} gives 1/4 + 1/2 + 1/4 = 1, while {1, 2} reaches only 3/4
// and a lone {1} only 1/2.
TEST_P(HuffmanBuild, AcceptsOnlyCompletePrefixCodes) {
  Code code;
  EXPECT_EQ(code.Build(GetParam().lengths), GetParam().builds);
}

// MoreSymbolsThanItHolds passes 21 lengths, one more than the second template argument of Code;
// LengthAbove16 fails on its 17 alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, HuffmanBuild,
    ::testing::Values(BuildCase{"TwoOneBitCodes", {1, 1}, true},
                      BuildCase{"CompleteWithUnusedSymbols", {0, 2, 0, 1, 2}, true},
                      BuildCase{"LongCodesBelowTheTable", {1, 2, 3, 4, 5, 6, 7, 7}, true},
                      BuildCase{"NoCodesAtAll", {0, 0, 0}, true},
                      BuildCase{"Incomplete", {1, 2}, false},
                      BuildCase{"OneCodeOfOneBit", {1}, false},
                      // Over-full: in 16-bit arithmetic four one-bit codes would sum to a
                      // complete code and write past the table.
                      BuildCase{"FourOneBitCodes", {1, 1, 1, 1}, false},
                      BuildCase{"OverFullLongCodes", {1, 2, 3, 4, 5, 6, 7, 7, 7}, false},
                      BuildCase{"LengthAbove16", {1, 17}, false},
                      BuildCase{"MoreSymbolsThanItHolds", std::vector<std::uint8_t>(21, 5), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HuffmanCode, DecodesCanonicalCodesShortestFirstThenBySymbol) {
  Code code;
  // Symbol 3: 0, symbol 1: 10, symbol 4: 110, symbol 0: 1110, symbols 2 and 5: 11110, 11111.
  ASSERT_TRUE(code.Build(std::vector<std::uint8_t>{4, 2, 5, 1, 3, 5}));
  // The trailing 0 decodes symbol 3 again, which shows the reader stops right after the last 5-bit
  // code.
  EXPECT_EQ(DecodeAll(code,
                      "0"
                      "10"
                      "110"
                      "1110"
                      "11110"
                      "11111"
                      "0",
                      7),
            (std::vector<unsigned>{3, 1, 4, 0, 2, 5, 3}));
}

TEST(HuffmanCode, CodesLongerThanTheTableGoDownTheTree) {
  Code code;
  // These lengths give the codes 0, 10, 110, 1110, 11110, 111110, 1111110 and 1111111 to symbols 0
  // through 7. Symbols 4 to 7 have codes longer than the 4-bit table.
  ASSERT_TRUE(code.Build(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 7}));
  EXPECT_EQ(DecodeAll(code,
                      "1111110"
                      "11110"
                      "1111111"
                      "0"
                      "111110",
                      5),
            (std::vector<unsigned>{6, 4, 7, 0, 5}));
}

TEST(HuffmanCode, ACodeWithoutLengthsFailsEveryDecode) {
  Code code;
  ASSERT_TRUE(code.Build(std::vector<std::uint8_t>{0, 0, 0}));
  // Both decodes give kNoSymbol, whatever the bits are.
  EXPECT_EQ(DecodeAll(code, "0101", 2), (std::vector<unsigned>{Code::kNoSymbol, Code::kNoSymbol}));
}

TEST(HuffmanCode, ASingleSymbolTakesNoBits) {
  Code code;
  code.BuildSingle(7, 10);
  const Bytes bytes = BitsOf("1010");
  MemoryDecoderIo io(bytes);
  TBitReader in;
  in.Start(io, 64);
  EXPECT_EQ(code.Decode(in), 7u);
  EXPECT_EQ(code.Decode(in), 7u);
  // The two decodes took no bits, so the first four bits are still 1010.
  EXPECT_EQ(in.Read(4), 0b1010u);
}

TEST(HuffmanCode, ASingleSymbolOutOfRangeFailsEveryDecode) {
  Code code;
  // With the symbol equal to the second argument, the symbol counts as out of range.
  code.BuildSingle(10, 10);
  EXPECT_EQ(DecodeAll(code, "1", 1), (std::vector<unsigned>{Code::kNoSymbol}));
}

TEST(HuffmanCode, ARebuildForgetsTheTreeOfTheLastCode) {
  Code code;
  ASSERT_TRUE(code.Build(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 7}));
  // After this build, symbol 0 is code 0 and symbol 1 is code 1, so four 1 bits decode to four 1s;
  // a tree left over from the first build would route 1111 into its longer codes.
  ASSERT_TRUE(code.Build(std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(DecodeAll(code, "1111", 4), (std::vector<unsigned>{1, 1, 1, 1}));
}

}  // namespace
}  // namespace quern::test
