/*
 * Tests TBitReader against BitsAt, a bit-by-bit reference, with MemoryDecoderIo sources that may
 * hand over fewer bytes than asked for. Start binds the reader to a source and a request size.
 * Peek shows the next 16 bits without moving, while Consume and Read move past bits. PastInput and
 * PastEnd report running beyond the data, and beyond the data plus kEndSlackBytes.
 */
#include "engine/decoders/bit_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/bh_writer.h"
#include "common/memory_decoder_io.h"

namespace quern::test {
namespace {

// Packed bytes handed out at most `maxChunk` at a time, recording every request.
// n bits of `bytes` from bit `pos` on, most significant first, zeros past the end.
std::uint32_t BitsAt(const Bytes& bytes, std::size_t pos, unsigned n) {
  // Builds the value one bit at a time; for example, bytes {0x12, 0x34} with pos 4 and n 8 give
  // 0x23.
  std::uint32_t value = 0;
  for (unsigned i = 0; i < n; ++i, ++pos) {
    const std::size_t byte = pos / 8;
    // Bits beyond the last byte count as zero, so a reference can be computed for reads past the
    // end of input.
    const unsigned bit = byte < bytes.size() ? (bytes[byte] >> (7 - pos % 8)) & 1 : 0;
    value = value << 1 | bit;
  }
  return value;
}

struct FirstBitsCase {
  const char* name;
  Bytes bytes;
  std::uint32_t bits;
};

class BitReaderStart : public ::testing::TestWithParam<FirstBitsCase> {};

TEST_P(BitReaderStart, ShowsTheFirstSixteenBitsFirstByteOnTop) {
  MemoryDecoderIo source(GetParam().bytes);
  TBitReader reader;
  reader.Start(source, 100);
  EXPECT_EQ(reader.Peek(), GetParam().bits);
  EXPECT_FALSE(reader.PastEnd());
}

INSTANTIATE_TEST_SUITE_P(Cases, BitReaderStart,
                         ::testing::Values(FirstBitsCase{"ThreeBytes", {0x12, 0x34, 0x56}, 0x1234},
                                           FirstBitsCase{"OneByte", {0xAB}, 0xAB00},
                                           FirstBitsCase{"Empty", {}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// How the unpacker hands the bytes over; the bits read must not depend on it.
struct ChunkCase {
  const char* name;
  std::size_t requestSize;  // what the reader asks for
  std::size_t maxChunk;     // what the source gives at most
};

class BitReaderChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(BitReaderChunks, ReadsEveryWidthAcrossByteAndChunkBordersThenZerosPastTheEnd) {
  const Bytes bytes = PatternBytes(301, 7);
  MemoryDecoderIo source(bytes, GetParam().maxChunk);
  TBitReader reader;
  reader.Start(source, GetParam().requestSize);
  // The widths include 0 and add up to 152 bits per cycle, which is no multiple of 8, so each pass
  // through the list starts at a different bit within a byte.
  const unsigned widths[] = {1, 3, 16, 0, 7, 9, 12, 5, 16, 2, 11, 8, 15, 4, 13, 6, 10, 14};
  std::size_t pos = 0;
  // Reading continues to 12 bytes beyond the data, so the zero bits given past the end are checked
  // as well.
  for (std::size_t step = 0; pos < (bytes.size() + 12) * 8; ++step) {
    const unsigned n = widths[step % std::size(widths)];
    ASSERT_EQ(reader.Peek(), BitsAt(bytes, pos, 16)) << "at bit " << pos;
    ASSERT_EQ(reader.Read(n), BitsAt(bytes, pos, n)) << "at bit " << pos;
    pos += n;
    // PastInput becomes true once a single bit beyond the data has been taken, while PastEnd
    // becomes true only after the further kEndSlackBytes.
    ASSERT_EQ(reader.PastEnd(), pos > (bytes.size() + TBitReader::kEndSlackBytes) * 8)
        << "at bit " << pos;
    ASSERT_EQ(reader.PastInput(), pos > bytes.size() * 8) << "at bit " << pos;
  }
  // Every request asks for the same size, however much the source gave back the previous time.
  for (std::size_t count : source.requests)
    EXPECT_EQ(count, GetParam().requestSize);
  // Once the source has answered with nothing, the reader must not ask it again.
  EXPECT_EQ(source.emptyAnswers, 1) << "asked again after the end";
}

INSTANTIATE_TEST_SUITE_P(Cases, BitReaderChunks,
                         ::testing::Values(ChunkCase{"AllAtOnce", 65536, SIZE_MAX},
                                           ChunkCase{"OneByteARequest", 1, SIZE_MAX},
                                           ChunkCase{"SevenBytesARequest", 7, SIZE_MAX},
                                           ChunkCase{"SourceGivesLessThanAsked", 64, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BitReader, ConsumeZero_StaysPut) {
  const Bytes bytes = {0xC3, 0x5A, 0x81};
  MemoryDecoderIo source(bytes);
  TBitReader reader;
  reader.Start(source, 16);
  reader.Consume(3);
  reader.Consume(0);
  EXPECT_EQ(reader.Peek(), 0x1AD4u);  // 0xC35A81 without its first 3 bits
  EXPECT_EQ(reader.Read(0), 0u);
  // These are the five bits of 0xC3 left after its first three, 00011.
  EXPECT_EQ(reader.Read(5), 0x03u);
}

TEST(BitReader, StartOver_ReadsTheNewInputFromItsFirstBit) {
  const Bytes firstBytes = {0xFF, 0xFF};
  MemoryDecoderIo first(firstBytes);
  TBitReader reader;
  reader.Start(first, 16);
  // Five 16-bit steps take 80 bits from a 16-bit input, so the reader is past the end before it
  // starts again.
  for (int i = 0; i < 5; ++i)
    reader.Consume(16);
  ASSERT_TRUE(reader.PastEnd());

  const Bytes secondBytes = {0x81, 0x42, 0x24};
  MemoryDecoderIo second(secondBytes);
  reader.Start(second, 16);
  EXPECT_FALSE(reader.PastEnd());
  // 0x814224 read as 4, 16 and then 8 bits gives 0x8, then 0x1422, then 0x40.
  EXPECT_EQ(reader.Read(4), 0x8u);
  EXPECT_EQ(reader.Read(16), 0x1422u);
  EXPECT_EQ(reader.Read(8), 0x40u);
}

}  // namespace
}  // namespace quern::test
