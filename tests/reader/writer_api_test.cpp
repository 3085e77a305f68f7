// The writing API as a host uses it: system paths in, the archive read back through the reading
// API, and problems reported by the paths the host gave.
#include <gtest/gtest.h>
#include <quern/reader.h>
#include <quern/writer.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/scratch_dir.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

// Runs the test body in `dir`: the writer takes its inputs relative to the current directory.
class InDirectory {
 public:
  // Saves the current directory before switching, so the destructor can put it back even when a
  // fatal assertion returns from the test body early.
  explicit InDirectory(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~InDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

using Problems = std::vector<std::pair<std::string, std::string>>;

// Wraps write_bh_archive so each problem the writer reports is appended as a (path, problem) pair
// in the order reported; the writer's return value is passed through unchanged.
bool Write(const std::string& archive, const std::vector<std::string>& paths,
           const WriteOptions& options, Problems& problems) {
  return write_bh_archive(archive, paths, options,
                          [&](const std::string& path, const std::string& problem) {
                            problems.emplace_back(path, problem);
                          });
}

TEST(WriteBhArchive, WritesWhatTheReaderGivesBack) {
  ScratchDir dir;
  // Declared after dir, so it is destroyed first and the working directory is restored before the
  // scratch directory is destroyed.
  InDirectory here(dir.path());
  fs::create_directories("docs/deep");
  WriteFileBytes(dir / "docs/deep/a.txt", {'a', '\n'});
  WriteFileBytes(dir / "top.bin", std::vector<std::uint8_t>(70000, 7));

  WriteOptions options;
  options.method = PackMethod::deflate;
  options.password = "pw";
  Problems problems;
  // One input is a directory and one has a leading "./"; the listing checked below expects the
  // directory walked with its own entries included and the "./" dropped from top.bin.
  ASSERT_TRUE(Write("m.bh", {"docs", "./top.bin"}, options, problems));
  EXPECT_TRUE(problems.empty());

  Archive archive = Archive::open("m.bh");
  std::vector<std::string> paths;
  for (const Entry& entry : archive.list()) {
    paths.push_back(entry.path);
    // Directories hold no data to encrypt.
    EXPECT_EQ(entry.encrypted, entry.kind == EntryKind::file) << entry.path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"docs", "docs/deep", "docs/deep/a.txt", "top.bin"}));
  ExtractOptions extract;
  extract.destination = "x";
  // Returns "pw" for every entry and every attempt, the same password the archive was written
  // with.
  extract.password = [](const Entry&, int) { return std::optional<std::string>("pw"); };
  EXPECT_TRUE(archive.extract(extract).ok());
  EXPECT_EQ(ReadFileBytes(dir / "x/docs/deep/a.txt"), (std::vector<std::uint8_t>{'a', '\n'}));
  EXPECT_EQ(ReadFileBytes(dir / "x/top.bin"), std::vector<std::uint8_t>(70000, 7));
}

TEST(WriteArchives, ProgressRisesToTheInputsBytes) {
  ScratchDir dir;
  InDirectory here(dir.path());
  WriteFileBytes(dir / "a.bin", std::vector<std::uint8_t>(200'000, 1));
  WriteFileBytes(dir / "b.bin", std::vector<std::uint8_t>(3, 2));
  std::vector<WriteProgress> seen;
  const auto progress = [&seen](const WriteProgress& p) { seen.push_back(p); };
  const auto rises = [&seen] {
    for (std::size_t i = 1; i < seen.size(); ++i) {
      // Each report must have a done count no lower than the one before it and a total equal to
      // both inputs' sizes, 200000 + 3 = 200003.
      if (seen[i].done < seen[i - 1].done || seen[i].total != 200'003) return false;
    }
    // An empty sequence fails; otherwise the last report must show all 200003 bytes done and name
    // the last input, b.bin.
    return !seen.empty() && seen.back().done == 200'003 && seen.back().path == "b.bin";
  };
  Problems problems;
  WriteOptions bh;
  bh.method = PackMethod::fused1;
  bh.progress = progress;
  ASSERT_TRUE(Write("m.bh", {"a.bin", "b.bin"}, bh, problems));
  EXPECT_TRUE(rises());
  // Cleared so the LHA run is judged on its own reports only.
  seen.clear();
  LhaWriteOptions lha;
  lha.progress = progress;
  // Problems are discarded here; only the return value and the progress reports are checked.
  ASSERT_TRUE(write_lha_archive("m.lzh", {"a.bin", "b.bin"}, lha, [](const auto&, const auto&) {}));
  EXPECT_TRUE(rises());
}

TEST(WriteBhArchive, ReportsProblemsBySystemPathsAndWritesNothing) {
  ScratchDir dir;
  InDirectory here(dir.path());
  fs::create_directories("docs");
  WriteFileBytes(dir / "docs/a.txt", {'a'});
  // The link inside the input directory is reported by its path under the directory the host gave,
  // not followed.
  fs::create_symlink("a.txt", "docs/link");
  WriteFileBytes(dir / "old.bh", {'o', 'l', 'd'});

  Problems problems;
  // Both problems come back from one call, in input order, and with them reported new.bh is not
  // created.
  EXPECT_FALSE(Write("new.bh", {"docs", "missing/file"}, {}, problems));
  EXPECT_EQ(problems, (Problems{{"docs/link", "is a symbolic link; links are not followed"},
                                {"missing/file", "No such file or directory"}}));
  EXPECT_FALSE(fs::exists("new.bh"));

  problems.clear();
  // An existing archive is reported under the path exactly as given, "./old.bh", and its bytes are
  // left as they were.
  EXPECT_FALSE(Write("./old.bh", {"docs/a.txt"}, {}, problems));
  EXPECT_EQ(problems, (Problems{{"./old.bh", "exists; it is not replaced"}}));
  EXPECT_EQ(ReadFileBytes(dir / "old.bh"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

}  // namespace
}  // namespace quern::test
