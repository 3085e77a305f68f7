/*
 * Tests how the reader lists archive entries: path, kind, link target, method, size, CRC, time and
 * flags. The BH archives are built by writer fixtures and the LHA archives come from a peer corpus
 * on disk. ExpectRows compares a whole listing, in order, against Row expectations and also checks
 * that each entry's index equals its position. Further cases cover how stored names become
 * relative paths, an impossible DOS date, opening from memory or from a stream, and how much of a
 * stream is read before it is refused.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ctime>
#include <sstream>
#include <streambuf>

#include "common/fixtures.h"
#include "reader/reader_fixtures.h"

namespace quern::test {
namespace {

// Gives the modification time as a time_t, or -1 when the listing has none, so a test can compare
// it with a plain number.
std::time_t TimeOf(const Entry& entry) {
  return entry.mtime ? std::chrono::system_clock::to_time_t(*entry.mtime) : -1;
}

// What a listed entry must show.
struct Row {
  std::string path;
  EntryKind kind = EntryKind::file;
  std::string target;  // a link's target
  std::string method;
  std::uint64_t size = 0;
};

// The size assertion stops the test before any index runs past the listing. Each row's path is
// traced so a failing field names its entry, and an entry's index must equal its position in
// list().
void ExpectRows(const Archive& archive, const std::vector<Row>& rows) {
  ASSERT_EQ(archive.list().size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Entry& entry = archive.list()[i];
    SCOPED_TRACE(rows[i].path);
    EXPECT_EQ(entry.index, i);
    EXPECT_EQ(entry.path, rows[i].path);
    EXPECT_EQ(entry.kind, rows[i].kind);
    EXPECT_EQ(entry.link_target, rows[i].target);
    EXPECT_EQ(entry.method, rows[i].method);
    EXPECT_EQ(entry.size, rows[i].size);
  }
}

// Names stored with backslashes or a leading slash come out with forward slashes and no leading
// separator, and the directory's trailing separator is dropped. The OEM byte is listed in its
// UTF-8 form. Method 8 lists as "deflate", every other entry as "stored".
TEST(ReaderListing, BhEntriesShowTheirHeaderFieldsWithNativeNames) {
  ScratchDir dir;
  BhEntry text = BhEntry::Stored("docs\\read me.txt", PatternBytes(500, 2));
  text.attributes = 0x21;
  BhEntry packed = BhEntry::Stored("/docs/sub/packed.bin", PatternBytes(4000, 4));
  packed.method = 8;
  packed.packed = RawDeflate(packed.data);
  BhEntry secret = BhEntry::Stored("secret.txt", PatternBytes(64, 5));
  secret.password = "pw";
  BhEntry oem = BhEntry::Stored("caf\x82.txt", {});  // 0x82 is "é" in the OEM code page
  const Archive archive = OpenWritten(
      dir, "a.bh", BuildBhArchive({BhEntry::Directory("docs\\"), text, packed, secret, oem}));

  EXPECT_EQ(archive.type(), ArchiveType::bh);
  EXPECT_EQ(archive.type_name(), "BH");
  ExpectRows(archive, {{"docs", EntryKind::directory, "", "stored", 0},
                       {"docs/read me.txt", EntryKind::file, "", "stored", 500},
                       {"docs/sub/packed.bin", EntryKind::file, "", "deflate", 4000},
                       {"secret.txt", EntryKind::file, "", "stored", 64},
                       {"caf\xc3\xa9.txt", EntryKind::file, "", "stored", 0}});
  // Entry 1 is the stored text file: a 32-bit CRC of its data, a packed size equal to its 500
  // bytes, and its DOS stamp read as local time.
  const Entry& entry = archive.list()[1];
  EXPECT_EQ(entry.crc, Crc32Of(text.data));
  EXPECT_EQ(entry.crc_bits, 32);
  EXPECT_EQ(entry.attributes, 0x21u);
  EXPECT_EQ(entry.packed_size, 500u);
  EXPECT_FALSE(entry.encrypted);
  EXPECT_EQ(TimeOf(entry), LocalTimeOfDos(text.dosDateTime));
  // For the deflated entry the packed size is the length of the raw deflate stream, not its 4000
  // data bytes.
  EXPECT_EQ(archive.list()[2].packed_size, packed.packed->size());
  // The password entry is flagged encrypted while still listing its plain size of 64.
  EXPECT_TRUE(archive.list()[3].encrypted);
}

// One peer archive by its corpus path; name becomes the test's name and rows the expected listing.
struct PeerCase {
  const char* name;
  const char* archive;
  std::vector<Row> rows;
};

class ReaderPeerListing : public ::testing::TestWithParam<PeerCase> {};

// Every archive in this corpus must open as LHA, whatever its header level.
TEST_P(ReaderPeerListing, ShowsDirectoriesLinksAndMethods) {
  const Archive archive = Archive::open(PeerArchive(GetParam().archive).string());
  EXPECT_EQ(archive.type(), ArchiveType::lha);
  ExpectRows(archive, GetParam().rows);
}

// Directory rows list with method "-lhd-" and size 0; the one file, stored "-lh0-", has 12 bytes.
const Row kSubdir{"subdir", EntryKind::directory, "", "-lhd-", 0};
const Row kSubdir2{"subdir/subdir2", EntryKind::directory, "", "-lhd-", 0};
const Row kHello{"subdir/subdir2/hello.txt", EntryKind::file, "", "-lh0-", 12};

// The same tree written at header levels 1 and 2 must list alike. In the link cases the target is
// split off from the link's own name: a plain one, one with slashes and an absolute one.
INSTANTIATE_TEST_SUITE_P(
    Corpus, ReaderPeerListing,
    ::testing::Values(
        PeerCase{"Level1Subdirectories", "lha_unix114i/h1_subdir.lzh", {kSubdir, kSubdir2, kHello}},
        PeerCase{"Level2Subdirectories", "lha_unix114i/h2_subdir.lzh", {kSubdir, kSubdir2, kHello}},
        PeerCase{"Level0Link",
                 "lha_unix114i/h0_symlink.lzh",
                 {{"symlink", EntryKind::symlink, "target", "-lhd-", 0}}},
        PeerCase{"Level2Link",
                 "lha_unix114i/h2_symlink.lzh",
                 {{"symlink", EntryKind::symlink, "target", "-lhd-", 0}}},
        PeerCase{"LinkTargetAcrossTheDirectoryExtension",
                 "lha_unix114i/h1_symlink2.lzh",
                 {{"symlink", EntryKind::symlink, "path/to/target", "-lhd-", 0}}},
        PeerCase{"LinkInADirectoryToAnAbsoluteTarget",
                 "lha_unix114i/h2_symlink3.lzh",
                 {{"subdir/symlink", EntryKind::symlink, "/absolute/path", "-lhd-", 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Records at levels 0, 2 and 1. The level-0 backslash name comes out with a slash and its CRC has
// 16 bits. Its stamp is a DOS time read as local time, while the level-2 stamp is compared
// directly as seconds. The unknown method "-lhz-" still lists under its own name but is marked
// unsupported.
TEST(ReaderListing, LhaFieldsComeFromEachHeaderLevel) {
  ScratchDir dir;
  LhaRecord level0 = LhaRecord::Stored(0, "dir\\zero.txt", PatternBytes(100, 1));
  level0.attributes = 0x01;
  LhaRecord level2 = LhaRecord::Stored(2, "two.txt", PatternBytes(30, 2));
  level2.stamp = 1700000000;  // a Unix time at level 2
  LhaRecord odd = LhaRecord::Stored(1, "odd.bin", PatternBytes(10, 3));
  odd.method = "-lhz-";
  const Archive archive = OpenWritten(dir, "a.lzh", BuildLhaArchive({level0, level2, odd}));

  ExpectRows(archive, {{"dir/zero.txt", EntryKind::file, "", "-lh0-", 100},
                       {"two.txt", EntryKind::file, "", "-lh0-", 30},
                       {"odd.bin", EntryKind::file, "", "-lhz-", 10}});
  const std::vector<Entry>& entries = archive.list();
  EXPECT_EQ(entries[0].crc, Crc16Of(level0.data));
  EXPECT_EQ(entries[0].crc_bits, 16);
  EXPECT_EQ(entries[0].attributes, 0x01u);
  EXPECT_EQ(TimeOf(entries[0]), LocalTimeOfDos(level0.stamp));
  EXPECT_EQ(TimeOf(entries[1]), 1700000000);
  EXPECT_TRUE(entries[1].supported);
  EXPECT_FALSE(entries[2].supported);
}

// Stored names become what extraction makes of them below the destination.
TEST(ReaderListing, StoredNamesBecomeRelativeNativePaths) {
  // Each pair is a stored name and the path the listing must give it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\abs\\x.txt", "abs/x.txt"},        // a drive and its root are dropped
      {"D:rel.txt", "rel.txt"},               // a drive alone too
      {"\\\\server\\y.txt", "server/y.txt"},  // every leading separator
      {"notes:v1.txt", "notes:v1.txt"},       // a colon elsewhere is part of the name
      {"a/b\\c.txt", "a/b/c.txt"},            // either separator
  };
  std::vector<BhEntry> entries;
  for (const auto& [stored, path] : cases)
    entries.push_back(BhEntry::Stored(stored, {}));
  // Opened from memory, so no scratch directory is needed.
  const Archive archive = Archive::open_memory(BuildBhArchive(entries));
  ASSERT_EQ(archive.list().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(archive.list()[i].path, cases[i].second) << cases[i].first;
}

// Month 13 and day 40 form no date, so the entry has no time instead of some normalized one.
TEST(ReaderListing, AnInvalidDosDateGivesNoTime) {
  ScratchDir dir;
  BhEntry entry = BhEntry::Stored("a.txt", {});
  entry.dosDateTime = DosDateTime(2024, 13, 40, 10, 0, 0);
  const Archive archive = OpenWritten(dir, "a.bh", BuildBhArchive({entry}));
  EXPECT_FALSE(archive.list().at(0).mtime.has_value());
}

// An archive from memory and one from a stream both report "(memory)" as their path and list
// alike. The streamed one still yields its entry's two bytes after opening.
TEST(ReaderListing, ArchiveInMemoryOrFromAStreamListsAsOnDisk) {
  const Bytes bytes = BuildBhArchive({BhEntry::Stored("m.txt", {1, 2})});
  const Archive memory = Archive::open_memory(bytes);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  Archive streamed = Archive::open_stream(in);
  // The cast gives the braced list one element type, const Archive*.
  for (const Archive* archive : {&memory, static_cast<const Archive*>(&streamed)}) {
    EXPECT_EQ(archive->path(), "(memory)");
    ExpectRows(*archive, {{"m.txt", EntryKind::file, "", "stored", 2}});
  }
  EXPECT_EQ(StreamEntry(streamed, 0).bytes, (Bytes{1, 2}));

  // A hundred 'x' bytes hold no archive; the error names "(memory)" just as it would for a memory
  // archive.
  std::istringstream text(std::string(100, 'x'));
  try {
    Archive::open_stream(text);
    FAIL() << "opened";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), codes::kNotAnArchive);
    EXPECT_EQ(e.path(), "(memory)");
  }
}

// A stream is refused as soon as its start shows it can hold no archive, not read to its end;
// one whose archive starts late within that reach still opens.
TEST(ReaderListing, AStreamWithoutAnArchiveIsRefusedFromItsStart) {
  // Zeros as long as the reader cares to take them, counted.
  class Zeros final : public std::streambuf {
   public:
    std::uint64_t served = 0;

   protected:
    // Each call hands out the same 64 KiB block of zeros, counts it and returns its first byte, 0.
    // After 2^32 bytes it gives eof, so a reader that read to the end would leave served at 4 GiB.
    int_type underflow() override {
      if (served >= (std::uint64_t{1} << 32)) return traits_type::eof();
      setg(block_.data(), block_.data(), block_.data() + block_.size());
      served += block_.size();
      return 0;
    }

   private:
    std::array<char, 1 << 16> block_{};
  } zeros;
  std::istream endless(&zeros);
  try {
    Archive::open_stream(endless);
    FAIL() << "opened";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), codes::kNotAnArchive);
  }
  // Refused within 2 MiB, which is 32 blocks of 64 KiB.
  EXPECT_LE(zeros.served, std::uint64_t{2} << 20);

  // 900 KiB of zeros ahead of the archive puts its start inside the 2 MiB reach.
  Bytes late(900 << 10, 0);
  const Bytes archive =
      BuildLhaArchive({LhaRecord::Stored(1, "late.bin", PatternBytes(1 << 20, 7))});
  late.insert(late.end(), archive.begin(), archive.end());
  std::istringstream in(std::string(late.begin(), late.end()));
  const Archive opened = Archive::open_stream(in);
  ASSERT_EQ(opened.list().size(), 1u);
  EXPECT_EQ(opened.list()[0].path, "late.bin");
}

}  // namespace
}  // namespace quern::test
