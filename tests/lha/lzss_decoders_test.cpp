// The LZSS decoders of LArc (-lzs-, -lz5-) and PMarc (-pm1-, -pm2-): real packers' streams
// byte for byte, the window each starts from, and their bounds on cut and overlong input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fixtures.h"
#include "common/lha_archive.h"
#include "common/memory_decoder_io.h"
#include "common/scratch_dir.h"
#include "engine/lha/lz5_decoder.h"
#include "engine/lha/lzs_decoder.h"
#include "engine/lha/pm1_decoder.h"
#include "engine/lha/pm2_decoder.h"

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

// Bits, most significant first, written out as a string of '0' and '1' (spaces for reading).
Bytes Bits(std::string_view bits) {
  Bytes out;
  unsigned n = 0;
  for (const char c : bits) {
    if (c == ' ') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

struct PmStream {
  const char* name;
  std::function<TDecodeOutcome(TDecoderIo&, std::int64_t)> decode;
  Bytes packed;
  std::int64_t size;
  TDecodeOutcome outcome;
  std::string decoded;
};

TDecodeOutcome Pm1(TDecoderIo& io, std::int64_t n) {
  return TPm1Decoder().Decode(io, n);
}
TDecodeOutcome Pm2(TDecoderIo& io, std::int64_t n) {
  return TPm2Decoder().Decode(io, n);
}

// Literals are places in the list of byte values by last use, which starts at the space; a copy
// counts its distance back from the byte written last.
const std::vector<PmStream> kPmStreams = {
    // Literal code 31 (class a alone), a run of 2: places 0 and 1, then a 2-byte copy from 1
    // back.
    {"Pm1_LiteralsFromTheHistoryThenACopy", Pm1, Bits("11111 1 01 0000 0001 0 000001"), 4,
     TDecodeOutcome::Complete, " ! !"},
    // The same, then a copy from 4 back when 4 bytes are written: before the first byte.
    {"Pm1_CopyFromBeforeTheFirstByte_BadData", Pm1, Bits("11111 1 01 0000 0001 0 000001 0 000100"),
     10, TDecodeOutcome::BadData, " ! !"},
    // Past the end zero bits stand in for a few bytes: 2-byte copies (a 0 command bit, class 0
    // and a 6-bit distance 0) until they run out.
    {"Pm1_InputEnds_InputEnded", Pm1, Bits("11111 1 01 0000 0001"), 100000,
     TDecodeOutcome::InputEnded,
     " !" + std::string(2 * (TBitReader::kEndSlackBytes * 8 / 7 + 1), '!')},
    // An unused bit, 8 command symbols of 3 bits each (shortest 3, lengths in 1 bit), then
    // literal classes 0 and 1 with their 3 bits: places 0, 0 and 9.
    {"Pm2_LiteralsFromTheHistory", Pm2, Bits("0 01000 011 001 11111111 000 000 000 000 001 001"), 3,
     TDecodeOutcome::Complete, "  )"},
    // Three 1-bit codes.
    {"Pm2_OverfullCode_BadTable", Pm2, Bits("0 00011 001 001 111"), 10, TDecodeOutcome::BadTable,
     ""},
    // Two 1-bit codes of 30 symbols, no distance classes: symbol 29 is no command.
    {"Pm2_SymbolPastTheCommands_BadCode", Pm2,
     Bits("0 11110 001 001 " + std::string(28, '0') + "11 000000000000000 1"), 10,
     TDecodeOutcome::BadCode, ""},
    // A code of one symbol (shortest length 0): a copy of 256 bytes from the byte written last,
    // the space the window starts with, until the entry is complete.
    {"Pm2_SingleCommandCode_TakesNoBits", Pm2, Bits("0 11101 000"), 300, TDecodeOutcome::Complete,
     std::string(300, ' ')},
};

class PmDecoder : public ::testing::TestWithParam<PmStream> {};

TEST_P(PmDecoder, DecodesAndSaysWhyItStopped) {
  const PmStream& s = GetParam();
  MemoryDecoderIo io(s.packed, 3);
  EXPECT_EQ(s.decode(io, s.size), s.outcome);
  EXPECT_EQ(std::string(io.decoded.begin(), io.decoded.end()), s.decoded);
}

// PMarc 2's real stream of lh0.bin: its codes are sent again at 1, 2, 4 and every 4 KiB.
TEST(Pm2Decoder, RealStreamDecodesByteForByteInAnyPieces) {
  const Bytes plain = PeerStream("lh0.bin");
  const Bytes packed = PeerStream("pm2.bin");
  for (const std::size_t piece : {std::size_t{65536}, std::size_t{1}, std::size_t{7}}) {
    for (const std::size_t size :
         {plain.size(), std::size_t{1}, std::size_t{1024}, std::size_t{4097}, plain.size() - 1}) {
      SCOPED_TRACE(testing::Message() << piece << " " << size);
      MemoryDecoderIo io(packed, piece);
      EXPECT_EQ(Pm2(io, static_cast<std::int64_t>(size)), TDecodeOutcome::Complete);
      EXPECT_EQ(io.decoded,
                Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size)));
      EXPECT_TRUE(io.BlocksWithin(SIZE_MAX));
    }
  }
}

TEST(Pm2Decoder, CutStreamEndsEarlyWithWhatItHad) {
  const Bytes plain = PeerStream("lh0.bin");
  const Bytes packed = PeerStream("pm2.bin");
  const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
  MemoryDecoderIo io(cut, 4096);
  EXPECT_EQ(Pm2(io, static_cast<std::int64_t>(plain.size())), TDecodeOutcome::InputEnded);
  const Bytes& got = io.decoded;
  ASSERT_GT(got.size(), 0u);
  ASSERT_LT(got.size(), plain.size());
  // The last bytes may come from the zero bits that stand in past the end.
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(got.size() / 2),
                         plain.begin()));
}

TEST(PmDecoders, NoiseStaysWithinTheEntrySize) {
  const Bytes noise = PatternBytes(200000, 9);
  for (const auto decode : {Pm1, Pm2}) {
    for (const std::int64_t size : {std::int64_t{100}, std::int64_t{5'000'000}}) {
      MemoryDecoderIo io(noise, 65536);
      decode(io, size);
      EXPECT_LE(io.decoded.size(), static_cast<std::size_t>(size));
      EXPECT_TRUE(io.BlocksWithin(SIZE_MAX));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, PmDecoder, ::testing::ValuesIn(kPmStreams),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quern::test
