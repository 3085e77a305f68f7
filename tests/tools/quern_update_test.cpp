// "quern u" on BH and LHA archives: new files are added, newer ones replace their entries, every
// other entry stays byte for byte as it was, and a failed update leaves the archive untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/bh_writer.h"
#include "common/fixtures.h"
#include "common/run_command.h"
#include "common/scratch_dir.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

struct Format {
  const char* name;
  const char* archive;
  const char* method;
  std::size_t endMark;  // bytes after the last entry
};

const Format kFormats[] = {{"Lha", "m.lzh", "lh5", 1}, {"Bh", "m.bh", "fused1", 0}};

class QuernUpdate : public ::testing::TestWithParam<Format> {
 protected:
  // Runs quern in src/ with the archive one level up.
  CommandResult Quern(const std::string& command, std::vector<std::string> paths,
                      const std::string& archive = "") {
    std::vector<std::string> argv = {QuernPath(), command, "-m", GetParam().method,
                                     "../" + (archive.empty() ? GetParam().archive : archive)};
    argv.insert(argv.end(), paths.begin(), paths.end());
    return RunCommand(argv, (dir_ / "src").string());
  }
  void Write(const std::string& name, const std::string& text, fs::file_time_type time) {
    WriteFileBytes(dir_ / "src" / name, Bytes(text.begin(), text.end()));
    fs::last_write_time(dir_ / "src" / name, time);
  }
  Bytes Archive() const { return ReadFileBytes(dir_ / GetParam().archive); }

  ScratchDir dir_;
  const fs::file_time_type then_ = fs::file_time_type::clock::now() - std::chrono::hours(48);
};

TEST_P(QuernUpdate, AddsNewFilesAndReplacesOnlyNewerOnes) {
  const std::string text(reinterpret_cast<const char*>(WordText(30'000).data()), 30'000);
  Write("a.txt", text, then_);
  Write("z.txt", "the old z\n", then_);
  ASSERT_EQ(Quern("a", {"a.txt"}, std::string("only-") + GetParam().archive).status, 0);
  ASSERT_EQ(Quern("a", {"a.txt", "z.txt"}).status, 0);
  const Bytes before = Archive();

  // Nothing newer: the archive comes out as it was.
  const CommandResult same = Quern("u", {"a.txt", "z.txt"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(Archive(), before);

  // a.txt changed under its old time is not newer; z.txt is; n.txt is new.
  Write("a.txt", "not newer\n", then_);
  Write("z.txt", "the new z\n", then_ + std::chrono::hours(1));
  Write("n.txt", "new\n", then_);
  const CommandResult u = Quern("u", {"a.txt", "z.txt", "n.txt"});
  ASSERT_EQ(u.status, 0) << u.err;
  const Bytes after = Archive();
  const Bytes onlyA = ReadFileBytes(dir_ / (std::string("only-") + GetParam().archive));
  const std::size_t aEntry = onlyA.size() - GetParam().endMark;
  ASSERT_GT(after.size(), aEntry);
  EXPECT_TRUE(
      std::equal(onlyA.begin(), onlyA.begin() + static_cast<std::ptrdiff_t>(aEntry), after.begin()))
      << "a.txt's entry was not copied as it was";

  const CommandResult x =
      RunCommand({QuernPath(), "x", "-d", "out", GetParam().archive}, dir_.path().string());
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(ReadFileBytes(dir_ / "out" / "a.txt"), Bytes(text.begin(), text.end()));
  EXPECT_EQ(ReadFileBytes(dir_ / "out" / "z.txt"), ReadFileBytes(dir_ / "src" / "z.txt"));
  EXPECT_EQ(ReadFileBytes(dir_ / "out" / "n.txt"), ReadFileBytes(dir_ / "src" / "n.txt"));
}

TEST_P(QuernUpdate, FailureLeavesTheArchiveAsItWas) {
  Write("a.txt", "a\n", then_);
  ASSERT_EQ(Quern("a", {"a.txt"}).status, 0);
  Write("a.txt", "newer\n", then_ + std::chrono::hours(1));
  const Bytes before = Archive();

  const CommandResult missing = Quern("u", {"a.txt", "missing.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("missing.txt"), std::string::npos) << missing.err;
  EXPECT_EQ(Archive(), before);

  // A damaged archive is not rewritten: what lies past the damage could not be kept.
  Bytes cut = before;
  cut.resize(cut.size() - GetParam().endMark - 1);
  WriteFileBytes(dir_ / GetParam().archive, cut);
  const CommandResult damaged = Quern("u", {"a.txt"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find("damaged"), std::string::npos) << damaged.err;
  EXPECT_EQ(damaged.err.find("-f"), std::string::npos) << damaged.err;
  EXPECT_EQ(Archive(), cut);

  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".quern-")) << e.path();
}

TEST_P(QuernUpdate, MissingArchiveIsWrittenAnew) {
  Write("a.txt", "a\n", then_);
  const CommandResult u = Quern("u", {"a.txt"});
  ASSERT_EQ(u.status, 0) << u.err;
  const CommandResult t = RunCommand({QuernPath(), "t", GetParam().archive}, dir_.path().string());
  EXPECT_EQ(t.status, 0) << t.err;
}

INSTANTIATE_TEST_SUITE_P(Formats, QuernUpdate, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quern::test
