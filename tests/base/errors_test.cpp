/*
 * Provokes one failure per case on the BH extraction path, by a platform fault, a setup step or a
 * crafted entry. Each case checks the OnError and OnEnd lines, the count Extract returns and each
 * entry's account. Accounted supplies a reader whose EntryEnded hook writes one account line per
 * entry, and the parameterised test compares those lines with FailedCount. Faults holds a fault
 * plan only for its own scope, so the plan covers just the Extract call. The remaining tests cover
 * a read-only directory picked as a new name, a run without OnError, and the message table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "common/extraction.h"
#include "engine/base/err_msgs.h"
#include "platform/platform.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Faults injected into the platform for one test only.
struct Faults {
  // Installing in the constructor and clearing in the destructor keeps a plan from leaking into
  // the next test, even when an assertion returns early.
  explicit Faults(const platform::FaultPlan& plan) { platform::InstallFaults(plan); }
  ~Faults() { platform::ClearFaults(); }
};

// The BH reader that notes the pass's account of every entry it reached: "name end code".
class TAccountedBh : public TBhUnpacker {
 public:
  Lines accounts;

 private:
  void EntryEnded(const TEntryResult& result) override {
    // The array is indexed by the integer value of result.end: 1 gives "passed", as in the line "b
    // passed 0".
    static constexpr const char* kEnds[] = {"open", "passed", "failed", "refused", "declined"};
    accounts.push_back(storedName_ + " " + kEnds[static_cast<int>(result.end)] + " " +
                       std::to_string(result.code));
  }
};

struct Accounted : BasicExtraction<TAccountedBh> {
  explicit Accounted(const Bytes& archive) : BasicExtraction(archive, "a.bh") {}
  // A reference to the base's engine, so cases reach the accounting reader under the same name
  // unbh as in other tests.
  TAccountedBh& unbh = engine;
};

// One failure on the extraction road: how it is provoked, what OnError and OnEnd receive, what
// the run returns, and the pass's account of each entry (what FailedCount and a host's outcomes
// are made from). In the expected lines, "ARC" stands for the archive's name.
struct ErrorCase {
  const char* name;
  std::vector<BhEntry> entries;
  std::function<void(Accounted&)> provoke;
  Lines expected;
  int files;
  platform::FaultPlan faults = {};
  Lines accounts = {};
};

class ErrorRoad : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorRoad, ReportsItsCodeAndTextsThenGoesOn) {
  const ErrorCase& c = GetParam();
  Accounted x(BuildBhArchive(c.entries));
  x.unbh.OnError = x.log.Error();
  x.unbh.OnEnd = x.log.End();
  // Runs before the fault plan is installed, so setup writes such as the blocking directory are
  // not faulted.
  if (c.provoke) c.provoke(x);
  int files;
  {
    platform::FaultPlan plan = c.faults;
    // The archive path is only known once the scratch archive exists, so the "ARC" marker is
    // swapped for it here.
    if (plan.failOpenOf == "ARC") plan.failOpenOf = x.unbh.ArchiveFile();
    Faults faults(plan);
    files = x.unbh.Extract();
  }
  Lines expected = c.expected;
  // Every "ARC" in an expected line becomes the archive path; for example, "Error 25235 ||ARC"
  // names the archive that failed to open.
  for (std::string& line : expected)
    for (std::size_t at; (at = line.find("ARC")) != std::string::npos;)
      line.replace(at, 3, x.unbh.ArchiveFile());
  EXPECT_EQ(x.log.lines, expected);
  EXPECT_EQ(files, c.files);
  EXPECT_EQ(x.unbh.accounts, c.accounts);
  // Only accounts ending in "failed" count here: "a passed 25138" carries a code yet is not a
  // failure.
  const auto failed = std::ranges::count_if(
      x.unbh.accounts, [](const std::string& line) { return line.find(" failed ") != line.npos; });
  EXPECT_EQ(x.unbh.FailedCount(), failed);
}

// A stored entry holding size pattern bytes, seeded by the size, so entries of different sizes
// differ in content.
BhEntry File(std::string name, std::size_t size = 100) {
  return BhEntry::Stored(std::move(name), PatternBytes(size, static_cast<std::uint32_t>(size)));
}
BhEntry WithMethod(BhEntry e, std::uint8_t method) {
  e.method = method;
  return e;
}
BhEntry WithCrc(BhEntry e, std::uint32_t crc) {
  e.crc = crc;
  return e;
}

// Sets the fault kind, how many writes pass first, and how many then fault; the two-short-writes
// case uses 2 and 2 and gets two 25136 reports for a.
platform::FaultPlan WriteFault(platform::WriteFault kind, int skip = 0, int count = 1) {
  platform::FaultPlan plan;
  plan.write = kind;
  plan.writesToSkip = skip;
  plan.writesToFault = count;
  return plan;
}

// Makes the archive's own open fail, so the run reports 25235 with the archive name and extracts
// nothing.
platform::FaultPlan ArchiveOpenFault() {
  platform::FaultPlan plan;
  plan.failOpenOf = "ARC";
  return plan;
}

// With close failing, each entry in the case still passes, but it reports 25138 and keeps that
// code as its account code.
platform::FaultPlan CloseFault() {
  platform::FaultPlan plan;
  plan.failClose = true;
  return plan;
}

// Each case's name ends in the code it provokes; the expected lines list the reports in order,
// with their fields separated by "|".
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorRoad,
    ::testing::Values(
        ErrorCase{"EmptyArchiveFile_25192",
                  {File("a")},
                  [](Accounted& x) {
                    // An empty archive name stops the run before any entry: it gives one 25192
                    // report with every field empty and a count of 0.
                    x.unbh.SetArchiveFile("");
                    x.unbh.OnDeactivate = x.log.Deactivate();
                  },
                  {"Error 25192 ||"},
                  0},
        ErrorCase{"ArchiveCannotBeOpened_25235",
                  {File("a")},
                  [](Accounted& x) { x.unbh.OnDeactivate = x.log.Deactivate(); },
                  {"Error 25235 ||ARC"},
                  0,
                  ArchiveOpenFault()},
        ErrorCase{"OutputCannotBeCreated_25235",
                  {File("blocked"), File("b")},
                  [](Accounted& x) { fs::create_directories(x.Out("blocked")); },
                  {"Error 25235 blocked||0", "End blocked fail", "End b pass"},
                  1,
                  {},
                  {"blocked failed 25235", "b passed 0"}},
        ErrorCase{"ShortWrite_25136",
                  {File("a", 70000), File("b")},
                  nullptr,
                  {"Error 25136 a||ARC", "End a fail", "End b pass"},
                  1,
                  WriteFault(platform::WriteFault::Short, 1),
                  {"a failed 25136", "b passed 0"}},
        // Two short blocks in one entry fail that entry once: the entries around it still count.
        ErrorCase{
            "ShortWritesInOneEntry_25136",
            {File("b"), File("a", 70000), File("c")},
            nullptr,
            {"End b pass", "Error 25136 a||ARC", "Error 25136 a||ARC", "End a fail", "End c pass"},
            2,
            WriteFault(platform::WriteFault::Short, 2, 2),
            {"b passed 0", "a failed 25136", "c passed 0"}},
        ErrorCase{"DiskFull_25160",
                  {File("a", 70000), File("b"), File("c")},
                  nullptr,
                  {"Error 25160 ARC|a|0", "End a fail", "End b pass", "End c pass"},
                  2,
                  WriteFault(platform::WriteFault::DiskFull, 1),
                  {"a failed 25160", "b passed 0", "c passed 0"}},
        ErrorCase{"CloseFails_25138",
                  {File("a"), File("b")},
                  nullptr,
                  {"Error 25138 a||ARC", "End a pass", "Error 25138 b||ARC", "End b pass"},
                  2,
                  CloseFault(),
                  // Checked whole on the way in: the close failure is the account's code.
                  {"a passed 25138", "b passed 25138"}},
        ErrorCase{"CrcMismatchWithoutOnEnd_25151",
                  {WithCrc(File("a"), 0x12345678), File("b")},
                  [](Accounted& x) { x.unbh.OnEnd = nullptr; },
                  {"Error 25151 a||ARC"},
                  2,
                  {},
                  {"a failed 25151", "b passed 0"}},
        ErrorCase{"TargetExistsWithoutOnFileExists_25270",
                  {File("a"), File("b")},
                  [](Accounted& x) {
                    // The target already exists, confirmation is on, and OnFileExists is not
                    // assigned, so a is declined with 25270, naming the missing handler, and gets
                    // no End line.
                    WriteFileBytes(x.Out("a"), Bytes{1});
                    x.unbh.SetConfirmOverwrites(true);
                  },
                  {"Error 25270 a|OnFileExists|ARC", "End b pass"},
                  1,
                  {},
                  {"a declined 25270", "b passed 0"}},
        ErrorCase{"UnknownMethod_25326",
                  {WithMethod(File("a"), 5), File("b")},
                  nullptr,
                  {"Error 25326 a||0", "End a fail", "End b pass"},
                  2,
                  {},
                  {"a failed 25326", "b passed 0"}},
        ErrorCase{"CancelledRun_ReportsOnly25443",
                  {WithMethod(File("a"), 5), File("b")},
                  [](Accounted& x) {
                    // A handler that cancels on the 25326 report stops its exception:
                    // the entry goes on to close, and the run winds down.
                    x.unbh.OnError = [&x](TComponent* s, const std::string& f, const std::string& e,
                                          const std::string& v, int code) {
                      // Logs first so the 25326 report is recorded, then cancels; the run reports
                      // 25443, and b is never reached.
                      x.log.Error()(s, f, e, v, code);
                      if (code == codes::kUnsupportedMethod) x.unbh.SetCancel(true);
                    };
                  },
                  {"Error 25326 a||0", "Error 25443 a||ARC", "End a fail"},
                  1,
                  {},
                  {"a failed 25326"}},
        ErrorCase{"StoredNameLeavingExtractDir_25245",
                  {File("..\\..\\x"), File("\\..\\y"), File("ok")},
                  nullptr,
                  {"Error 25245 ..\\..\\x||ARC", "Error 25245 \\..\\y||ARC", "End ok pass"},
                  1,
                  {},
                  {"..\\..\\x refused 25245", "\\..\\y refused 25245", "ok passed 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A renamed target that is a read-only directory fails a with 25136 and no End line, while b still
// extracts.
TEST(ErrorRoad, ReadOnlyTargetThatIsAlsoADirectory_25136) {
  Extraction x(BuildBhArchive({File("a"), File("b")}));
  WriteFileBytes(x.Out("a"), Bytes{1});
  fs::create_directories(x.Out("ro"));
  // Removing the write bits makes the directory read-only as well as not a file.
  fs::permissions(x.Out("ro"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  x.unbh.OnError = x.log.Error();
  x.unbh.OnEnd = x.log.End();
  x.unbh.SetConfirmOverwrites(true);
  // Asked about "a", the handler points at the read-only directory, then keeps that name.
  const std::string ro = x.OutName("ro");
  x.unbh.OnFileExists = [&](TComponent*, const std::string&, std::string& newName,
                            TOverwriteMode& mode) {
    newName = ro;
    mode = omOverwrite;
  };
  EXPECT_EQ(x.unbh.Extract(), 1);
  EXPECT_EQ(x.log.lines, (Lines{"Error 25136 ro||" + x.unbh.ArchiveFile(), "End b pass"}));
}

// Without an OnError handler, Extract still returns 3 for three entries, even though one has an
// unknown method and one a wrong CRC.
TEST(ErrorRoad, WithoutOnError_FailuresAreSilentAndExtractReturns) {
  Extraction x(BuildBhArchive({WithMethod(File("a"), 5), WithCrc(File("b"), 1), File("c")}));
  EXPECT_EQ(x.unbh.Extract(), 3);
  // The entry with the unsupported method is still created, and it is left empty.
  EXPECT_TRUE(fs::exists(x.Out("a")));
  EXPECT_EQ(fs::file_size(x.Out("a")), 0u);
}

// Each code maps to the text that hosts display.
TEST(ErrorRoad, MessageTable_HoldsTheTextsHostsShow) {
  const std::pair<int, std::string_view> cases[] = {
      {25101, "64 bit hearder"},
      {25136, "Error writing to file"},
      {25151, "File fails CRC check"},
      {25160, "Disk full"},
      {25245, "Invalid file name"},
      {25326, "Unsupported compression method"},
      {25443, "User canceled"},
      {26899, "Directory does not exist... Create?"},
      {25105, ""},
  };
  for (const auto& [code, text] : cases)
    EXPECT_EQ(MessageText(code), text) << code;
}

}  // namespace
}  // namespace quern::test
