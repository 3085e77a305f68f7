#include "engine/decoders/lzh_encoder.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "common/bh_writer.h"
#include "common/memory_decoder_io.h"

namespace quern::test {
namespace {

Bytes Encode(const LzhParameters& row, int level, const Bytes& data, std::size_t piece = 0) {
  Bytes packed;
  TLzhEncoder encoder(row, level, [&](std::span<const std::uint8_t> bytes) {
    packed.insert(packed.end(), bytes.begin(), bytes.end());
    return true;
  });
  const std::span<const std::uint8_t> all(data);
  if (piece == 0) piece = data.size() + 1;
  for (std::size_t at = 0; at < data.size(); at += piece)
    EXPECT_TRUE(encoder.Write(all.subspan(at, std::min(piece, data.size() - at))));
  EXPECT_TRUE(encoder.Finish());
  EXPECT_EQ(encoder.PackedBytes(), packed.size());
  return packed;
}

Bytes Decode(const LzhParameters& row, const Bytes& packed, std::size_t size) {
  MemoryDecoderIo io(packed);
  TLzhDecoder decoder(row);
  EXPECT_EQ(decoder.Decode(io, static_cast<std::int64_t>(size)), TDecodeOutcome::Complete);
  return io.decoded;
}

// Words from a small vocabulary with numbers: text-like, with matches of every length and at
// every distance.
Bytes TextLike(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"the ",    "archive ", "of ",      "material ",
                                       "and ",    "a ",       "course\n", "LZH ",
                                       "window ", "block ",   "Huffman "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += kWords[random() % std::size(kWords)];
    if (random() % 7 == 0) text += std::to_string(random() % 100000) + ' ';
  }
  text.resize(size);
  return Bytes(text.begin(), text.end());
}

Bytes Random(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes)
    b = static_cast<std::uint8_t>(random());
  return bytes;
}

// A stretch repeated at exactly the dictionary's reach and one byte beyond it, between
// random bytes: matches at the farthest distance a row allows, and just past it.
Bytes AtTheEdge(const LzhParameters& row) {
  const std::size_t dictionary = std::size_t{1} << row.dictionaryBits;
  Bytes bytes = Random(dictionary + 600, 7);
  const Bytes head(bytes.begin(), bytes.begin() + 300);
  bytes.insert(bytes.end(), head.begin(), head.end());
  return bytes;
}

// Stretches of random bytes and of text in turn, as in an archive of pictures and documents.
Bytes NoiseAndText(std::size_t stretches, std::uint32_t seed) {
  Bytes bytes;
  for (std::uint32_t i = 0; i < stretches; ++i) {
    const Bytes stretch = i % 2 == 0 ? Random(12'000, seed + i) : TextLike(30'000, seed + i);
    bytes.insert(bytes.end(), stretch.begin(), stretch.end());
  }
  return bytes;
}

struct Input {
  const char* name;
  Bytes (*make)(const LzhParameters& row);
  bool smallestRowOnly = false;  // large: the row with the smallest window shows it soonest
};

