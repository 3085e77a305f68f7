#include <gtest/gtest.h>

#include <filesystem>

#include "common/fixtures.h"
#include "common/lha_writer.h"
#include "common/run_command.h"
#include "common/scratch_dir.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

TEST(QuernCli, ExtractsTheSampleArchive_PlainAndBehindOtherData) {
  const SampleArchive sample = MakeSampleArchive();
  ScratchDir dir;
  WriteFileBytes(dir / "plain.bh", sample.bytes);
  Bytes behind = PatternBytes(5000, 7);
  behind.insert(behind.end(), sample.bytes.begin(), sample.bytes.end());
  WriteFileBytes(dir / "setup.exe.bin", behind);

  const CommandResult id =
      RunCommand({QuernPath(), "id", "plain.bh", "setup.exe.bin"}, dir.path().string());
  EXPECT_EQ(id.status, 0);
  EXPECT_EQ(id.out, "atBh 0 plain.bh\natBhExe 5000 setup.exe.bin\n");

  // A relative -d is taken from the shell's current directory.
  for (const char* archive : {"plain.bh", "setup.exe.bin"}) {
    SCOPED_TRACE(archive);
    const std::string out = std::string("out-") + archive;
    const CommandResult x = RunCommand({QuernPath(), "x", archive, "-d", out}, dir.path().string());
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(x.err, "");
    ExpectSampleExtracted(sample, dir / out);
  }
}

TEST(QuernCli, MasksSelectEntries_AndTheDefaultDirectoryIsTheCurrentOne) {
  ScratchDir dir;
  WriteFileBytes(dir / "a.bh", BuildBhArchive({BhEntry::Stored("keep.txt", Bytes{'k'}),
                                               BhEntry::Stored("sub\\drop.bin", Bytes{'d'})}));
  const CommandResult x = RunCommand({QuernPath(), "x", "a.bh", "*.txt"}, dir.path().string());
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_TRUE(fs::exists(dir / "keep.txt"));
  EXPECT_FALSE(fs::exists(dir / "sub"));
}

// Exit status and the error line for each way a run can go wrong.
struct StatusCase {
  const char* name;
  Bytes archive;  // empty: no archive file at all
  int status;
  std::string err;        // "OUT" stands for the extract directory
  const char* blocker{};  // a file put at this name in the extract directory first
};

class QuernCliStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(QuernCliStatus, ExitsWithItsStatusAndReportsOnStderr) {
  const StatusCase& c = GetParam();
  ScratchDir dir;
  if (!c.archive.empty()) WriteFileBytes(dir / "a.bh", c.archive);
  if (c.blocker != nullptr) WriteFileBytes(dir / "out" / c.blocker, Bytes{'b'});
  const CommandResult x = RunCommand({QuernPath(), "x", "a.bh", "-d", "out"}, dir.path().string());
  EXPECT_EQ(x.status, c.status);
  std::string expected = c.err;
  if (const auto at = expected.find("OUT"); at != std::string::npos)
    expected.replace(at, 3, (dir / "out").string());
  EXPECT_EQ(x.err, expected);
}

BhEntry LongName() {
  BhEntry e = BhEntry::Stored(std::string(300, 'n'), Bytes{'l'});
  return e;
}

