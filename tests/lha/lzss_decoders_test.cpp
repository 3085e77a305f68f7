// LArc's LZSS decoders, -lzs- and -lz5-: real packers' streams byte for byte, the window each
// starts from, and their bounds on cut and overlong input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/fixtures.h"
#include "common/lha_archive.h"
#include "common/memory_decoder_io.h"
#include "common/scratch_dir.h"
#include "engine/lha/lz5_decoder.h"
#include "engine/lha/lzs_decoder.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

using DecodeFn = std::function<void(TDecoderIo&, std::int64_t)>;

struct Method {
  const char* name;
  DecodeFn decode;
  const char* stream;  // the peer corpus's raw stream of lh0.bin in this method
};

const std::vector<Method> kMethods = {
    {"Lzs", [](TDecoderIo& io, std::int64_t n) { TLzsDecoder().Decode(io, n); }, "lzs.bin"},
    {"Lz5", [](TDecoderIo& io, std::int64_t n) { TLz5Decoder().Decode(io, n); }, "lz5.bin"},
};

Bytes Decode(const Method& m, const Bytes& packed, std::int64_t size, std::size_t piece = 65536) {
  MemoryDecoderIo io(packed, piece);
  m.decode(io, size);
  EXPECT_TRUE(io.BlocksWithin(SIZE_MAX));
  EXPECT_LE(io.emptyAnswers, 1);  // the end of the input is asked for once
  return io.decoded;
}

class LzssDecoder : public ::testing::TestWithParam<Method> {};

TEST_P(LzssDecoder, RealStreamDecodesByteForByteInAnyPieces) {
  const Bytes plain = PeerStream("lh0.bin");
  const Bytes packed = PeerStream(GetParam().stream);
  const auto size = static_cast<std::int64_t>(plain.size());
  EXPECT_EQ(Decode(GetParam(), packed, size), plain);
  EXPECT_EQ(Decode(GetParam(), packed, size, 1), plain);
  EXPECT_EQ(Decode(GetParam(), packed, size, 7), plain);
}

TEST_P(LzssDecoder, StopsAtTheUnpackedSize) {
  const Bytes plain = PeerStream("lh0.bin");
  const Bytes packed = PeerStream(GetParam().stream);
  for (const std::size_t size : {std::size_t{1}, std::size_t{1000}, plain.size() - 1}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Decode(GetParam(), packed, static_cast<std::int64_t>(size)),
              Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size)));
  }
}

TEST_P(LzssDecoder, CutInputEndsEarlyWithWhatItHad) {
  const Bytes plain = PeerStream("lh0.bin");
  const Bytes packed = PeerStream(GetParam().stream);
  const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
  const Bytes got = Decode(GetParam(), cut, static_cast<std::int64_t>(plain.size()) * 100);
  ASSERT_LT(got.size(), plain.size());
  EXPECT_GT(got.size(), 0u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin()));
}

TEST_P(LzssDecoder, EmptyEntryNeitherReadsNorWrites) {
  const Bytes packed{0xFF, 0x00};
  MemoryDecoderIo io(packed, 64);
  GetParam().decode(io, 0);
  EXPECT_TRUE(io.decoded.empty());
  EXPECT_EQ(io.emptyAnswers, 0);
}

TEST_P(LzssDecoder, NoiseDecodesWithinBounds) {
  const Bytes noise = PatternBytes(200000, 9);
  EXPECT_LE(Decode(GetParam(), noise, 5'000'000).size(), 5'000'000u);
  EXPECT_EQ(Decode(GetParam(), noise, 100).size(), 100u);
}

INSTANTIATE_TEST_SUITE_P(Methods, LzssDecoder, ::testing::ValuesIn(kMethods),
                         [](const auto& info) { return std::string(info.param.name); });

// -lzs- starts from a window of spaces and writes its first byte 17 before the window's end, at
// 2031: a copy of 17 from position 0 gives spaces and reaches the end, the next byte goes to 0,
// and a copy from 2047 wraps round to it.
TEST(LzsDecoder, StartsFromSpaces) {
  // Bits: 0 00000000000 1111 | 1 01111000 | 0 11111111111 0000, then padding.
  const Bytes packed = {0x00, 0x0F, 0xBC, 0x3F, 0xF8, 0x00};
  Bytes expected(17, ' ');
  expected.push_back('x');
  expected.push_back(' ');
  expected.push_back('x');
  EXPECT_EQ(Decode(kMethods[0], packed, 20), expected);
}

// -lz5- starts from runs of 13 of every byte value, then every value rising and falling, zeros
// and spaces, and writes its first byte at 4078: a copy of 18 from position 0 fills the window
// up to its end, the next byte goes to 0, and a copy from there repeats it as it is written.
TEST(Lz5Decoder, StartsFromItsFixedWindow) {
  // Flags 0b010: copy 18 from 0, literal 'a', copy 5 from 0.
  const Bytes packed = {0x02, 0x00, 0x0F, 'a', 0x00, 0x02};
  Bytes expected(13, 0);
  expected.insert(expected.end(), 5, 1);
  expected.insert(expected.end(), 6, 'a');
  EXPECT_EQ(Decode(kMethods[1], packed, 24), expected);
}

}  // namespace
}  // namespace quern::test
