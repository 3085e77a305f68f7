/*
 * Drives whole extraction runs of small BH archives through the unbh component and checks what the
 * host sees: which events fire, in what order, with what arguments, and what Extract returns. Each
 * test builds an Extraction around an archive, routes some or all On* handlers into x.log or into
 * its own lambdas, calls Extract, then compares the logged lines, the return value and the files
 * under the output folder. The cases cover exclusion, entries declined in OnBegin, cancelling from
 * a handler, elapsed-time accounting, handlers that throw, a nested Extract call and the archive
 * state left after a run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/extraction.h"

namespace quern::test {
namespace {

using Lines = std::vector<std::string>;

// The excluded x.tmp and the directory d fire no Begin, and Extract returns 1, so neither counts
// towards the result; only d\a.txt goes through Rename, Begin and FileExists.
TEST(ExtractionRun, RecordsEveryEventInOrder) {
  Extraction x(BuildBhArchive({
      BhEntry::Stored("x.tmp", Bytes{1, 2, 3}),
      BhEntry::Directory("d"),
      BhEntry::Stored("d\\a.txt", PatternBytes(100000)),
  }));
  // Writing the target first is what makes ConfirmOverwrites raise OnFileExists; the handler
  // leaves the mode untouched and the target still ends up holding the archived bytes.
  WriteFileBytes(x.Out("d/a.txt"), Bytes{9});  // an existing target to confirm
  x.log.AttachAll(x.unbh);
  x.unbh.SetExcludeSpec({"*.tmp"});
  x.unbh.SetConfirmOverwrites(true);
  x.unbh.OnFileExists = [&](TComponent*, const std::string& file, std::string&, TOverwriteMode&) {
    x.log.lines.push_back("FileExists " + x.log.Relative(file));
  };

  EXPECT_EQ(x.unbh.Extract(), 1);
  // The four progress steps follow 32768-byte blocks of the 100000 bytes: 32768 gives 33, 65536
  // gives 66, 98304 gives 98, and the last 1696 bytes give 100; ByFile and ByArchive match because
  // d\a.txt holds every selected byte.
  EXPECT_EQ(x.log.lines, (Lines{
                             "Exclude x.tmp",
                             "End d pass",
                             "Rename d\\a.txt",
                             "Begin d\\a.txt 1",
                             "FileExists d\\a.txt",
                             "Progress 33 33",
                             "Progress 66 66",
                             "Progress 98 98",
                             "Progress 100 100",
                             "End d\\a.txt pass",
                             "ElapsedTime",
                             "Deactivate",
                         }));
  EXPECT_EQ(ReadFileBytes(x.Out("d/a.txt")), PatternBytes(100000));
}

// With no entry matching *.doc, no entry event fires and Extract returns 0, yet ElapsedTime and
// Deactivate still close the run.
TEST(ExtractionRun, NothingSelected_FiresOnlyTheRunEvents) {
  Extraction x(BuildBhArchive({BhEntry::Stored("a.txt", Bytes{1})}));
  x.log.AttachAll(x.unbh);
  x.unbh.SetFileSpec({"*.doc"});
  EXPECT_EQ(x.unbh.Extract(), 0);
  EXPECT_EQ(x.log.lines, (Lines{"ElapsedTime", "Deactivate"}));
}

TEST(ExtractionRun, SkippedEntries_MoveTheArchiveProgressPastThem) {
  Extraction x(BuildBhArchive({
      BhEntry::Stored("skip.bin", PatternBytes(300)),
      BhEntry::Stored("none.bin", Bytes{}),
      BhEntry::Stored("take.bin", PatternBytes(100)),
  }));
  x.unbh.OnProgress = x.log.Progress();
  // Entries declined here still move ByArchive: the 400 bytes of all three entries are the whole,
  // so skip.bin's 300 give 75, the empty none.bin adds nothing, and take.bin's 100 reach 100.
  x.unbh.OnBegin = [](TComponent*, const std::string& file, int, bool& extract) {
    extract = file.ends_with("take.bin");
  };
  EXPECT_EQ(x.unbh.Extract(), 1);
  // A skipped entry reports ByFile 100, or 0 when it is empty (its size is the divisor).
  EXPECT_EQ(x.log.lines, (Lines{"Progress 100 75", "Progress 0 75", "Progress 100 100"}));
}

TEST(ExtractionRun, CancelFromOnProgress_EndsTheRunAfterTheCurrentBlock) {
  Extraction x(BuildBhArchive({
      BhEntry::Stored("first.bin", PatternBytes(100000)),
      BhEntry::Stored("second.bin", PatternBytes(10)),
  }));
  x.log.AttachAll(x.unbh);
  // Cancelling inside the first progress report stops after the first block: first.bin keeps 32768
  // bytes, is reported with error 25443 and fails, and second.bin is never started.
  x.unbh.OnProgress = [&](TComponent*, std::uint8_t byFile, std::uint8_t) {
    x.log.lines.push_back("Progress " + std::to_string(byFile));
    x.unbh.SetCancel(true);
  };

  // Extract still returns 1 because first.bin was begun, even though it failed.
  EXPECT_EQ(x.unbh.Extract(), 1);
  EXPECT_EQ(x.log.lines, (Lines{
                             "Rename first.bin",
                             "Begin first.bin 1",
                             "Progress 33",
                             "Error 25443 first.bin||" + x.unbh.ArchiveFile(),
                             "End first.bin fail",
                             "ElapsedTime",
                             "Deactivate",
                         }));
  EXPECT_EQ(std::filesystem::file_size(x.Out("first.bin")), 32768u);
  EXPECT_FALSE(std::filesystem::exists(x.Out("second.bin")));

  // The next run starts uncancelled.
  x.log.lines.clear();
  // Without the cancelling handler the second run reaches both entries, and Cancel reads false
  // afterwards.
  x.unbh.OnProgress = nullptr;
  EXPECT_EQ(x.unbh.Extract(), 2);
  EXPECT_FALSE(x.unbh.Cancel());
}

// The OnBegin nap and the OnError nap raised for the existing target take at least 0.6 s of wall
// time together, while the reported elapsed time must stay under 0.2 s.
TEST(ExtractionRun, TimeInHandlersIsNotCounted) {
  Extraction x(BuildBhArchive({BhEntry::Stored("a.txt", PatternBytes(1000))}));
  WriteFileBytes(x.Out("a.txt"), Bytes{9});
  const auto nap = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  x.unbh.OnBegin = [&](TComponent*, const std::string&, int, bool&) { nap(); };
  // With ConfirmOverwrites on and no OnFileExists the entry start reports 25270, inside the
  // entry start's own pause.
  x.unbh.SetConfirmOverwrites(true);
  x.unbh.OnError = [&](TComponent*, const std::string&, const std::string&, const std::string&,
                       int) { nap(); };
  float elapsed = -1;
  x.unbh.OnElapsedTime = [&](TComponent*, float seconds) { elapsed = seconds; };

  const auto start = std::chrono::steady_clock::now();
  x.unbh.Extract();
  const std::chrono::duration<float> wall = std::chrono::steady_clock::now() - start;

  // This assertion makes sure both naps really ran; a shorter wall time would leave the elapsed
  // check proving nothing.
  ASSERT_GE(wall.count(), 0.6f);
  EXPECT_GE(elapsed, 0.0f);
  EXPECT_LT(elapsed, 0.2f);
}

TEST(ExtractionRun, ExceptionsFromHandlersNeverReachTheHost) {
  Extraction x(BuildBhArchive(
      {BhEntry::Stored("a.txt", PatternBytes(10)), BhEntry::Stored("b.txt", PatternBytes(10))}));
  // Handlers throw from OnProgress, OnElapsedTime and OnEnd, with both std::runtime_error and a
  // plain int.
  x.unbh.OnProgress = [](TComponent*, std::uint8_t, std::uint8_t) { throw 1; };
  int deactivations = 0;
  x.unbh.OnElapsedTime = [](TComponent*, float) { throw std::runtime_error("handler"); };
  x.unbh.OnDeactivate = [&](TComponent*) { ++deactivations; };
  x.unbh.OnEnd = [](TComponent*, const std::string&, bool) { throw std::runtime_error("end"); };
  // The first OnEnd exception escapes the entry and ends the passes; the run still winds down.
  EXPECT_EQ(x.unbh.Extract(), 1);
  // Deactivate fires exactly once, even though OnElapsedTime threw just before it.
  EXPECT_EQ(deactivations, 1);
}

// The run's outermost guard reports what escapes a step: an exception from a host handler ends
// the passes with 25355 (its text as the extended message), and the closing events still fire.
// A failing OnError is not reported again.
TEST(ExtractionRun, ExceptionFromAHandler_IsReportedAndEndsThePasses) {
  Extraction x(BuildBhArchive(
      {BhEntry::Stored("a.txt", PatternBytes(10)), BhEntry::Stored("b.txt", PatternBytes(10))}));
  x.log.AttachAll(x.unbh);
  // Setting OnEnd after AttachAll replaces the logging handler, so no End line appears; the thrown
  // text "end" becomes the middle field of the Error line, and b.txt is never reached.
  x.unbh.OnEnd = [](TComponent*, const std::string&, bool) { throw std::runtime_error("end"); };
  EXPECT_EQ(x.unbh.Extract(), 1);
  EXPECT_EQ(x.log.lines,
            (Lines{"Rename a.txt", "Begin a.txt 1", "Progress 100 50",
                   "Error 25355 a.txt|end|" + x.unbh.ArchiveFile(), "ElapsedTime", "Deactivate"}));

  x.log.lines.clear();
  // An OnError that throws as well still lets the run return 1 and finish with Deactivate.
  x.unbh.OnError = [](TComponent*, const std::string&, const std::string&, const std::string&,
                      int) { throw 7; };
  EXPECT_EQ(x.unbh.Extract(), 1);
  EXPECT_EQ(x.log.lines.back(), "Deactivate");
}

// A file that did not get every byte its header promises fails, even when the bytes it got
// match the stored CRC.
TEST(ExtractionRun, EntryShortOfItsSize_FailsWhateverItsCrc) {
  // The header claims 10000 bytes while the Deflate stream holds only 5000, so the entry can pass
  // its CRC yet come up short.
  BhEntry cut = BhEntry::Stored("cut.bin", PatternBytes(5000, 4));
  cut.method = 8;
  cut.packed = RawDeflate(cut.data);
  cut.unpackedSize = 10000;  // the CRC stays that of the 5000 bytes the stream holds
  Extraction x(BuildBhArchive({cut, BhEntry::Stored("next.bin", PatternBytes(10))}));
  // Extract counts both entries, 2, while FailedCount records only the short one.
  x.LogErrorsAndVerdicts();
  EXPECT_EQ(x.unbh.Extract(), 2);
  EXPECT_EQ(x.log.lines, (Lines{"End cut.bin fail", "End next.bin pass"}));
  EXPECT_EQ(x.unbh.FailedCount(), 1);
}

TEST(ExtractionRun, SecondExtractDuringARun_ReturnsZeroAndReportsNothing) {
  Extraction x(BuildBhArchive({BhEntry::Stored("a.txt", PatternBytes(10))}));
  int inner = -1;
  // The nested Extract inside OnBegin returns 0 and reports no error, and the outer run still
  // extracts its one entry.
  x.unbh.OnBegin = [&](TComponent*, const std::string&, int, bool&) { inner = x.unbh.Extract(); };
  x.unbh.OnError = x.log.Error();
  EXPECT_EQ(x.unbh.Extract(), 1);
  EXPECT_EQ(inner, 0);
  EXPECT_TRUE(x.log.lines.empty());
}

// Extract leaves ArchiveFile and ArcType as they were before the run.
TEST(ExtractionRun, ArchiveFileIsRestoredAfterTheRun) {
  Extraction x(BuildBhArchive({BhEntry::Stored("a.txt", PatternBytes(10))}));
  const std::string name = x.unbh.ArchiveFile();
  x.unbh.Extract();
  EXPECT_EQ(x.unbh.ArchiveFile(), name);
  EXPECT_EQ(x.unbh.ArcType(), atBh);
}

}  // namespace
}  // namespace quern::test