const Input kInputs[] = {
    {"empty", [](const LzhParameters&) { return Bytes{}; }},
    {"one byte", [](const LzhParameters&) { return Bytes{42}; }},
    {"one value repeated", [](const LzhParameters&) { return Bytes(200'000, 0xAB); }},
    {"two values", [](const LzhParameters&) { return Bytes{1, 2, 1, 2, 1, 2, 2, 1}; }},
    {"random", [](const LzhParameters&) { return Random(150'000, 1); }},
    {"text", [](const LzhParameters&) { return TextLike(300'000, 2); }},
    {"at the dictionary's edge", AtTheEdge},
    {"noise and text in turn", [](const LzhParameters&) { return NoiseAndText(16, 8); }},
    // More than a segment, the part of the input one thread parses.
    {"text past a segment", [](const LzhParameters&) { return TextLike(1'100'000, 3); }, true},
};

struct Row {
  const char* name;
  LzhParameters parameters;
};
const Row kRows[] = {{"lh5", kLzhLh5}, {"lh6", kLzhLh6}, {"lh7", kLzhLh7}};

TEST(LzhEncoder, EveryRowAndLevelDecodesToTheInput) {
  for (const Row& row : kRows) {
    for (const int level : {1, 3, TLzhEncoder::kDefaultLevel, TLzhEncoder::kMaxLevel}) {
      for (const Input& input : kInputs) {
        if (input.smallestRowOnly && row.parameters != kLzhLh5) continue;
        SCOPED_TRACE(std::string(row.name) + " level " + std::to_string(level) + ", " + input.name);
        const Bytes data = input.make(row.parameters);
        const Bytes packed = Encode(row.parameters, level, data);
        EXPECT_EQ(Decode(row.parameters, packed, data.size()), data);
      }
    }
  }
}

TEST(LzhEncoder, PacksAsTheOthersDoAndBetterAtHigherLevels) {
  const Bytes text = TextLike(400'000, 4);
  const std::size_t fastest = Encode(kLzhLh7, 1, text).size();
  const std::size_t standard = Encode(kLzhLh7, TLzhEncoder::kDefaultLevel, text).size();
  const std::size_t best = Encode(kLzhLh7, TLzhEncoder::kMaxLevel, text).size();
  EXPECT_LT(standard, text.size() / 3);
  EXPECT_LT(standard, fastest);
  EXPECT_LT(best, standard);
  // Random bytes grow by the block headers only.
  const Bytes random = Random(200'000, 5);
  EXPECT_LT(Encode(kLzhLh5, TLzhEncoder::kDefaultLevel, random).size(), random.size() * 1.02);
}

TEST(LzhEncoder, BlocksEndWhereTheDataChange) {
  // Noise and text in one block share one literal code, which fits neither; each stretch in a
  // block of its own packs about as well as the stretches packed apart.
  const Bytes noise = Random(40'000, 9);
  const Bytes text = TextLike(120'000, 10);
  Bytes both = noise;
  both.insert(both.end(), text.begin(), text.end());
  for (const int level : {TLzhEncoder::kDefaultLevel, TLzhEncoder::kMaxLevel}) {
    SCOPED_TRACE(level);
    const std::size_t apart =
        Encode(kLzhLh5, level, noise).size() + Encode(kLzhLh5, level, text).size();
    EXPECT_LT(Encode(kLzhLh5, level, both).size(), apart + apart / 100);
  }
}

TEST(LzhEncoder, OutputDoesNotDependOnHowTheInputIsCutUp) {
  const Bytes data = TextLike(1'100'000, 6);
  for (const int level : {1, TLzhEncoder::kDefaultLevel, TLzhEncoder::kMaxLevel}) {
    SCOPED_TRACE(level);
    const Bytes whole = Encode(kLzhLh5, level, data);
    EXPECT_EQ(Encode(kLzhLh5, level, data, 4093), whole);
    EXPECT_EQ(Encode(kLzhLh5, level, data, 1 << 20), whole);
  }
}

TEST(LzhEncoder, AFailingSinkStopsIt) {
  int calls = 0;
  TLzhEncoder encoder(kLzhLh5, TLzhEncoder::kDefaultLevel, [&](std::span<const std::uint8_t>) {
    ++calls;
    return false;
  });
  // Segments parsed on workers reach the sink later: the failure shows once they have.
  const Bytes data = Random(1'500'000, 8);
  for (int i = 0; i < 8; ++i)
    encoder.Write(data);
  EXPECT_FALSE(encoder.Write(data));
  EXPECT_FALSE(encoder.Finish());
  EXPECT_EQ(calls, 1);
}

TEST(HuffmanLengths, StayWithinTheLimitAndMakeACompleteCode) {
  std::vector<std::uint32_t> fibonacci(40);
  fibonacci[0] = fibonacci[1] = 1;
  for (std::size_t i = 2; i < fibonacci.size(); ++i)
    fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
  std::vector<std::uint32_t> sparse(510, 0);
  sparse[3] = 1000;
  sparse[509] = 1;
  sparse[200] = 7;
  for (const auto& freq : {fibonacci, sparse, std::vector<std::uint32_t>(19, 5)}) {
    const auto lengths = HuffmanLengths(freq, 16);
    double kraft = 0;
    for (std::size_t s = 0; s < freq.size(); ++s) {
      EXPECT_EQ(lengths[s] == 0, freq[s] == 0) << s;
      EXPECT_LE(lengths[s], 16) << s;
      if (lengths[s] != 0) kraft += 1.0 / static_cast<double>(1u << lengths[s]);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);
  }
}

}  // namespace
}  // namespace quern::test