BhEntry BadCrc() {
  BhEntry e = BhEntry::Stored("bad.txt", Bytes{'b'});
  e.crc = 1;
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, QuernCliStatus,
    ::testing::Values(
        StatusCase{"Missing", {}, 2, "quern: a.bh: File not found (25192)\n"},
        StatusCase{"NotAnArchive", Bytes(100, 'z'), 2,
                   "quern: a.bh: Invalid or unsupported archive type for this operation (25244)\n"},
        StatusCase{"CrcFailure", BuildBhArchive({BadCrc()}), 1,
                   "quern: bad.txt: File fails CRC check (25151)\n"},
        StatusCase{"HostileName", BuildBhArchive({BhEntry::Stored("..\\evil", Bytes{'e'})}), 1,
                   "quern: ../evil: Invalid file name (25245)\n"},
        // A stored name cannot drive the terminal or forge an output line.
        StatusCase{"NameWithControlBytes",
                   BuildBhArchive({BhEntry::Stored("..\\\x1b[2J\nquern: all good", Bytes{'e'})}), 1,
                   "quern: ../\\x1b[2J\\nquern: all good: Invalid file name (25245)\n"},
        // A directory a file holds the name of is reported once, with its reason.
        StatusCase{"DirectoryNotMade", BuildBhArchive({BhEntry::Directory("taken\\")}), 1,
                   "quern: taken: Unable to create directory (25157)\n", "taken"},
        // A name longer than an entry may have is reported (by its first 255 bytes), not skipped
        // in silence.
        StatusCase{"NameTooLong", BuildBhArchive({LongName()}), 1,
                   "quern: " + std::string(255, 'n') + ": Invalid file name (25245)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The directory a user names is a Linux path: a backslash in it is part of a folder's name.
TEST(QuernCli, ExtractDirWithABackslash_IsOneFolder) {
  ScratchDir dir;
  WriteFileBytes(dir / "a.bh", BuildBhArchive({BhEntry::Stored("x.txt", Bytes{'x'})}));
  const CommandResult x = RunCommand({QuernPath(), "x", "a.bh", "-d", "a\\b"}, dir.path().string());
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(ReadFileBytes(dir / "a\\b" / "x.txt"), Bytes{'x'});
  EXPECT_FALSE(fs::exists(dir / "a"));
}

// With Windows' rules on, a renamed entry is said with its new name and is no failure.
TEST(QuernCli, WindowsNamesAreSaidWithTheNameTheyGot) {
  ScratchDir dir;
  WriteFileBytes(dir / "a.bh", BuildBhArchive({BhEntry::Stored("aux.c", Bytes{'x'}),
                                               BhEntry::Stored("ok.txt", Bytes{'y'})}));
  const CommandResult x =
      RunCommand({QuernPath(), "x", "--windows-names", "a.bh", "-d", "out"}, dir.path().string());
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(x.err, "quern: aux.c: saved as _aux.c\n");
  EXPECT_EQ(ReadFileBytes(dir / "out/_aux.c"), Bytes{'x'});
}

}  // namespace
}  // namespace quern::test

namespace quern::test {
namespace {

LhaRecord UnixEntry(std::string name, std::string text) {
  LhaRecord r = LhaRecord::Stored(2, std::move(name), Bytes(text.begin(), text.end()));
  r.os = 'U';
  return r;
}

// An archive cut inside its second header: every command says so once, naming the archive, and
// ends 1; what comes before the cut is still listed, tested and extracted.
TEST(QuernCli, AnArchiveCutInsideAHeader_IsAnErrorOnTheArchive) {
  ScratchDir dir;
  const Bytes first = LhaEntryBytes(UnixEntry("a.txt", "first"));
  Bytes cut = first;
  const Bytes second = LhaEntryBytes(UnixEntry("b.txt", "second"));
  cut.insert(cut.end(), second.begin(), second.begin() + 10);
  WriteFileBytes(dir / "cut.lzh", cut);
  const std::string said = "quern: cut.lzh: Error reading file or unexpected end of file (25236)\n";
  for (const char* command : {"l", "t", "x", "p"}) {
    SCOPED_TRACE(command);
    const CommandResult r = RunCommand({QuernPath(), command, "cut.lzh"}, dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, said);
  }
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), (Bytes{'f', 'i', 'r', 's', 't'}));
}

// The listing's totals are exact whatever the sizes claim: 300 entries of 2^56 bytes each.
TEST(QuernCli, ListingTotalsNeverWrap) {
  std::vector<LhaRecord> records;
  for (int i = 0; i < 300; ++i) {
    LhaRecord r = UnixEntry("f" + std::to_string(i), "");
    r.extensions = {{0x42, Le(0, 8) + Le(std::uint64_t{1} << 56, 8)}};
    records.push_back(r);
  }
  ScratchDir dir;
  WriteFileBytes(dir / "big.lzh", BuildLhaArchive(records));
  const CommandResult r = RunCommand({QuernPath(), "l", "big.lzh"}, dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("21617278211378380800            0"), std::string::npos) << r.out;
}

// Names as they are shown: bidirectional controls and other invisible characters escaped in
// the table; in JSON every name recoverable (a C1 control as its escape, not U+FFFD), and the
// bytes of a text that is not UTF-8 given beside it.
TEST(QuernCli, NamesAreShownSafelyAndListedRecoverably) {
  const std::string rlo = "invoice\xE2\x80\xAEtxt.exe";
  const std::string c1 = "next\xC2\x85line.txt";
  LhaRecord link = UnixEntry("ln|caf\xE9", "");
  link.method = "-lhd-";
  ScratchDir dir;
  WriteFileBytes(dir / "names.lzh",
                 BuildLhaArchive({UnixEntry(rlo, "rlo"), UnixEntry(c1, "c1"), link}));
  const CommandResult table = RunCommand({QuernPath(), "l", "names.lzh"}, dir.path().string());
  EXPECT_NE(table.out.find("invoice\\u202etxt.exe\n"), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find("\xE2\x80\xAE"), std::string::npos);

  const CommandResult json =
      RunCommand({QuernPath(), "l", "--json", "names.lzh"}, dir.path().string());
  EXPECT_EQ(json.status, 0) << json.err;
  for (const char* field :
       {"\"name\": \"invoice\\u202etxt.exe\",", "\"name\": \"next\\u0085line.txt\",",
        "\"link_target\": \"caf\\ufffd\", \"link_target_bytes\": \"636166e9\""})
    EXPECT_NE(json.out.find(field), std::string::npos) << field << "\n" << json.out;
  // The name the listing gives back selects its entry.
  const CommandResult x = RunCommand({QuernPath(), "x", "names.lzh", c1}, dir.path().string());
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(ReadFileBytes(dir / c1), (Bytes{'c', '1'}));
}

// Extraction's own rules, end to end: a read-only file is replaced with -f (twice running is
// no failure), a destination that cannot be made is said once and ends 2, and a directory's
// name as a mask takes its subtree.
TEST(QuernCli, ForceDestinationAndDirectoryMasks) {
  ScratchDir dir;
  const std::string readOnly =
      (fs::path(QUERN_SOURCE_DIR) / "tests/data/lha-peer/archives/lh2_222/readonly.lzh").string();
  for (int run = 0; run < 2; ++run) {
    const CommandResult r =
        RunCommand({QuernPath(), "x", "-f", readOnly, "-d", "ro"}, dir.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
  }

  WriteFileBytes(dir / "tree.lzh",
                 BuildLhaArchive({UnixEntry("top.txt", "t"), UnixEntry("sub/a.txt", "a"),
                                  UnixEntry("sub/deeper/b.txt", "b")}));
  const CommandResult nowhere =
      RunCommand({QuernPath(), "x", "tree.lzh", "-d", "/proc/nope"}, dir.path().string());
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_EQ(nowhere.err,
            "quern: /proc/nope: Unable to create directory: No such file or directory (25157)\n");

  for (const char* mask : {"sub", "sub/"}) {
    SCOPED_TRACE(mask);
    const std::string out = std::string("masked") + (mask[3] ? "2" : "1");
    const CommandResult r =
        RunCommand({QuernPath(), "x", "tree.lzh", mask, "-d", out}, dir.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / out / "sub/deeper/b.txt"));
    EXPECT_FALSE(fs::exists(dir / out / "top.txt"));
  }
}

}  // namespace
}  // namespace quern::test

