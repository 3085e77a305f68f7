// The public components: the engine's settings and run behind them, and every event the host
// assigns reaching it with the component the host holds as Sender.
#include <gtest/gtest.h>
#include <quern/components.h>
#include <quern/errors.h>

#include <string>
#include <vector>

#include "reader/reader_fixtures.h"

namespace quern::test {
namespace {

TEST(Components, ANewComponentHasTheDocumentedDefaults) {
  TUnBh bh;
  EXPECT_TRUE(bh.FileSpec().empty());
  EXPECT_TRUE(bh.ExcludeSpec().empty());
  EXPECT_EQ(bh.ArcType(), atNA);
  EXPECT_EQ(bh.CpuType(), cptAuto);
  EXPECT_EQ(bh.DateAttribute(), daFileDate);
  EXPECT_EQ(bh.OverwriteMode(), omOverwrite);
  // Neither cancel nor overwrite confirmation nor creating stored directories is on by default.
  EXPECT_FALSE(bh.ConfirmOverwrites() || bh.CreateStoredDirs() || bh.Cancel());
  EXPECT_TRUE(bh.RecurseDirs() && bh.RestoreFileAttr() && bh.TranslateOemChar() &&
              bh.UseStoredDirs());
  EXPECT_EQ(bh.PasswordAttempts(), 3);
  // The component keeps its own copy of a list it is given.
  std::vector<std::string> masks{"*.txt"};
  // Changing the caller's vector afterwards must not reach the component.
  bh.SetFileSpec(masks);
  masks.push_back("*.bin");
  EXPECT_EQ(bh.FileSpec(), std::vector<std::string>{"*.txt"});
}

TEST(Components, ABhRunReachesTheHostsEventsWithItsComponentAsSender) {
  ScratchDir dir;
  WriteFileBytes(dir / "a.bh", BuildBhArchive({BhEntry::Stored("one.txt", PatternBytes(500, 1)),
                                               BhEntry::Stored("two.txt", PatternBytes(900, 2))}));
  TUnBh bh;
  bh.SetArchiveFile((dir / "a.bh").string());
  // Assigning the archive file already sets the type to atBh, before any extraction.
  EXPECT_EQ(bh.ArcType(), atBh);
  bh.SetExtractDir((dir / "out").string());
  bh.SetFileSpec({"*.*"});
  std::vector<std::string> events;
  // Every event checks that its sender is the component itself.
  const auto mine = [&](TComponent* sender) { EXPECT_EQ(sender, &bh); };
  bh.OnBegin = [&](TComponent* s, const std::string& file, int count, bool&) {
    mine(s);
    // Engine paths: "\" separators.
    events.push_back("begin " + std::to_string(count) + " " + file.substr(file.rfind('\\') + 1));
  };
  bh.OnEnd = [&](TComponent* s, const std::string&, bool pass) {
    mine(s);
    events.push_back(pass ? "pass" : "fail");
  };
  bh.OnProgress = [&](TComponent* s, std::uint8_t, std::uint8_t) { mine(s); };
  bh.OnDeactivate = [&](TComponent* s) {
    mine(s);
    events.push_back("deactivate");
  };
  // Extract returns the number of files extracted. TotalUnpacked is 500 + 900 = 1400 bytes.
  EXPECT_EQ(bh.Extract(), 2);
  // Each file gives a begin followed by its pass, and deactivate comes once after the last file.
  EXPECT_EQ(events, (std::vector<std::string>{"begin 1 one.txt", "pass", "begin 2 two.txt", "pass",
                                              "deactivate"}));
  EXPECT_EQ(bh.TotalUnpacked(), 1400);
  EXPECT_EQ(bh.FailedCount(), 0);
  EXPECT_EQ(ReadFileBytes(dir / "out/two.txt"), PatternBytes(900, 2));
}

// An event the host leaves unassigned stays unassigned for the engine: a password it needs and
// nobody gives is the "required event" error, and an assigned source is asked.
TEST(Components, PasswordsComeFromTheHostsEventOrItsList) {
  ScratchDir dir;
  BhEntry secret = BhEntry::Stored("secret.txt", PatternBytes(300, 3));
  secret.password = "open";
  WriteFileBytes(dir / "s.bh", BuildBhArchive({secret}));
  TUnBh bh;
  bh.SetArchiveFile((dir / "s.bh").string());
  bh.SetExtractDir((dir / "out").string());
  bh.SetFileSpec({"*.*"});
  std::vector<int> codes;
  bh.OnError = [&](TComponent* s, const std::string&, const std::string&, const std::string&,
                   int code) {
    EXPECT_EQ(s, &bh);
    codes.push_back(code);
  };
  // With OnGetPassword unassigned, the first error reported is kRequiredEvent.
  bh.Extract();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), codes::kRequiredEvent);

  codes.clear();
  int asked = 0;
  bh.OnGetPassword = [&](TComponent* s, const std::string&, std::string& password, bool& again) {
    EXPECT_EQ(s, &bh);
    ++asked;
    password = "open";
    again = true;
  };
  // Once the event supplies the password, it is asked for one time and the file extracts with no
  // error.
  EXPECT_EQ(bh.Extract(), 1);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(ReadFileBytes(dir / "out/secret.txt"), PatternBytes(300, 3));
}

TEST(Components, AnLhaRunActivatesAndACancelIsReported) {
  ScratchDir dir;
  WriteFileBytes(dir / "a.lzh",
                 BuildLhaArchive({LhaRecord::Stored(1, "a.txt", PatternBytes(700, 4))}));
  TUnLha lha;
  lha.SetArchiveFile((dir / "a.lzh").string());
  lha.SetExtractDir((dir / "out").string());
  lha.SetFileSpec({"*.*"});
  int activated = 0;
  lha.OnActivate = [&](TComponent* s) {
    EXPECT_EQ(s, &lha);
    ++activated;
  };
  // A run with OnActivate assigned calls it once.
  EXPECT_EQ(lha.Extract(), 1);
  EXPECT_EQ(activated, 1);
  EXPECT_EQ(ReadFileBytes(dir / "out/a.txt"), PatternBytes(700, 4));

  int canceled = 0;
  lha.OnError = [&](TComponent* s, const std::string&, const std::string&, const std::string&,
                    int code) {
    EXPECT_EQ(s, &lha);
    if (code == codes::kUserCanceled) ++canceled;
  };
  // Setting Cancel outside a run reports kUserCanceled through OnError at once, and the flag then
  // reads true.
  lha.SetCancel(true);
  EXPECT_EQ(canceled, 1);
  EXPECT_TRUE(lha.Cancel());
}

}  // namespace
}  // namespace quern::test
