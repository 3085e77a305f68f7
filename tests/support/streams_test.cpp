/*
 * Tests the 32-bit file streams and the CRC helpers. TFileStream32 opens a file by name with
 * access and sharing flags, THandleStream32 wraps a handle it is given, and Crc32Update and
 * Crc16Update advance a register over a byte run. Stream tests check handles and sharing from
 * outside through the platform layer. CRC tests pin known check values and compare each update
 * with a one-byte table loop over many lengths, alignments and starting registers.
 */
#include "engine/support/streams.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/bh_writer.h"
#include "common/scratch_dir.h"
#include "engine/support/crc.h"
#include "platform/platform.h"

namespace quern::test {
namespace {

// A failed open leaves kInvalidHandle, and Read and Write then return 0 rather than throwing. The
// rows cover a missing file, an access value of 3, and a directory: an empty name gives the
// scratch directory itself.
TEST(FileStream32, FailedOpenLeavesTheInvalidHandleAndNeverThrows) {
  ScratchDir dir;
  WriteFileBytes(dir / "exists.bin", Bytes{1, 2, 3});
  struct Row {
    const char* name;
    const char* file;
    std::uint16_t mode;
  } rows[] = {
      {"MissingFile", "missing.bin", fmOpenRead | fmShareDenyNone},
      {"AccessBitsThree", "exists.bin", 0x0003 | fmShareDenyNone},
      {"Directory", "", fmOpenRead},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TFileStream32 s(dir.EnginePath(row.file), row.mode);
    EXPECT_EQ(s.Handle(), platform::kInvalidHandle);
    std::uint8_t b[4];
    EXPECT_EQ(s.Read(b, sizeof b), 0u);
    EXPECT_EQ(s.Write(b, sizeof b), 0u);
  }
}

// fmCreate truncates the 100-byte file to zero before anything is written. SetSize(4) then cuts
// "abcdef" back to "abcd", which is what remains on disk once the stream closes at the end of the
// block.
TEST(FileStream32, CreateEmptiesAnExistingFile_ThenReadsWritesAndSeeks) {
  ScratchDir dir;
  WriteFileBytes(dir / "f.bin", Bytes(100, 7));
  {
    TFileStream32 s(dir.EnginePath("f.bin"), fmCreate);
    ASSERT_TRUE(s.Valid());
    EXPECT_EQ(s.Size(), 0);
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Position(), 6);
    s.SetPosition(2);
    char two[2];
    s.ReadBuffer(two, 2);
    EXPECT_EQ(std::string(two, 2), "cd");
    s.SetSize(4);
    EXPECT_EQ(s.Size(), 4);
    s.SetPosition(4);
    char b;
    EXPECT_EQ(s.Read(&b, 1), 0u);  // the end of the file
    // Where Read returns a short count, ReadBuffer demands the full count and throws EStreamError.
    EXPECT_THROW(s.ReadBuffer(&b, 1), EStreamError);
  }
  EXPECT_EQ(ReadFileBytes(dir / "f.bin"), (Bytes{'a', 'b', 'c', 'd'}));
}

// fmShareDenyWrite must fail while another handle holds write access, so the file cannot change
// underneath. fmShareDenyNone still opens, and once the writer is closed the deny-write open
// succeeds too.
TEST(FileStream32, SharingModes_KeepWritersOutOfAnArchiveBeingExtracted) {
  ScratchDir dir;
  WriteFileBytes(dir / "a.bh", Bytes{1});
  const std::string name = dir.EnginePath("a.bh");
  // Another program has the file open for writing and lets others read and write.
  const platform::Handle writer =
      platform::OpenFile(name, platform::Access::ReadWrite, platform::Share::ReadWrite);
  ASSERT_NE(writer, platform::kInvalidHandle);
  EXPECT_TRUE(TFileStream32(name, fmOpenRead | fmShareDenyNone).Valid());
  EXPECT_FALSE(TFileStream32(name, fmOpenRead | fmShareDenyWrite).Valid());
  platform::CloseFile(writer);
  EXPECT_TRUE(TFileStream32(name, fmOpenRead | fmShareDenyWrite).Valid());
}

// The wrapper is destroyed at the end of the inner block. Reading from h and closing it afterwards
// both succeed, showing the handle stayed open and remains the caller's to close.
TEST(HandleStream32, DoesNotCloseAHandleItWasGiven) {
  ScratchDir dir;
  WriteFileBytes(dir / "f.bin", Bytes{5, 6});
  const platform::Handle h = platform::OpenFile(dir.EnginePath("f.bin"), platform::Access::Read,
                                                platform::Share::ReadWrite);
  { THandleStream32 borrowed(h); }
  std::uint8_t b[2];
  EXPECT_EQ(platform::ReadFile(h, b, 2), 2u);
  EXPECT_TRUE(platform::CloseFile(h));
}

TEST(Crc, CheckValuesOfBothRegisters) {
  const std::string text = "123456789";
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  // CRC-32 preset to all ones; the stored form is the complement of the register.
  EXPECT_EQ(Crc32Update(0xFFFFFFFF, p, text.size()) ^ 0xFFFFFFFF, 0xCBF43926u);
  // In two pieces, the register carries over.
  EXPECT_EQ(Crc32Update(Crc32Update(0xFFFFFFFF, p, 4), p + 4, 5) ^ 0xFFFFFFFF, 0xCBF43926u);
  // CRC-16/ARC preset to zero, no final complement.
  EXPECT_EQ(Crc16Update(0, p, text.size()), 0xBB3D);
  // Entry 1 of each table is pinned here because the tests below only compare the updates against
  // these same tables, so a wrong table would still pass them.
  EXPECT_EQ(kCrc32Table[1], 0x77073096u);
  EXPECT_EQ(kCrc16Table[1], 0xC0C1);
}

// Both updates take different roads for short, odd and long runs and for misaligned starts
// (the library's carry-less multiplication for CRC-32, folding or tables for CRC-16); every one
// must advance the plain, never-complemented register as the one-byte table step does.
template <class Register>
void ExpectTheTableStepAtEveryLengthAndAlignment(Register (*update)(Register, const std::uint8_t*,
                                                                    std::size_t),
                                                 const std::array<Register, 256>& table,
                                                 std::initializer_list<Register> starts) {
  // 70000 bytes cover the longest length plus the largest offset: 65543 + 15 = 65558.
  const Bytes data = PatternBytes(70000, 5);
  const auto tableStep = [&](Register c, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      c = static_cast<Register>(table[(c ^ p[i]) & 0xFF] ^ (c >> 8));
    return c;
  };
  // Every length from 0 to 300 covers each short and odd remainder; the larger ones sit on both
  // sides of 512, near 4096 and beyond 64 KiB.
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n)
    lengths.push_back(n);
  for (std::size_t n : {511u, 512u, 513u, 4095u, 32768u, 65536u + 7u})
    lengths.push_back(n);
  for (const Register start : starts) {
    // Offsets 0 to 15 start the data at each alignment within 16 bytes.
    for (std::size_t offset = 0; offset < 16; ++offset) {
      for (const std::size_t n : lengths) {
        const std::uint8_t* p = data.data() + offset;
        ASSERT_EQ(update(start, p, n), tableStep(start, p, n))
            << "start " << start << ", offset " << offset << ", length " << n;
      }
    }
  }
}

TEST(Crc, UpdatesAdvanceTheRegisterAsTheTableStepAtEveryLengthAndAlignment) {
  // The starts include both all-ones and zero registers and an arbitrary value, so no update can
  // depend on a particular preset.
  ExpectTheTableStepAtEveryLengthAndAlignment<std::uint32_t>(Crc32Update, kCrc32Table,
                                                             {0xFFFFFFFFu, 0u, 0x12345678u});
  ExpectTheTableStepAtEveryLengthAndAlignment<std::uint16_t>(Crc16Update, kCrc16Table,
                                                             {0, 0xFFFF, 0x1234});
}

}  // namespace
}  // namespace quern::test
