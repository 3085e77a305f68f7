// LHA archives written by "quern a": every method at every header level extracts to the same
// tree with our own tool, and with the peer readers installed here (lhasa and bsdtar extract
// it byte for byte; 7zz, lsar and jlha test it).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/fixtures.h"
#include "common/run_command.h"
#include "common/scratch_dir.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

// A name whose level-2 header is exactly 256 bytes long (46 bytes of fields and extensions
// around it): a reader that takes a low byte of zero for the end of the archive would stop
// there without the byte of padding the writer adds.
const std::string kHeaderOf256(210, 'n');

Bytes Text(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i)
    text += "line " + std::to_string(i * 7919 % 1000) + " of the material\n";
  text.resize(size);
  return Bytes(text.begin(), text.end());
}

// Text, random bytes (stored: they do not shrink), an empty file, a directory with a file, an
// empty directory, a symbolic link, permissions and odd-second times.
void MakeTree(const fs::path& root) {
  WriteFileBytes(root / "teks.txt", Text(400'000));
  std::mt19937 random(3);
  Bytes noise(70'000);
  for (auto& b : noise)
    b = static_cast<std::uint8_t>(random());
  WriteFileBytes(root / "acak.bin", noise);
  WriteFileBytes(root / "kosong", {});
  WriteFileBytes(root / "bab 1" / "isi.txt", Text(5'000));
  WriteFileBytes(root / kHeaderOf256, Text(100));
  fs::create_directories(root / "sepi");
  fs::create_symlink("teks.txt", root / "tautan");
  fs::permissions(root / "bab 1" / "isi.txt", fs::perms(0640));
  int i = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    struct utimbuf times {};
    times.modtime = 1600000001 + 86400 * 3 * (++i);  // odd seconds: a DOS date loses them
    times.actime = times.modtime;
    utime(e.path().c_str(), &times);
  }
}

// The files below `want` are below `got` with the same bytes (and, where asked, the same mode
// and exact time); the link points where it did.
void ExpectSameTree(const fs::path& want, const fs::path& got, bool exactTimes, bool modes) {
  for (const auto& e : fs::recursive_directory_iterator(want)) {
    const fs::path rel = e.path().lexically_relative(want);
    SCOPED_TRACE(rel.string());
    if (e.is_symlink()) {
      ASSERT_TRUE(fs::is_symlink(got / rel));
      EXPECT_EQ(fs::read_symlink(got / rel), fs::read_symlink(e.path()));
      continue;
    }
    ASSERT_TRUE(fs::exists(got / rel));
    if (e.is_directory()) {
      EXPECT_TRUE(fs::is_directory(got / rel));
      continue;
    }
    EXPECT_EQ(ReadFileBytes(got / rel), ReadFileBytes(e.path()));
    if (exactTimes) {
      EXPECT_EQ(ModificationTime(got / rel), ModificationTime(e.path()));
    }
    if (modes) {
      EXPECT_EQ(fs::status(got / rel).permissions(), fs::status(e.path()).permissions());
    }
  }
}

// The path of a peer program, or empty when it is not installed.
std::string Installed(const std::string& program) {
  const CommandResult r = RunCommand({"/bin/sh", "-c", "command -v " + program});
  return r.status == 0 && !r.out.empty() ? r.out.substr(0, r.out.find('\n')) : std::string();
}

struct Written {
  const char* method;
  const char* headerLevel;
  const char* level;
};

class QuernLhaWriter : public ::testing::TestWithParam<Written> {};

TEST_P(QuernLhaWriter, ExtractsAlikeWithUsAndThePeers) {
  const Written& c = GetParam();
  ScratchDir dir;
  MakeTree(dir / "src");
  const CommandResult a = RunCommand({QuernPath(), "a", "../m.lzh", "-m", c.method,
                                      "--header-level", c.headerLevel, "--level", c.level, "."},
                                     (dir / "src").string());
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(RunCommand({QuernPath(), "id", "m.lzh"}, dir.path().string()).out, "atLha 0 m.lzh\n");
  const bool level2 = std::string(c.headerLevel) == "2";

  const CommandResult x = RunCommand(
      {QuernPath(), "x", "--same-permissions", "m.lzh", "-d", "ours"}, dir.path().string());
  EXPECT_EQ(x.status, 0) << x.err;
  // Every level keeps the exact time for us: level 0 in its Unix fields, 1 in an extension.
  ExpectSameTree(dir / "src", dir / "ours", true, true);
  EXPECT_TRUE(fs::is_directory(dir / "ours" / "sepi"));
  const std::string listing =
      RunCommand({QuernPath(), "l", "-v", "m.lzh"}, dir.path().string()).out;
  EXPECT_NE(listing.find("-lh0-"), std::string::npos) << "random bytes are stored\n" << listing;

  if (const std::string peer = Installed("lhasa"); !peer.empty()) {
    fs::create_directories(dir / "lhasa");
    const CommandResult r = RunCommand({peer, "xq", "../m.lzh"}, (dir / "lhasa").string());
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectSameTree(dir / "src", dir / "lhasa", level2, true);
  }
  if (const std::string peer = Installed("bsdtar"); !peer.empty()) {
    fs::create_directories(dir / "bsdtar");
    const CommandResult r = RunCommand({peer, "xf", "../m.lzh"}, (dir / "bsdtar").string());
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectSameTree(dir / "src", dir / "bsdtar", false, false);
  }
  if (const std::string peer = Installed("7zz"); !peer.empty()) {
    const CommandResult r = RunCommand({peer, "t", "m.lzh"}, dir.path().string());
    EXPECT_EQ(r.status, 0) << r.out;
  }
  if (const std::string peer = Installed("lsar"); !peer.empty()) {
    const CommandResult r = RunCommand({peer, "-t", "m.lzh"}, dir.path().string());
    EXPECT_NE(r.out.find(" 0 failed."), std::string::npos) << r.out;
  }
  if (const std::string peer = Installed("jlha"); !peer.empty()) {
    const CommandResult r = RunCommand({peer, "t", "m.lzh"}, dir.path().string());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("rror"), std::string::npos) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(MethodsAndLevels, QuernLhaWriter,
                         ::testing::Values(Written{"lh0", "0", "6"}, Written{"lh5", "0", "6"},
                                           Written{"lh7", "0", "9"}, Written{"lh5", "1", "1"},
                                           Written{"lh6", "1", "6"}, Written{"lh7", "1", "6"},
                                           Written{"lh0", "2", "6"}, Written{"lh5", "2", "6"},
                                           Written{"lh6", "2", "9"}, Written{"lh7", "2", "6"},
                                           Written{"lh5", "2", "9"}, Written{"lh7", "2", "1"}),
                         [](const auto& info) {
                           return std::string(info.param.method) + "Header" +
                                  info.param.headerLevel + "Level" + info.param.level;
                         });

TEST(QuernLhaWriter, RefusesWhatTheFormatCannotHold) {
  ScratchDir dir;
  WriteFileBytes(dir / "src" / "a.txt", Text(100));
  WriteFileBytes(dir / "src" / std::string(230, 'p'), Text(100));
  struct Case {
    std::vector<std::string> args;  // after "quern a"
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"m.lzh", "-m", "deflate", "a.txt"}, 2, "-m lh0, lh5, lh6 or lh7"},
      {{"m.lzh", "-p", "secret", "a.txt"}, 2, "no passwords"},
      {{"m.bh", "-m", "lh5", "a.txt"}, 2, "-m store, deflate, fused1 or fused3"},
      {{"m.lzh", "--header-level", "0", "."}, 1, "level-0 header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    std::vector<std::string> argv = {QuernPath(), "a"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandResult r = RunCommand(argv, (dir / "src").string());
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "src" / c.args[0]));
  }
  // The level-0 refusal left no temporary file behind either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "src"), {}), 2);
}

}  // namespace
}  // namespace quern::test
