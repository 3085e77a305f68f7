// Whole-archive progress: one rule for every way an entry's bytes are produced (the stored
// copy, the LZH and -lh1- decoders, inflating). ByArchive counts the selected entries' unpacked
// bytes, an entry that stops early counts as whole once it has ended, and every run that is
// not cancelled ends at 100.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/extraction.h"
#include "common/lh1_encoder.h"
#include "common/lha_archive.h"
#include "common/lha_writer.h"

namespace quern::test {
namespace {

using Lines = std::vector<std::string>;

Bytes FirstHalf(const Bytes& bytes) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
}

BhEntry Deflated(std::string name, const Bytes& data) {
  BhEntry e = BhEntry::Stored(std::move(name), data);
  e.method = 8;
  e.packed = RawDeflate(data);
  return e;
}

// A Deflate entry whose stream ends after half the bytes its header promises.
BhEntry DeflateCutShort(std::string name) {
  const Bytes whole = PatternBytes(100000, 4);
  BhEntry e = Deflated(std::move(name), Bytes(whole.begin(), whole.begin() + 50000));
  e.unpackedSize = 100000;
  e.crc = Crc32Of(whole);
  return e;
}

// A method-1 (-lh5- coding) entry given only the first half of its packed data.
BhEntry LzhCutShort(std::string name) {
  BhEntry e = BhEntry::Stored(std::move(name), PeerStream("lh0.bin"));
  e.method = 1;
  e.packed = FirstHalf(PeerStream("lh5.bin"));
  return e;
}

struct ProgressCase {
  const char* name;
  std::function<Bytes()> archive;
  bool lha;
};

// Every ByArchive figure a run reports, in order.
std::vector<int> ByArchiveOfRun(const ProgressCase& c) {
  std::vector<int> seen;
  const TOnProgress record = [&](TComponent*, std::uint8_t, std::uint8_t byArchive) {
    seen.push_back(byArchive);
  };
  if (c.lha) {
    LhaExtraction x(c.archive());
    x.unlha.OnProgress = record;
    x.unlha.Extract();
  } else {
    Extraction x(c.archive());
    x.unbh.OnProgress = record;
    x.unbh.Extract();
  }
  return seen;
}

class ArchiveProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ArchiveProgress, RisesMonotonicallyAndEndsAt100) {
  const std::vector<int> seen = ByArchiveOfRun(GetParam());
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen.back(), 100) << ::testing::PrintToString(seen);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, ArchiveProgress,
    ::testing::Values(
        ProgressCase{"StoredDeflateCutShortStored",
                     [] {
                       return BuildBhArchive({BhEntry::Stored("a.bin", PatternBytes(100000, 1)),
                                              Deflated("b.bin", PatternBytes(100000, 2)),
                                              DeflateCutShort("c.bin"),
                                              BhEntry::Stored("d.bin", PatternBytes(1000, 3))});
                     },
                     false},
        ProgressCase{"LastEntryDeflateCutShort",
                     [] {
                       return BuildBhArchive({BhEntry::Stored("a.bin", PatternBytes(1000, 1)),
                                              DeflateCutShort("c.bin")});
                     },
                     false},
        ProgressCase{"DeflateCorrupt",
                     [] {
                       BhEntry e = Deflated("c.bin", PatternBytes(100000, 2));
                       e.packed->resize(200);
                       e.packed->insert(e.packed->end(), 100, 0xFF);
                       return BuildBhArchive({e, BhEntry::Stored("d.bin", PatternBytes(10, 3))});
                     },
                     false},
        ProgressCase{"LzhCutShortBetweenStored",
                     [] {
                       return BuildBhArchive({BhEntry::Stored("a.bin", PatternBytes(20000, 1)),
                                              LzhCutShort("c.bin"),
                                              BhEntry::Stored("d.bin", PatternBytes(20000, 3))});
                     },
                     false},
        ProgressCase{"LastEntryLzhCutShort", [] { return BuildBhArchive({LzhCutShort("c.bin")}); },
                     false},
        ProgressCase{"ArchiveEndsInsideAStoredEntry",
                     [] {
                       Bytes bytes =
                           BuildBhArchive({BhEntry::Stored("a.bin", PatternBytes(1000)),
                                           BhEntry::Stored("b.bin", PatternBytes(90000))});
                       bytes.resize(bytes.size() - 40000);
                       return bytes;
                     },
                     false},
        ProgressCase{
            "OnlyEmptyFiles",
            [] {
              return BuildBhArchive({BhEntry::Stored("a.bin", {}), BhEntry::Stored("b.bin", {})});
            },
            false},
        ProgressCase{"LhaLh1CutShortBetweenStored",
                     [] {
                       const Bytes data = PatternBytes(70000, 5);
                       LhaRecord cut = LhaRecord::Stored(2, "c.bin", data);
                       cut.method = "-lh1-";
                       cut.packed = FirstHalf(EncodeLh1(data));
                       return BuildLhaArchive(
                           {LhaRecord::Stored(2, "a.bin", PatternBytes(30000, 1)), cut,
                            LhaRecord::Stored(2, "d.bin", PatternBytes(30000, 3))});
                     },
                     true},
        ProgressCase{
            "LhaLastEntryLh5CutShort",
            [] {
              LhaRecord cut = LhaRecord::Stored(1, "c.bin", PeerStream("lh0.bin"));
              cut.method = "-lh5-";
              cut.packed = FirstHalf(PeerStream("lh5.bin"));
              return BuildLhaArchive({LhaRecord::Stored(1, "a.bin", PatternBytes(30000, 1)), cut});
            },
            true}),
    [](const auto& info) { return std::string(info.param.name); });

// A stored entry counts towards ByArchive as it is copied, by its share of all the selected
// bytes, and the next entry goes on from there.
TEST(ArchiveProgress, StoredThenDeflate_EachEntryMovesByItsShare) {
  Extraction x(BuildBhArchive({BhEntry::Stored("a.bin", PatternBytes(100000, 1)),
                               Deflated("b.bin", PatternBytes(100000, 2))}));
  x.unbh.OnProgress = x.log.Progress();
  EXPECT_EQ(x.unbh.Extract(), 2);
  EXPECT_EQ(x.log.lines,
            (Lines{"Progress 33 16", "Progress 66 33", "Progress 98 49", "Progress 100 50",
                   "Progress 33 66", "Progress 66 83", "Progress 98 99", "Progress 100 100"}));
}

// An entry that stops early settles its share once it has ended, with ByFile where it stopped,
// before its verdict.
TEST(ArchiveProgress, EntryCutShort_SettlesBeforeItsVerdict) {
  Extraction x(BuildBhArchive({DeflateCutShort("c.bin"), BhEntry::Stored("d.bin", Bytes(100000))}));
  x.unbh.OnProgress = x.log.Progress();
  x.unbh.OnEnd = x.log.End();
  x.unbh.Extract();
  EXPECT_EQ(x.log.lines, (Lines{"Progress 33 16", "Progress 50 25", "Progress 50 50",
                                "End c.bin fail", "Progress 33 66", "Progress 66 83",
                                "Progress 98 99", "Progress 100 100", "End d.bin pass"}));
}

}  // namespace
}  // namespace quern::test
