/*
 * Tests how the BH extractor finds the password of an encrypted entry: first from the Passwords
 * list, then by asking OnGetPassword, within PasswordAttempts tries. Each PasswordCase scripts the
 * entries, the starting list, the prompt's answers in turn, and the expected log, extracted files
 * and list afterwards; the parameterized test swaps ARC for the archive name before comparing. Two
 * more tests check that an accepted password is still used by the next run after the list is
 * cleared, and that cancelling inside the prompt stops the run.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/extraction.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Every secret entry holds the same 300 pattern bytes as the plain entries, so the test can check
// any extracted file's content the same way.
BhEntry Secret(std::string name, std::string password = "pw") {
  BhEntry e = BhEntry::Stored(std::move(name), PatternBytes(300, 3));
  e.password = std::move(password);
  return e;
}

// One answer of the password prompt.
struct Answer {
  std::string password;
  // tryAgain defaults to true; false answers that the user gives up.
  bool tryAgain = true;
};

struct PasswordCase {
  const char* name;
  std::vector<BhEntry> entries;
  Lines passwords;              // the Passwords list before the run
  int attempts = 3;             // PasswordAttempts
  std::vector<Answer> answers;  // what OnGetPassword answers, in turn; none: not assigned
  Lines expected;               // events; "ARC" stands for the archive name
  Lines extracted;              // files that exist afterwards
  Lines passwordsAfter;         // the Passwords list after the run
  bool withOnEnd = true;
};

class PasswordAcquisition : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordAcquisition, FindsThePasswordOrSkipsTheEncryptedEntries) {
  const PasswordCase& c = GetParam();
  Extraction x(BuildBhArchive(c.entries));
  x.unbh.OnError = x.log.Error();
  if (c.withOnEnd) x.unbh.OnEnd = x.log.End();
  x.unbh.SetPasswords(c.passwords);
  x.unbh.SetPasswordAttempts(c.attempts);
  std::size_t asked = 0;
  if (!c.answers.empty()) {
    // The brackets log the password the prompt was handed: in PromptUntilRight_AcceptedGoesOnTop
    // the first call receives "old" from the list and later calls an empty string.
    x.unbh.OnGetPassword = [&](TComponent*, const std::string& file, std::string& password,
                               bool& tryAgain) {
      x.log.lines.push_back("GetPassword " + x.log.Relative(file) + " [" + password + "]");
      // A prompt beyond the scripted answers fails the test instead of reading past the vector.
      ASSERT_LT(asked, c.answers.size());
      password = c.answers[asked].password;
      tryAgain = c.answers[asked].tryAgain;
      ++asked;
    };
  }
  x.unbh.Extract();

  Lines expected = c.expected;
  for (std::string& line : expected)
    if (const auto at = line.find("ARC"); at != std::string::npos)
      line.replace(at, 3, x.unbh.ArchiveFile());
  EXPECT_EQ(x.log.lines, expected);
  Lines extracted;
  // The output folder may not exist when nothing was extracted, and the names are sorted before
  // comparing.
  if (fs::exists(x.Out()))
    for (const auto& f : fs::directory_iterator(x.Out()))
      extracted.push_back(f.path().filename().string());
  std::sort(extracted.begin(), extracted.end());
  EXPECT_EQ(extracted, c.extracted);
  EXPECT_EQ(x.unbh.Passwords(), c.passwordsAfter);
  for (const std::string& name : extracted)
    EXPECT_EQ(ReadFileBytes(x.Out(name)), PatternBytes(300, 3)) << name;
}

// Wrong list entries x and y are tried without any event; an accepted prompt answer goes to the
// front of the list; tryAgain false makes the later encrypted b fail without a prompt; two bad
// answers use up two attempts; zero attempts means no prompt; with no OnGetPassword, 25270 is
// reported once and each entry then fails with 25151; an empty answer fails with 26517.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordAcquisition,
    ::testing::Values(
        PasswordCase{"PasswordsListTriedInOrder",
                     {Secret("a"), Secret("b")},
                     {"x", "y", "pw", "z"},
                     3,
                     {},
                     {"End a pass", "End b pass"},
                     {"a", "b"},
                     {"x", "y", "pw", "z"}},
        PasswordCase{"PromptUntilRight_AcceptedGoesOnTop",
                     {Secret("a"), Secret("b")},
                     {"old"},
                     3,
                     {{"bad1"}, {"bad2"}, {"pw"}},
                     {"GetPassword a [old]", "Error 26517 a|bad1|ARC", "GetPassword a []",
                      "Error 26517 a|bad2|ARC", "GetPassword a []", "End a pass", "End b pass"},
                     {"a", "b"},
                     {"pw", "old"}},
        PasswordCase{"TryAgainFalse_SkipsEveryLaterEncryptedEntry",
                     {Secret("a"), BhEntry::Stored("plain", PatternBytes(300, 3)), Secret("b")},
                     {},
                     3,
                     {{"", false}},
                     {"GetPassword a []", "Error 26517 a|User canceled|ARC", "End a fail",
                      "End plain pass", "End b fail"},
                     {"plain"},
                     {}},
        PasswordCase{"AttemptsUsedUp",
                     {Secret("a")},
                     {},
                     2,
                     {{"bad1"}, {"bad2"}},
                     {"GetPassword a []", "Error 26517 a|bad1|ARC", "GetPassword a []",
                      "Error 26517 a|bad2|ARC", "End a fail"},
                     {},
                     {}},
        PasswordCase{
            "NoAttemptsAllowed_NoPrompt", {Secret("a")}, {}, 0, {{"pw"}}, {"End a fail"}, {}, {}},
        PasswordCase{"NoEvent_25270OnceThenCrcFailures",
                     {Secret("a"), Secret("b"), Secret("c")},
                     {"nope"},
                     3,
                     {},
                     {"Error 25270 a|OnGetPassword|ARC", "Error 25151 a||ARC", "Error 25151 b||ARC",
                      "Error 25151 c||ARC"},
                     {},
                     {"nope"},
                     false},
        PasswordCase{"EmptyPasswordNeverOpens",
                     {Secret("a", "")},
                     {""},
                     1,
                     {{""}},
                     {"GetPassword a []", "Error 26517 a||ARC", "End a fail"},
                     {},
                     {""}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first run opens a with "pw" from the list; after the list is cleared, the second run opens
// it again without a single prompt.
TEST(PasswordAcquisition, CurrentPasswordCarriesOverToTheNextRun) {
  Extraction x(BuildBhArchive({Secret("a")}));
  x.unbh.SetPasswords({"pw"});
  ASSERT_EQ(x.unbh.Extract(), 1);
  x.unbh.SetPasswords({});
  int prompts = 0;
  x.unbh.OnGetPassword = [&](TComponent*, const std::string&, std::string&, bool&) { ++prompts; };
  x.unbh.OnEnd = x.log.End();
  EXPECT_EQ(x.unbh.Extract(), 1);
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(x.log.lines, Lines{"End a pass"});
}

TEST(PasswordAcquisition, CancelDuringThePrompt_SkipsTheEntryAndEndsTheRun) {
  Extraction x(BuildBhArchive({Secret("a"), BhEntry::Stored("plain", Bytes{1})}));
  x.unbh.OnError = x.log.Error();
  x.unbh.OnEnd = x.log.End();
  // Cancelling inside the prompt gives two 25443 errors, first with an empty extended message and
  // then with the answer "bad"; a fails and plain is never written.
  x.unbh.OnGetPassword = [&](TComponent*, const std::string&, std::string& password, bool&) {
    password = "bad";
    x.unbh.SetCancel(true);
  };
  x.unbh.Extract();
  EXPECT_EQ(x.log.lines, (Lines{"Error 25443 a||" + x.unbh.ArchiveFile(),
                                "Error 25443 a|bad|" + x.unbh.ArchiveFile(), "End a fail"}));
  EXPECT_FALSE(fs::exists(x.Out("plain")));
}

}  // namespace
}  // namespace quern::test