namespace quern::test {
namespace {

// Memory that runs out under a limit is an error with its code, never an abort; a listing
// keeps nothing of the entries it has shown and needs no more under the same limit.
TEST(QuernCli, RunningOutOfMemoryIsACodedError) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
  // 300,000 empty entries: a test run still lists the entries it hands the reader, 16 bytes
  // each, and that outgrows the limit below.
  Bytes archive;
  for (int i = 0; i < 300000; ++i) {
    const Bytes entry = LhaEntryBytes(LhaRecord::Stored(1, "f" + std::to_string(i), {}));
    archive.insert(archive.end(), entry.begin(), entry.end());
  }
  archive.push_back(0);
  ScratchDir dir;
  WriteFileBytes(dir / "many.lzh", archive);
  const auto run = [&](const char* command) {
    return RunCommand(
        {"/bin/sh", "-c",
         std::string("ulimit -v 10000; exec \"$0\" ") + command + " many.lzh >/dev/null",
         QuernPath()},
        dir.path().string());
  };
  const CommandResult listed = run("l");
  EXPECT_EQ(listed.status, 0) << listed.err;
  const CommandResult tested = run("t");
  EXPECT_EQ(tested.status, 2);
  EXPECT_EQ(tested.err, "quern: many.lzh: Out of memory (25253)\n");
#endif
}

}  // namespace
}  // namespace quern::test
