/*
 * Tests selection, extraction, testing, streaming, progress reports, host callbacks and opening,
 * on archives built by the writer fixtures or taken from the peer corpus. Most cases build a small
 * BH archive in a scratch directory, run one operation, then check the Result's outcomes in
 * archive order and what is left on disk. Parameterized suites cover masks, indices and filters,
 * overwrite policies, password sources, throwing callbacks and refused opens. Other tests cover
 * faulty entries, damaged or cut archives, unsafe names and links, and an archive rewritten
 * between its listing and its extraction. A platform fault plan is installed around one extraction
 * and cleared after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <stdexcept>
#include <tuple>

#include "common/system.h"
#include "engine/base/err_msgs.h"
#include "platform/platform.h"
#include "reader/reader_fixtures.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// Their sizes, 3000 and 40000, add up to the total the progress test expects.
const Bytes kAlpha = PatternBytes(3000, 1);
const Bytes kBeta = PatternBytes(40000, 2);

// Stored, Deflate and a directory.
Bytes ThreeEntries() {
  // beta is written as method 8, with its raw deflate stream as the packed data.
  BhEntry beta = BhEntry::Stored("docs/beta.bin", kBeta);
  beta.method = 8;
  beta.packed = RawDeflate(kBeta);
  // This order gives the indices the tests rely on: 0 alpha.txt, 1 docs, 2 docs/beta.bin.
  return BuildBhArchive({BhEntry::Stored("alpha.txt", kAlpha), BhEntry::Directory("docs\\"), beta});
}

// Maps indices to listed paths in the order given. operator[] is unchecked, so every index must be
// in range.
Paths PathsOf(const Archive& archive, const std::vector<std::size_t>& indices) {
  Paths paths;
  for (const std::size_t i : indices)
    paths.push_back(archive.list()[i].path);
  return paths;
}

// masks, indices and a files-only filter make up the selection; selected is the expected paths in
// archive order.
struct SelectCase {
  const char* name;
  std::vector<std::string> masks;
  std::vector<std::size_t> indices;
  bool onlyFiles = false;
  Paths selected;
};

class ReaderSelection : public ::testing::TestWithParam<SelectCase> {};

// The same options must select, extract, test and scan the same paths. The last two run on a
// freshly opened archive that was never listed.
TEST_P(ReaderSelection, PicksByMaskIndexAndFilterAndExtractsOnlyThose) {
  const SelectCase& c = GetParam();
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "a.bh", ThreeEntries());
  ExtractOptions options;
  options.masks = c.masks;
  options.indices = c.indices;
  // The filter is set only in the files-only case and keeps entries of kind file.
  if (c.onlyFiles) options.filter = [](const Entry& e) { return e.kind == EntryKind::file; };
  EXPECT_EQ(PathsOf(archive, archive.select(options)), c.selected);

  options.destination = (dir / "out").string();
  // Extraction yields one outcome per selected entry, in the same order as select().
  const Result result = archive.extract(options);
  EXPECT_TRUE(result.ok());
  Paths extracted;
  for (const Outcome& o : result.outcomes)
    extracted.push_back(o.path);
  EXPECT_EQ(extracted, c.selected);

  // An archive never listed selects as it walks, and a host that takes the outcomes from the
  // callback need not have them kept.
  Archive fresh = Archive::open((dir / "a.bh").string());
  // Carries the masks, indices and filter into a test run, which writes nothing.
  ReadOptions walked = options;
  // With keep_outcomes off, outcomes reach only the callback. entries still counts the entries the
  // run handled.
  walked.keep_outcomes = false;
  Paths tested;
  walked.outcome = [&tested](const Outcome& o) { tested.push_back(o.path); };
  const Result counted = fresh.test(walked);
  EXPECT_EQ(tested, c.selected);
  EXPECT_TRUE(counted.outcomes.empty());
  EXPECT_EQ(counted.entries, c.selected.size());
  // No mask is reported unmatched when something was selected or no masks were given. For example
  // "*.none" selects nothing and is left unmatched.
  EXPECT_EQ(counted.unmatched_masks.empty(), !c.selected.empty() || c.masks.empty());
  Paths scanned;
  // scan calls back once per selected entry and must report the same unmatched masks as test.
  const ScanResult scan = fresh.scan(options, [&](const Entry& e) { scanned.push_back(e.path); });
  EXPECT_EQ(scanned, c.selected);
  EXPECT_EQ(scan.entries, c.selected.size());
  EXPECT_EQ(scan.unmatched_masks, counted.unmatched_masks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderSelection,
    ::testing::Values(
        SelectCase{"Everything", {}, {}, false, {"alpha.txt", "docs", "docs/beta.bin"}},
        SelectCase{"MaskInEveryDirectory", {"*.bin"}, {}, false, {"docs/beta.bin"}},
        SelectCase{"MaskWithSlash", {"docs/*"}, {}, false, {"docs", "docs/beta.bin"}},
        SelectCase{"MaskWithBackslashAndCase", {"DOCS\\BETA.BIN"}, {}, false, {"docs/beta.bin"}},
        SelectCase{"MaskMatchingNothing", {"*.none"}, {}, false, {}},
        SelectCase{"Indices", {}, {2, 0, 7}, false, {"alpha.txt", "docs/beta.bin"}},
        SelectCase{"Filter", {}, {}, true, {"alpha.txt", "docs/beta.bin"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Extracting everything makes the directory and writes both files byte for byte; TreeOf marks docs
// with a slash.
TEST(ReaderExtract, WritesFilesAndDirectoriesByteForByte) {
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "a.bh", ThreeEntries());
  ExtractOptions options;
  options.destination = (dir / "out").string();
  const Result result = archive.extract(options);
  ASSERT_EQ(result.outcomes.size(), 3u);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(TreeOf(dir / "out"), (Paths{"alpha.txt", "docs/", "docs/beta.bin"}));
  EXPECT_EQ(ReadFileBytes(dir / "out/alpha.txt"), kAlpha);
  EXPECT_EQ(ReadFileBytes(dir / "out/docs/beta.bin"), kBeta);
}

// The reply the ask callback gives; None means no callback is set at all.
enum class Answer { None, Replace, Keep };

struct OverwriteCase {
  const char* name;
  Overwrite policy;
  Answer answer;
  Status status;
  bool replaced;
};

class ReaderOverwrite : public ::testing::TestWithParam<OverwriteCase> {};

// out/alpha.txt already holds "old", and only alpha.txt is selected, so there is exactly one
// outcome.
TEST_P(ReaderOverwrite, AnExistingFileIsReplacedOnlyWhenThePolicySaysSo) {
  const OverwriteCase& c = GetParam();
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "a.bh", ThreeEntries());
  fs::create_directories(dir / "out");
  const Bytes old{'o', 'l', 'd'};
  WriteFileBytes(dir / "out/alpha.txt", old);

  ExtractOptions options;
  options.destination = (dir / "out").string();
  options.masks = {"alpha.txt"};
  options.overwrite = c.policy;
  Paths asked;
  if (c.answer != Answer::None) {
    // The callback gets the entry and the existing file's path. It records both, the path made
    // relative to the scratch directory.
    options.ask = [&](const Entry& entry, const std::string& existing) {
      asked.push_back(entry.path + " " +
                      fs::path(existing).lexically_relative(dir.path()).string());
      return c.answer == Answer::Replace ? OverwriteAnswer::replace : OverwriteAnswer::keep;
    };
  }
  const Result result = archive.extract(options);
  ASSERT_EQ(result.outcomes.size(), 1u);
  EXPECT_EQ(result.outcomes[0].status, c.status);
  // kept() counts outcomes of status kept: one when the old file stays, else none.
  EXPECT_EQ(result.kept(), c.status == Status::kept ? 1u : 0u);
  EXPECT_EQ(ReadFileBytes(dir / "out/alpha.txt"), c.replaced ? kAlpha : old);
  // Under Overwrite::ask with a callback, it is asked exactly once, with the entry's path and the
  // existing file.
  if (c.policy == Overwrite::ask && c.answer != Answer::None)
    EXPECT_EQ(asked, Paths{"alpha.txt out/alpha.txt"});
  else
    EXPECT_TRUE(asked.empty());
}

// keep is the default policy. Under ask with no callback the file is kept, not replaced.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderOverwrite,
    ::testing::Values(
        OverwriteCase{"KeepByDefault", Overwrite::keep, Answer::None, Status::kept, false},
        OverwriteCase{"Replace", Overwrite::replace, Answer::None, Status::ok, true},
        OverwriteCase{"AskedReplace", Overwrite::ask, Answer::Replace, Status::ok, true},
        OverwriteCase{"AskedKeep", Overwrite::ask, Answer::Keep, Status::kept, false},
        OverwriteCase{"AskWithoutCallbackKeeps", Overwrite::ask, Answer::None, Status::kept,
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

struct PasswordCase {
  const char* name;
  // A nullopt answer means the source gives up.
  std::vector<std::optional<std::string>> answers;  // in turn; empty: no password source
  std::vector<Status> statuses;                     // of the two encrypted entries
  Reason reason;                                    // of a failed one
  // How many times the source must be called in all.
  int asked;
};

class ReaderPassword : public ::testing::TestWithParam<PasswordCase> {};

// Both entries share one password, and the source is only ever asked about one.txt. Attempts count
// from 1 and rise by one per call. Attempt n returns answers[n-1], and at() throws if the source
// is asked more often than it has answers.
TEST_P(ReaderPassword, TheSourceIsAskedAndFailuresSayWhy) {
  const PasswordCase& c = GetParam();
  ScratchDir dir;
  BhEntry one = BhEntry::Stored("one.txt", kAlpha);
  one.password = "secret";
  BhEntry two = BhEntry::Stored("two.txt", kAlpha);
  two.password = "secret";
  Archive archive = OpenWritten(dir, "a.bh", BuildBhArchive({one, two}));
  ExtractOptions options;
  options.destination = (dir / "out").string();
  int asked = 0;
  if (!c.answers.empty()) {
    options.password = [&](const Entry& entry, int attempt) {
      EXPECT_EQ(entry.path, "one.txt");
      EXPECT_EQ(attempt, ++asked);
      return c.answers.at(static_cast<std::size_t>(attempt - 1));
    };
  }
  const Result result = archive.extract(options);
  ASSERT_EQ(result.outcomes.size(), 2u);
  EXPECT_EQ(asked, c.asked);
  for (std::size_t i = 0; i < 2; ++i) {
    const Outcome& outcome = result.outcomes[i];
    SCOPED_TRACE(outcome.path);
    EXPECT_EQ(outcome.status, c.statuses[i]);
    if (outcome.status == Status::ok) {
      EXPECT_EQ(ReadFileBytes(dir / "out" / outcome.path), kAlpha);
    } else {
      EXPECT_EQ(outcome.reason, c.reason);
      // A failed entry leaves no file behind in out.
      EXPECT_FALSE(fs::exists(dir / "out" / outcome.path));
    }
  }
}

// One call serves both entries when the first answer is right, so the working password is reused
// for two.txt. Three wrong answers fail both entries with wrong_password, and two.txt is not asked
// about. A source that gives up on its first call fails both with password_missing. With no
// source, nothing is asked.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderPassword,
    ::testing::Values(
        PasswordCase{
            "RightAtOnceAndKeptForTheNext", {"secret"}, {Status::ok, Status::ok}, Reason::none, 1},
        PasswordCase{"RightAtTheThirdAttempt",
                     {"a", "b", "secret"},
                     {Status::ok, Status::ok},
                     Reason::none,
                     3},
        PasswordCase{"WrongEveryTime",
                     {"a", "b", "c"},
                     {Status::failed, Status::failed},
                     Reason::wrong_password,
                     3},
        PasswordCase{"SourceGivesUp",
                     {std::nullopt},
                     {Status::failed, Status::failed},
                     Reason::password_missing,
                     1},
        PasswordCase{
            "NoSource", {}, {Status::failed, Status::failed}, Reason::password_missing, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An entry whose stored CRC is wrong, one whose data end early, one of an unknown method.
Bytes FaultyEntries() {
  BhEntry badCrc = BhEntry::Stored("bad-crc.txt", kAlpha);
  // The data are intact but the stored CRC does not match them.
  badCrc.crc = 0x12345678;
  BhEntry cut = BhEntry::Stored("cut.bin", kBeta);
  cut.method = 8;
  Bytes packed = RawDeflate(kBeta);
  // Half of the deflate stream is dropped, so the data end before the entry's 40000 bytes are
  // decoded.
  packed.resize(packed.size() / 2);
  cut.packed = packed;
  BhEntry unknown = BhEntry::Stored("unknown.bin", kAlpha);
  // Method 5 is one the reader does not know.
  unknown.method = 5;
  // good.txt comes last, so the test also shows that earlier faults do not stop the run.
  return BuildBhArchive({badCrc, cut, unknown, BhEntry::Stored("good.txt", kAlpha)});
}

TEST(ReaderTest, ChecksEveryEntryAndWritesNothing) {
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "a.bh", FaultyEntries());
  // Snapshots of the scratch directory and the working directory show that testing writes into
  // neither.
  const Paths before = TreeOf(dir.path());
  const fs::path cwd = fs::current_path();
  const Paths cwdBefore = TreeOf(cwd);

  const Result result = archive.test();
  ASSERT_EQ(result.outcomes.size(), 4u);
  const std::vector<std::pair<Status, Reason>> expected = {
      {Status::failed, Reason::crc_failed},
      {Status::failed, Reason::corrupt_data},
      {Status::failed, Reason::unsupported_method},
      {Status::ok, Reason::none}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(result.outcomes[i].path);
    EXPECT_EQ(result.outcomes[i].status, expected[i].first);
    EXPECT_EQ(result.outcomes[i].reason, expected[i].second);
  }
  // The CRC and method failures also carry their specific codes.
  EXPECT_EQ(result.outcomes[0].code, codes::kCrcFailed);
  EXPECT_EQ(result.outcomes[2].code, codes::kUnsupportedMethod);
  // failed() counts the three failed outcomes.
  EXPECT_EQ(result.failed(), 3u);
  EXPECT_EQ(TreeOf(dir.path()), before);
  EXPECT_EQ(TreeOf(cwd), cwdBefore);
}

// Each entry's outcome comes as soon as the run has moved past it: before the next entry begins,
// not after the run; an entry the reader is not given comes in its place in archive order.
TEST(ReaderOutcome, EachEntrysOutcomeComesDuringTheRun) {
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "a.bh", FaultyEntries());
  Paths events;
  std::vector<Outcome> told;
  ReadOptions options;
  // A progress call with entry_done 0 marks the start of an entry and is logged as "begin".
  options.progress = [&](const Progress& progress) {
    if (progress.entry_done == 0) events.push_back("begin " + progress.entry->path);
    return true;
  };
  options.outcome = [&](const Outcome& outcome) {
    events.push_back("done " + outcome.path);
    told.push_back(outcome);
  };
  const Result result = archive.test(options);
  // Each "done" must come before the next "begin". unknown.bin has a "done" but no "begin", in its
  // archive place.
  EXPECT_EQ(events, (Paths{"begin bad-crc.txt", "done bad-crc.txt", "begin cut.bin", "done cut.bin",
                           "done unknown.bin", "begin good.txt", "done good.txt"}));
  // The outcomes told to the callback match the kept outcomes, in the same order.
  ASSERT_EQ(told.size(), result.outcomes.size());
  for (std::size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].path, result.outcomes[i].path);
    EXPECT_EQ(told[i].status, result.outcomes[i].status);
    EXPECT_EQ(told[i].reason, result.outcomes[i].reason);
  }
}

TEST(ReaderExtract, FaultyEntriesFailAndAnUnknownMethodLeavesNoFile) {
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "a.bh", FaultyEntries());
  ExtractOptions options;
  options.destination = (dir / "out").string();
  const Result result = archive.extract(options);
  ASSERT_EQ(result.outcomes.size(), 4u);
  EXPECT_EQ(result.outcomes[0].reason, Reason::crc_failed);
  EXPECT_EQ(result.outcomes[1].reason, Reason::corrupt_data);
  EXPECT_EQ(result.outcomes[2].reason, Reason::unsupported_method);
  EXPECT_EQ(result.outcomes[3].status, Status::ok);
  // The entry of an unknown method leaves no file, while good.txt after it is written whole.
  EXPECT_FALSE(fs::exists(dir / "out/unknown.bin"));
  EXPECT_EQ(ReadFileBytes(dir / "out/good.txt"), kAlpha);
}

// A file that cannot be made fails with the system's reason, and only that: no CRC verdict.
TEST(ReaderExtract, AnOutputFileThatCannotBeMadeSaysTheSystemsReason) {
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "a.bh", ThreeEntries());
  // A directory sits where alpha.txt must go, so even under replace the file cannot be made.
  fs::create_directories(dir / "out/alpha.txt");
  ExtractOptions options;
  options.destination = (dir / "out").string();
  options.overwrite = Overwrite::replace;
  const Result result = archive.extract(options);
  ASSERT_EQ(result.outcomes.size(), 3u);
  EXPECT_EQ(result.outcomes[0].status, Status::failed);
  EXPECT_EQ(result.outcomes[0].reason, Reason::write_failed);
  // The message ends with the system's text for the error.
  EXPECT_TRUE(result.outcomes[0].message.ends_with(": Is a directory"))
      << result.outcomes[0].message;
  // Later entries still succeed after the failed one.
  EXPECT_EQ(result.outcomes[2].status, Status::ok);
}

// A file the system fails to close may have lost its last bytes on the way to the disk: it is
// no success, though its data passed their check.
TEST(ReaderExtract, AFileTheSystemFailsToCloseFails) {
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "a.bh", ThreeEntries());
  ExtractOptions options;
  options.destination = (dir / "out").string();
  // The plan makes the platform's close fail. It is cleared right after the run so that it applies
  // only to this extraction.
  platform::FaultPlan plan;
  plan.failClose = true;
  platform::InstallFaults(plan);
  const Result result = archive.extract(options);
  platform::ClearFaults();
  ASSERT_EQ(result.outcomes.size(), 3u);
  for (const Outcome& outcome : result.outcomes) {
    if (archive.list()[outcome.index].kind != EntryKind::file) continue;  // no file to close
    EXPECT_EQ(outcome.status, Status::failed) << outcome.path;
    EXPECT_EQ(outcome.reason, Reason::write_failed);
    // The data passed their check, yet each file fails with the close error code.
    EXPECT_EQ(outcome.code, codes::kCloseError);
  }
  EXPECT_FALSE(result.ok());
}

// Peer archives of several methods and header levels must all test clean, with one outcome per
// listed entry.
TEST(ReaderTest, PeerArchivesOfEveryMethodPass) {
  for (const char* name : {"lha_unix114i/h0_lh5.lzh", "lha_unix114i/h1_lh6.lzh",
                           "lha_unix114i/h2_lh7.lzh", "lha_unix114i/h1_subdir.lzh",
                           "lha_unix114i/h1_symlink3.lzh", "lha_unix114i/lh6_long.lzh"}) {
    SCOPED_TRACE(name);
    Archive archive = Archive::open(PeerArchive(name).string());
    const Result result = archive.test();
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.outcomes.size(), archive.list().size());
  }
}

// Every entry the listing says the reader takes is one the reader's own scan reaches: no
// outcome of the whole peer corpus is "archive unreadable", whatever else fails.
TEST(ReaderTest, TheListingAndTheReaderAgreeOnEveryPeerArchive) {
  // Every regular file of the corpus is tried. One that does not open must fail only as
  // kNotAnArchive and is then skipped.
  int opened = 0;
  for (const auto& file : fs::recursive_directory_iterator(PeerArchive(""))) {
    if (!file.is_regular_file()) continue;
    std::optional<Archive> archive;
    try {
      archive.emplace(Archive::open(file.path().string()));
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), codes::kNotAnArchive) << file.path();
      continue;
    }
    ++opened;
    // First as a walk of the chain beside the reader, then over the listing: the same outcomes.
    const Result walked = archive->test();
    const std::vector<Entry>& listed = archive->list();
    const Result result = archive->test();
    ASSERT_EQ(result.outcomes.size(), listed.size()) << file.path();
    ASSERT_EQ(walked.outcomes.size(), result.outcomes.size()) << file.path();
    for (std::size_t i = 0; i < result.outcomes.size(); ++i) {
      const Outcome& a = walked.outcomes[i];
      const Outcome& b = result.outcomes[i];
      // std::tie compares all six fields at once and prints both tuples when they differ.
      EXPECT_EQ(std::tie(a.index, a.path, a.status, a.reason, a.code, a.message),
                std::tie(b.index, b.path, b.status, b.reason, b.code, b.message))
          << file.path();
    }
    // Both runs must agree on whether the archive is damaged.
    EXPECT_EQ(walked.damage.has_value(), result.damage.has_value()) << file.path();
    for (const Outcome& outcome : result.outcomes) {
      EXPECT_NE(outcome.reason, Reason::unreadable) << file.path() << " " << outcome.path;
      // Nor does the reader refuse a method the listing calls supported.
      if (archive->list()[outcome.index].supported) {
        EXPECT_NE(outcome.reason, Reason::unsupported_method) << file.path();
      }
    }
  }
  // More than 100 archives must open, so an empty or misplaced corpus fails the test.
  EXPECT_GT(opened, 100);
}

TEST(ReaderStream, GivesOneEntrysBytesAndItsVerdict) {
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "a.bh", ThreeEntries());
  const Paths before = TreeOf(dir.path());
  // Entry 2 streams its decoded 40000 bytes, not its deflate stream.
  const Streamed beta = StreamEntry(archive, 2);
  EXPECT_EQ(beta.outcome.status, Status::ok);
  EXPECT_EQ(beta.outcome.path, "docs/beta.bin");
  EXPECT_EQ(beta.bytes, kBeta);
  // The directory entry streams ok with no bytes, and streaming writes nothing into the scratch
  // directory.
  const Streamed docs = StreamEntry(archive, 1);
  EXPECT_EQ(docs.outcome.status, Status::ok);
  EXPECT_TRUE(docs.bytes.empty());
  EXPECT_EQ(TreeOf(dir.path()), before);
}

TEST(ReaderStream, SelectedEntriesInOnePassEachWithItsBytes) {
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "a.bh", ThreeEntries());
  ReadOptions options;
  options.masks = {"*.txt", "*.bin"};
  std::map<std::string, Bytes> got;
  const Result result =
      archive.stream(options, [&](const Entry& entry, std::span<const std::uint8_t> bytes) {
        got[entry.path].insert(got[entry.path].end(), bytes.begin(), bytes.end());
      });
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.outcomes.size(), 2u);
  EXPECT_EQ(got, (std::map<std::string, Bytes>{{"alpha.txt", kAlpha}, {"docs/beta.bin", kBeta}}));
}

TEST(ReaderStream, LhaEntryStreamsItsDecodedSize) {
  Archive archive = Archive::open(PeerArchive("lha_unix114i/h2_lh5.lzh").string());
  const Streamed streamed = StreamEntry(archive, 0);
  EXPECT_EQ(streamed.outcome.status, Status::ok);
  // The streamed byte count equals the size the listing gives for the entry.
  EXPECT_EQ(streamed.bytes.size(), archive.list()[0].size);
}

TEST(ReaderStream, EncryptedEntryWithItsPassword) {
  ScratchDir dir;
  BhEntry secret = BhEntry::Stored("s.txt", kAlpha);
  secret.password = "pw";
  Archive archive = OpenWritten(dir, "a.bh", BuildBhArchive({secret}));
  // Without a password source the entry fails as password_missing and the sink gets no bytes.
  const Streamed without = StreamEntry(archive, 0);
  EXPECT_EQ(without.outcome.reason, Reason::password_missing);
  EXPECT_TRUE(without.bytes.empty());
  ReadOptions options;
  options.password = [](const Entry&, int) { return std::optional<std::string>("pw"); };
  EXPECT_EQ(StreamEntry(archive, 0, options).bytes, kAlpha);
  // The password that worked is tried first from then on.
  EXPECT_EQ(StreamEntry(archive, 0).bytes, kAlpha);
}

TEST(ReaderProgress, CountsEveryByteAndCanStopTheRun) {
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "a.bh", ThreeEntries());
  ReadOptions options;
  std::uint64_t last = 0;
  Paths begun;
  // total_done never falls, total_size is the sum of file sizes (the directory adds 0), and
  // entry_done stays within the entry's size. The directory entry also gets its entry_done 0 call.
  options.progress = [&](const Progress& p) {
    EXPECT_GE(p.total_done, last);
    EXPECT_EQ(p.total_size, kAlpha.size() + kBeta.size());
    EXPECT_LE(p.entry_done, p.entry->size);
    if (p.entry_done == 0) begun.push_back(p.entry->path);
    last = p.total_done;
    return true;
  };
  EXPECT_TRUE(archive.test(options).ok());
  // After the run total_done reaches 43000, every file byte counted.
  EXPECT_EQ(last, kAlpha.size() + kBeta.size());
  EXPECT_EQ(begun, (Paths{"alpha.txt", "docs", "docs/beta.bin"}));

  // False on beta's first call, at entry_done 0, cancels the run before its data are read.
  options.progress = [](const Progress& p) { return p.entry->path != "docs/beta.bin"; };
  const Result stopped = archive.test(options);
  // canceled is set on the Result, while the entries handled before the stop keep their own
  // status.
  EXPECT_TRUE(stopped.canceled);
  EXPECT_EQ(stopped.outcomes[0].status, Status::ok);
  EXPECT_EQ(stopped.outcomes[2].status, Status::skipped);  // stopped before its first byte
  EXPECT_EQ(stopped.outcomes[2].reason, Reason::canceled);

  // Only beta's first call is allowed, so the run is canceled once its data have begun.
  options.progress = [](const Progress& p) {
    return p.entry->path != "docs/beta.bin" || p.entry_done == 0;
  };
  const Result midway = archive.test(options);
  EXPECT_EQ(midway.outcomes[2].status, Status::failed);  // stopped inside its data
  EXPECT_EQ(midway.outcomes[2].reason, Reason::canceled);
}

TEST(ReaderProgress, AnExceptionFromACallbackReachesTheCaller) {
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "a.bh", ThreeEntries());
  ReadOptions options;
  // A std::logic_error thrown by the progress callback comes out of test() as it is.
  options.progress = [](const Progress&) -> bool { throw std::logic_error("host"); };
  EXPECT_THROW(archive.test(options), std::logic_error);
}

// What a host callback throws: no std::exception, so nothing in the engine can mistake it for
// one of its own failures.
struct HostStop {
  // Which call threw, counted from 1.
  int call;
};

// Which host callback throws in a case; Sink is the stream's data callback.
enum class Callback { Progress, Sink, Ask, Password, Outcome };

struct HostThrowCase {
  const char* name;
  Callback callback;
};

class ReaderHostThrow : public ::testing::TestWithParam<HostThrowCase> {};

// Under ask policy, the Ask case pre-creates both output files so that the ask callback is
// reached, and the Password case encrypts both entries.
TEST_P(ReaderHostThrow, ReachesTheCallerUnchangedAndTheHostIsCalledNoMore) {
  const HostThrowCase& c = GetParam();
  ScratchDir dir;
  BhEntry one = BhEntry::Stored("one.txt", kAlpha);
  BhEntry two = BhEntry::Stored("two.txt", kBeta);
  if (c.callback == Callback::Password) one.password = two.password = "pw";
  Archive archive = OpenWritten(dir, "a.bh", BuildBhArchive({one, two}));
  if (c.callback == Callback::Ask) {
    fs::create_directories(dir / "out");
    WriteFileBytes(dir / "out/one.txt", Bytes{'o'});
    WriteFileBytes(dir / "out/two.txt", Bytes{'t'});
  }

  int calls = 0;
  // Each call bumps the counter and builds a HostStop to throw. stop.call and calls both equal to
  // 1 show that the first throw came out unchanged and that no callback was entered again.
  const auto call = [&calls] { return HostStop{++calls}; };
  ExtractOptions options;
  options.destination = (dir / "out").string();
  options.overwrite = Overwrite::ask;
  switch (c.callback) {
    case Callback::Progress:
      options.progress = [&](const Progress&) -> bool { throw call(); };
      break;
    case Callback::Ask:
      options.ask = [&](const Entry&, const std::string&) -> OverwriteAnswer { throw call(); };
      break;
    case Callback::Password:
      options.password = [&](const Entry&, int) -> std::optional<std::string> { throw call(); };
      break;
    case Callback::Outcome:
      options.outcome = [&](const Outcome&) { throw call(); };
      break;
    case Callback::Sink:
      break;
  }
  try {
    // The Sink case streams, since only stream takes a data callback; every other case extracts.
    if (c.callback == Callback::Sink)
      archive.stream(options, [&](const Entry&, std::span<const std::uint8_t>) { throw call(); });
    else
      archive.extract(options);
    FAIL() << "no exception";
  } catch (const HostStop& stop) {
    EXPECT_EQ(stop.call, 1);
  }
  EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderHostThrow,
                         ::testing::Values(HostThrowCase{"Progress", Callback::Progress},
                                           HostThrowCase{"Sink", Callback::Sink},
                                           HostThrowCase{"Ask", Callback::Ask},
                                           HostThrowCase{"Password", Callback::Password},
                                           HostThrowCase{"Outcome", Callback::Outcome}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OpenCase {
  const char* name;
  // Relative to the scratch directory; "folder" is the directory made in every case.
  std::string file;  // below the scratch directory
  Bytes bytes;       // written there unless empty
  int code;
  bool fifo = false;  // made there as a named pipe
};

class ReaderOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(ReaderOpen, RefusesWhatIsNoReadableArchive) {
  const OpenCase& c = GetParam();
  ScratchDir dir;
  fs::create_directories(dir / "folder");
  // Missing and Directory write nothing, so the path is absent or is the made directory.
  if (!c.bytes.empty()) WriteFileBytes(dir / c.file, c.bytes);
  // Where named pipes cannot be made, the case is skipped, not failed.
  if (c.fifo && !MakeFifo(dir / c.file)) GTEST_SKIP() << "the file system here has no named pipes";
  const std::string path = (dir / c.file).string();
  try {
    Archive::open(path);
    FAIL() << "opened";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), c.code);
    // The error names the path exactly as passed to open, with a non-empty message.
    EXPECT_EQ(e.path(), path);
    EXPECT_FALSE(e.message().empty());
  }
}

// A named pipe is refused with kOpenError rather than read.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderOpen,
    ::testing::Values(OpenCase{"Missing", "missing.bh", {}, codes::kFileNotFound},
                      OpenCase{"Directory", "folder", {}, codes::kIsDirectory},
                      OpenCase{"NotAnArchive", "text.txt", Bytes(200, 'x'), codes::kNotAnArchive},
                      OpenCase{"NamedPipe", "pipe", {}, codes::kOpenError, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderExtract, UnsafeNamesAndLinksAreNotWritten) {
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "a.bh",
                                BuildBhArchive({BhEntry::Stored("..\\escape.txt", kAlpha),
                                                BhEntry::Stored("ok.txt", kAlpha)}));
  ExtractOptions options;
  options.destination = (dir / "out").string();
  const Result result = archive.extract(options);
  ASSERT_EQ(result.outcomes.size(), 2u);
  // A name that climbs out with "..\\" fails as invalid_name with kInvalidFileName, while ok.txt
  // is still extracted.
  EXPECT_EQ(result.outcomes[0].reason, Reason::invalid_name);
  EXPECT_EQ(result.outcomes[0].code, codes::kInvalidFileName);
  EXPECT_EQ(result.outcomes[1].status, Status::ok);
  // Nothing lands in the scratch root, the parent of out.
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));

  // A link to an absolute path is refused as a name that climbs out is.
  Archive links = Archive::open(PeerArchive("lha_unix114i/h1_symlink3.lzh").string());
  options.destination = (dir / "links").string();
  const Result linked = links.extract(options);
  ASSERT_EQ(linked.outcomes.size(), 1u);
  EXPECT_EQ(linked.outcomes[0].status, Status::failed);
  EXPECT_EQ(linked.outcomes[0].reason, Reason::invalid_name);
  EXPECT_EQ(linked.outcomes[0].code, codes::kInvalidFileName);
  // recursive_directory_iterator throws on a missing directory, so links must have been made,
  // though left empty.
  EXPECT_TRUE(TreeOf(dir / "links").empty());

  // A link out of the tree, then a file through it: the link is not made, so the file lands in
  // a directory of the link's name, inside the destination.
  Archive through = Archive::open(PeerArchive("regression/symlink2.lzh").string());
  // test() passes on this archive, because refusing the link happens only when extracting.
  EXPECT_TRUE(through.test().ok());
  options.destination = (dir / "through").string();
  const Result result2 = through.extract(options);
  ASSERT_EQ(result2.outcomes.size(), 2u);
  EXPECT_EQ(result2.outcomes[0].reason, Reason::invalid_name);
  EXPECT_EQ(result2.outcomes[1].status, Status::ok);
  // The file lands under etc inside through, as a plain directory of that name.
  EXPECT_EQ(TreeOf(dir / "through"), (Paths{"etc/", "etc/passwd"}));
}

TEST(ReaderExtract, LinksInsideTheTreeAreMade) {
  ScratchDir dir;
  Archive archive = Archive::open(PeerArchive("lha_unix114i/h2_symlink2.lzh").string());
  ASSERT_EQ(archive.list().size(), 1u);
  const Entry& entry = archive.list()[0];
  EXPECT_EQ(entry.kind, EntryKind::symlink);
  EXPECT_EQ(entry.path, "symlink");
  EXPECT_EQ(entry.link_target, "path/to/target");
  ExtractOptions options;
  options.destination = (dir / "out").string();
  const Result result = archive.extract(options);
  ASSERT_EQ(result.outcomes.size(), 1u);
  EXPECT_EQ(result.outcomes[0].status, Status::ok);
  // A link whose target stays inside the tree is made, with its stored relative target.
  ASSERT_TRUE(fs::is_symlink(dir / "out/symlink"));
  EXPECT_EQ(fs::read_symlink(dir / "out/symlink"), "path/to/target");
}

}  // namespace
}  // namespace quern::test

namespace quern::test {
namespace {

// Asked for links as stored, the absolute link the default refuses is made as it is.
TEST(ReaderExtract, UnsafeLinksAreMadeOnlyWhenAsked) {
  ScratchDir dir;
  Archive links = Archive::open(PeerArchive("lha_unix114i/h2_symlink3.lzh").string());
  ExtractOptions options;
  options.destination = (dir / "out").string();
  // With unsafe_links on, the absolute target is written as stored inside subdir.
  options.unsafe_links = true;
  const Result result = links.extract(options);
  ASSERT_EQ(result.outcomes.size(), 1u);
  EXPECT_EQ(result.outcomes[0].status, Status::ok);
  ASSERT_TRUE(fs::is_symlink(dir / "out/subdir/symlink"));
  EXPECT_EQ(fs::read_symlink(dir / "out/subdir/symlink"), "/absolute/path");
}

// An archive cut inside a header is damaged: the entries before the cut are listed, extracted
// and tested, and every result says so. One that ends between entries, without its end mark, is
// whole.
TEST(ReaderDamage, AHeaderCutByTheEndOfTheFileIsAnErrorOnTheArchive) {
  // Per format: each entry's bytes, concatenated to form the archive, and what ends a whole
  // archive.
  struct Archived {
    const char* name;
    std::vector<Bytes> entries;  // each entry's header and data
    Bytes end;                   // what ends a whole archive
  };
  // Four level-n records of 1000 to 1003 pattern bytes; the end is one zero byte.
  const auto lha = [](int level) {
    Archived a{"lha", {}, {0}};
    for (int i = 0; i < 4; ++i)
      a.entries.push_back(LhaEntryBytes(
          LhaRecord::Stored(level, "f" + std::to_string(i) + ".txt", PatternBytes(1000 + i, 3))));
    return a;
  };
  // For bh, each entry is built as its own one-entry archive, and the end is empty.
  std::vector<Archived> formats = {lha(0), lha(1), lha(2), {"bh", {}, {}}};
  for (int i = 0; i < 4; ++i)
    formats.back().entries.push_back(BuildBhArchive(
        {BhEntry::Stored("f" + std::to_string(i) + ".txt", PatternBytes(1000 + i, 3))}));
  for (const Archived& format : formats) {
    Bytes whole;
    for (const Bytes& entry : format.entries)
      whole.insert(whole.end(), entry.begin(), entry.end());
    // Offset where the second entry begins.
    const std::size_t second = format.entries[0].size();
    // Inside the second header: its first byte, its middle, its last byte.
    for (const std::size_t cut :
         {second + 1, second + 20,
          second + format.entries[1].size() - PatternBytes(1001, 3).size() - 1}) {
      SCOPED_TRACE(testing::Message() << format.name << " cut at " << cut);
      ScratchDir dir;
      Archive archive = OpenWritten(dir, "cut.arc", Bytes(whole.begin(), whole.begin() + cut));
      // Only f0.txt before the cut is listed, and the archive carries damage with kReadError.
      ASSERT_EQ(archive.list().size(), 1u);
      ASSERT_TRUE(archive.damage());
      EXPECT_EQ(archive.damage()->code(), codes::kReadError);
      ExtractOptions options;
      options.destination = (dir / "out").string();
      const Result extracted = archive.extract(options);
      // The one entry extracts fine, yet the Result is not ok because of the damage.
      EXPECT_FALSE(extracted.ok());
      ASSERT_EQ(extracted.outcomes.size(), 1u);
      EXPECT_EQ(extracted.outcomes[0].status, Status::ok);
      EXPECT_EQ(ReadFileBytes(dir / "out/f0.txt"), PatternBytes(1000, 3));
      // Testing the cut archive reports the same damage.
      EXPECT_TRUE(archive.test().damage);
    }
    SCOPED_TRACE(format.name);
    ScratchDir dir;
    Bytes ended = whole;
    ended.insert(ended.end(), format.end.begin(), format.end.end());
    // Without its end mark or with it, all four entries list with no damage.
    for (const Bytes& bytes : {whole, ended}) {
      Archive archive = OpenWritten(dir, "whole.arc", bytes);
      EXPECT_EQ(archive.list().size(), 4u);
      EXPECT_FALSE(archive.damage());
      EXPECT_TRUE(archive.test().ok());
    }
  }
}

// A level-2 header states its length in two bytes; one of 256 (or 512, ...) begins with a zero
// byte, which is not the end mark there.
TEST(ReaderDamage, Level2HeaderOfAWholeMultipleOf256BytesIsNoEnd) {
  std::vector<LhaRecord> records;
  for (int i = 0; i < 10; ++i) {
    LhaRecord r = LhaRecord::Stored(2, "f" + std::to_string(i) + ".txt", PatternBytes(10, 1));
    // A comment extension that brings the header to 256 or 512 bytes.
    const std::size_t header = LhaEntryBytes(r).size() - r.data.size();
    r.extensions.push_back({0x3F, std::string((i % 2 == 0 ? 256 : 512) - header - 3, 'c')});
    // Checks that the header is exactly 256 bytes for even i and 512 for odd i.
    ASSERT_EQ(LhaEntryBytes(r).size() - r.data.size(), i % 2 == 0 ? 256u : 512u);
    records.push_back(r);
  }
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "a.lzh", BuildLhaArchive(records));
  // All ten headers are read as entries, none taken as the end, and the archive tests clean.
  EXPECT_EQ(archive.list().size(), 10u);
  EXPECT_FALSE(archive.damage());
  EXPECT_TRUE(archive.test().ok());
}

// A mask naming a directory takes everything under it, with or without its separator.
TEST(ReaderSelection, ADirectorysNameTakesItsSubtree) {
  ScratchDir dir;
  const Archive archive = OpenWritten(
      dir, "a.bh",
      BuildBhArchive({BhEntry::Stored("alpha.txt", kAlpha), BhEntry::Directory("docs\\"),
                      BhEntry::Stored("docs/beta.bin", kBeta),
                      BhEntry::Stored("docs/sub/gamma.txt", kAlpha),
                      BhEntry::Stored("docsalike.txt", kAlpha)}));
  // The bare name, a trailing slash, uppercase with a backslash and a doubled slash all select the
  // same subtree.
  for (const std::string mask : {"docs", "docs/", "DOCS\\", "docs//"}) {
    SCOPED_TRACE(mask);
    ReadOptions options;
    options.masks = {mask};
    EXPECT_EQ(PathsOf(archive, archive.select(options)),
              (Paths{"docs", "docs/beta.bin", "docs/sub/gamma.txt"}));
  }
}

// A destination that cannot be made or written into is one error, before any entry is read.
TEST(ReaderExtract, AnUnusableDestinationIsOneErrorNamingIt) {
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "a.bh", ThreeEntries());
  WriteFileBytes(dir / "file", kAlpha);
  for (const std::string& destination : std::vector<std::string>{
           "/proc/nope", (dir / "file").string(), (dir / "file/below").string()}) {
    SCOPED_TRACE(destination);
    ExtractOptions options;
    options.destination = destination;
    int outcomes = 0;
    options.outcome = [&](const Outcome&) { ++outcomes; };
    try {
      archive.extract(options);
      // ADD_FAILURE, unlike FAIL, lets the loop go on to the next destination.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), codes::kCannotCreateDir);
      EXPECT_EQ(e.path(), destination);
    }
    // The error comes before any entry, so the outcome callback is never called.
    EXPECT_EQ(outcomes, 0);
  }
}

}  // namespace
}  // namespace quern::test

namespace quern::test {
namespace {

// An archive rewritten in place between its listing and its extraction: every header the run
// reads is checked against the listing, so nothing reaches the disk that the host was not shown.
TEST(ReaderExtract, AnArchiveRewrittenAfterItsListingWritesOnlyTheListedEntries) {
  // first is readme.txt's data and never changes; listed is notes.txt's data as the listing saw
  // it.
  const Bytes first = PatternBytes(100, 4), listed = PatternBytes(100, 5);
  const auto lha = [&](int level, LhaRecord second) {
    return BuildLhaArchive({LhaRecord::Stored(level, "readme.txt", first), std::move(second)});
  };
  const auto lhaLink = [](int level) {
    // A -lhd- record whose name adds a '|' part after notes.txt; the case below calls it a link.
    LhaRecord link = LhaRecord::Stored(level, "notes.txt|../../x", {});
    link.method = "-lhd-";
    return link;
  };
  const auto bh = [&](BhEntry second) {
    return BuildBhArchive({BhEntry::Stored("readme.txt", first), std::move(second)});
  };
  struct Case {
    std::string what;
    Bytes before, after;
  };
  std::vector<Case> cases;
  for (const int level : {0, 1, 2}) {
    // Before is the listed archive. Each after swaps only the second entry: a new name, other data
    // under the same name, or a link.
    const Bytes before = lha(level, LhaRecord::Stored(level, "notes.txt", listed));
    const std::string at = "lha level " + std::to_string(level) + ": ";
    cases.push_back(
        {at + "another name", before, lha(level, LhaRecord::Stored(level, "autorun.sh", listed))});
    cases.push_back({at + "other bytes", before,
                     lha(level, LhaRecord::Stored(level, "notes.txt", PatternBytes(100, 6)))});
    cases.push_back({at + "a link now", before, lha(level, lhaLink(level))});
  }
  const Bytes bhBefore = bh(BhEntry::Stored("notes.txt", listed));
  cases.push_back({"bh: another name", bhBefore, bh(BhEntry::Stored("autorun.sh", listed))});
  // For bh, the second entry becomes another name or a directory.
  cases.push_back({"bh: a directory now", bhBefore, bh(BhEntry::Directory("notes.txt\\"))});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Archive archive = OpenWritten(dir, "a.arc", c.before);
    ASSERT_EQ(archive.list().size(), 2u);
    // The file on disk is replaced after listing, and the archive object keeps its old listing.
    WriteFileBytes(dir / "a.arc", c.after);
    ExtractOptions options;
    options.destination = (dir / "out").string();
    const Result result = archive.extract(options);
    ASSERT_EQ(result.outcomes.size(), 2u);
    EXPECT_EQ(result.outcomes[0].status, Status::ok);
    // The unchanged first entry still extracts; the second fails as changed with kBadHeader.
    EXPECT_EQ(result.outcomes[1].status, Status::failed);
    EXPECT_EQ(result.outcomes[1].reason, Reason::changed);
    EXPECT_EQ(result.outcomes[1].code, codes::kBadHeader);
    // Only readme.txt reaches the disk, whatever the second entry became.
    EXPECT_EQ(TreeOf(dir / "out"), (Paths{"readme.txt"}));
  }
}

}  // namespace
}  // namespace quern::test
