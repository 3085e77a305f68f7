#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "common/fixtures.h"
#include "common/run_command.h"
#include "common/scratch_dir.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

// A small publisher's tree: nested directories, an empty directory, text, a larger binary
// file that does not pack, an empty file and a read-only file, with dates a DOS archive can hold
// exactly (even seconds).
void MakeTree(const fs::path& root) {
  WriteFileBytes(root / "index.html", Bytes{'<', 'h', '1', '>'});
  WriteFileBytes(root / "bab1" / "pengantar.txt", WordText(20000, 1));
  WriteFileBytes(root / "media" / "gambar.dat", PatternBytes(300000, 2));
  WriteFileBytes(root / "kosong.txt", Bytes{});
  WriteFileBytes(root / "baca.txt", Bytes{'r', 'o'});
  fs::create_directories(root / "catatan");
  fs::permissions(root / "baca.txt",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  int i = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    struct utimbuf times {};
    times.modtime = 1600000000 + 86400 * 7 * (++i);  // even seconds
    times.actime = times.modtime;
    utime(e.path().c_str(), &times);
  }
}

// Each file below `a` equals the one below `b`: bytes, modification time and write permission.
void ExpectSameTree(const fs::path& a, const fs::path& b) {
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(a)) {
    const fs::path rel = fs::relative(e.path(), a);
    SCOPED_TRACE(rel.string());
    ASSERT_TRUE(fs::exists(b / rel));
    if (e.is_directory()) {
      EXPECT_TRUE(fs::is_directory(b / rel));
      continue;
    }
    ++files;
    EXPECT_EQ(ReadFileBytes(b / rel), ReadFileBytes(e.path()));
    EXPECT_EQ(ModificationTime(b / rel), ModificationTime(e.path()));
    const auto writable = [](const fs::path& p) {
      return (fs::status(p).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    EXPECT_EQ(writable(b / rel), writable(e.path()));
  }
  EXPECT_EQ(files, 5u);
}

struct RoundTrip {
  const char* name;
  const char* method;
  const char* password;  // empty: not encrypted
  const char* listed;    // the method the listing shows for the text
};

class QuernArchiver : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(QuernArchiver, RoundTripsThroughExtractionByteIdentical) {
  const RoundTrip& c = GetParam();
  ScratchDir dir;
  MakeTree(dir / "src");
  std::vector<std::string> add = {QuernPath(), "a", "../m.nsz", "-m", c.method};
  if (*c.password) add.insert(add.end(), {"-p", c.password});
  add.push_back(".");
  const CommandResult a = RunCommand(add, (dir / "src").string());
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(RunCommand({QuernPath(), "id", "m.nsz"}, dir.path().string()).out, "atBh 0 m.nsz\n");
  const std::string listing =
      RunCommand({QuernPath(), "l", "-v", "m.nsz"}, dir.path().string()).out;
  // The text is packed by the method; the random bytes, which do not shrink, are stored.
  const auto methodOf = [&listing](const std::string& name) {
    const std::size_t at = listing.find(name);
    if (at == std::string::npos) return std::string();
    std::istringstream line(listing.substr(listing.rfind('\n', at) + 1));
    std::string size, packed, ratio, method;
    line >> size >> packed >> ratio >> method;
    return method;
  };
  EXPECT_EQ(methodOf("bab1/pengantar.txt"), c.listed) << listing;
  EXPECT_EQ(methodOf("media/gambar.dat"), "stored") << listing;

  std::vector<std::string> extract = {QuernPath(), "x", "m.nsz", "-d", "out"};
  if (*c.password) extract.insert(extract.end(), {"-p", c.password});
  const CommandResult x = RunCommand(extract, dir.path().string());
  EXPECT_EQ(x.status, 0) << x.err;
  ExpectSameTree(dir / "src", dir / "out");
  EXPECT_TRUE(fs::is_directory(dir / "out" / "catatan"));

  if (*c.password) {
    const CommandResult wrong =
        RunCommand({QuernPath(), "x", "m.nsz", "-d", "wrong", "-p", "not-it"}, dir.path().string());
    EXPECT_EQ(wrong.status, 1);
    // Refused at the cipher's check byte, or (one wrong password in 256 passes it) by the CRC:
    // never taken as good.
    EXPECT_NE(wrong.err.find("gambar.dat: "), std::string::npos) << wrong.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, QuernArchiver,
    ::testing::Values(RoundTrip{"Stored", "store", "", "stored"},
                      RoundTrip{"Deflated", "deflate", "", "deflate"},
                      RoundTrip{"Fused1", "fused1", "", "fuse1"},
                      RoundTrip{"Fused3", "fused3", "", "fuse3"},
                      RoundTrip{"StoredEncrypted", "store", "kunci", "stored"},
                      RoundTrip{"DeflatedEncrypted", "deflate", "kunci", "deflate"},
                      RoundTrip{"Fused1Encrypted", "fused1", "kunci", "fuse1"},
                      RoundTrip{"Fused3Encrypted", "fused3", "kunci", "fuse3"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Inputs the writer refuses. Every refusal names the input and its reason, writes nothing
// and exits 1; nothing blocks, loops or is read from outside the tree.

struct Refusal {
  const char* name;
  std::function<void(const fs::path& src)> make;  // builds the tree in src/
  std::vector<std::string> args;                  // after "quern a"; the archive is m.bh
  std::string err;                                // a line stderr holds
};

class QuernArchiverRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(QuernArchiverRefuses, NamesTheInputAndWritesNothing) {
  const Refusal& c = GetParam();
  ScratchDir dir;
  fs::create_directories(dir / "src");
  WriteFileBytes(dir / "secret.txt", Bytes{'s'});
  c.make(dir / "src");
  std::vector<std::string> argv = {QuernPath(), "a"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const CommandResult a = RunCommand(argv, (dir / "src").string());
  EXPECT_EQ(a.status, 1);
  EXPECT_NE(a.err.find(c.err), std::string::npos) << a.err;
  EXPECT_FALSE(fs::exists(dir / "src" / "m.bh"));
  // No temporary file is left either.
  for (const auto& e : fs::directory_iterator(dir / "src"))
    EXPECT_FALSE(e.path().filename().string().starts_with(".quern-")) << e.path();
}

void File(const fs::path& p, std::string_view text = "x") {
  WriteFileBytes(p, Bytes(text.begin(), text.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, QuernArchiverRefuses,
    ::testing::Values(
        Refusal{"MissingInput",
                [](const fs::path& s) { File(s / "here.txt"); },
                {"m.bh", "here.txt", "missing.txt"},
                "quern: missing.txt: No such file or directory\n"},
        Refusal{"LinkToAFileOutside",
                [](const fs::path& s) { fs::create_symlink("../secret.txt", s / "link"); },
                {"m.bh", "."},
                "quern: link: is a symbolic link; links are not followed\n"},
        Refusal{"FifoGivenDirectly",
                [](const fs::path& s) { mkfifo((s / "fifo").c_str(), 0600); },
                {"m.bh", "fifo"},
                "quern: fifo: is a FIFO, socket or device, not a file\n"},
        Refusal{"FifoInsideADirectory",
                [](const fs::path& s) {
                  fs::create_directories(s / "d");
                  mkfifo((s / "d" / "fifo").c_str(), 0600);
                },
                {"m.bh", "d"},
                "quern: d/fifo: is a FIFO, socket or device, not a file\n"},
        Refusal{"DeviceGivenDirectly",
                [](const fs::path&) {},
                {"m.bh", "/dev/zero"},
                "quern: /dev/zero: is a FIFO, socket or device, not a file\n"},
        Refusal{"TwoLinksToDotFollowed",
                [](const fs::path& s) {
                  fs::create_directories(s / "d");
                  fs::create_directory_symlink(".", s / "d" / "l1");
                  fs::create_directory_symlink(".", s / "d" / "l2");
                },
                {"-L", "m.bh", "d"},
                "quern: d/l1: leads back into a directory already taken in\n"},
        Refusal{"BackslashesInAName",
                [](const fs::path& s) { File(s / "x\\..\\..\\evil.txt"); },
                {"m.bh", "."},
                "quern: x\\\\..\\\\..\\\\evil.txt: holds a backslash, which would extract as a "
                "directory separator\n"},
        Refusal{"ColonInAName",
                [](const fs::path& s) { File(s / "C:evil.txt"); },
                {"m.bh", "."},
                "quern: ./C:evil.txt: holds a colon, which would extract as a drive\n"},
        Refusal{"ControlCharacterInAName",
                [](const fs::path& s) { File(s / "a\nb"); },
                {"m.bh", "."},
                "quern: a\\nb: holds a control character\n"},
        Refusal{"NameOutsideTheOemCodePage",
                [](const fs::path& s) { File(s / "\xE6\x97\xA5\xE6\x9C\xAC.txt"); },
                {"m.bh", "."},
                "quern: \xE6\x97\xA5\xE6\x9C\xAC.txt: has characters the archive's OEM code page "
                "cannot hold\n"},
        Refusal{"ClimbingInput",
                [](const fs::path&) {},
                {"m.bh", "../secret.txt"},
                "quern: ../secret.txt: is not a name below the current directory (it holds "
                "\"..\")\n"},
        Refusal{"FileOverFourGiB",
                [](const fs::path& s) {
                  File(s / "big.bin");
                  fs::resize_file(s / "big.bin", (std::uintmax_t{1} << 32) + 1);  // sparse
                },
                {"m.bh", "big.bin"},
                "quern: big.bin: is larger than the 4 GiB an archive entry can hold\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// An existing archive is kept unless -f; with -f the new one never takes in the old one (or its
// own temporary file), even when written inside its input directory.
TEST(QuernArchiverTarget, ExistingArchiveIsReplacedOnlyWithF_AndNeverTakenIn) {
  ScratchDir dir;
  File(dir / "src" / "a.txt", "a");
  File(dir / "src" / "m.bh", "old archive");
  const CommandResult kept = RunCommand({QuernPath(), "a", "m.bh", "."}, (dir / "src").string());
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.err,
            "quern: m.bh: exists; it is not replaced\nquern: use -f to replace an existing "
            "archive\n");
  EXPECT_EQ(ReadFileBytes(dir / "src" / "m.bh"),
            (Bytes{'o', 'l', 'd', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'}));

  for (int run = 0; run < 2; ++run) {
    const CommandResult a =
        RunCommand({QuernPath(), "a", "-f", "m.bh", "."}, (dir / "src").string());
    ASSERT_EQ(a.status, 0) << a.err;
  }
  const CommandResult x =
      RunCommand({QuernPath(), "x", "src/m.bh", "-d", "out"}, dir.path().string());
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(ReadFileBytes(dir / "out" / "a.txt"), Bytes{'a'});
  EXPECT_FALSE(fs::exists(dir / "out" / "m.bh"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
}

// With -L a link to a file is archived as the file it names.
TEST(QuernArchiverTarget, FollowedLinkIsStoredAsTheFile) {
  ScratchDir dir;
  File(dir / "src" / "real.txt", "real");
  fs::create_symlink("real.txt", dir / "src" / "link.txt");
  const CommandResult a =
      RunCommand({QuernPath(), "a", "-L", "../m.bh", "link.txt"}, (dir / "src").string());
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(RunCommand({QuernPath(), "x", "m.bh", "-d", "out"}, dir.path().string()).status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "out" / "link.txt"), (Bytes{'r', 'e', 'a', 'l'}));
  EXPECT_FALSE(fs::is_symlink(dir / "out" / "link.txt"));
}

// File data stream through fixed buffers: a 64 MB file costs no more memory than a small one
// (holding it would take three times its size).
TEST(QuernArchiverTarget, PeakMemoryDoesNotGrowWithTheFile) {
  ScratchDir dir;
  File(dir / "big.bin");
  fs::resize_file(dir / "big.bin", std::uintmax_t{64} << 20);  // sparse zeros
  const CommandResult a =
      RunCommand({QuernPath(), "a", "-m", "deflate", "m.bh", "big.bin"}, dir.path().string());
  ASSERT_EQ(a.status, 0) << a.err;
  struct rusage usage {};
  getrusage(RUSAGE_CHILDREN, &usage);
#ifdef __SANITIZE_ADDRESS__
  constexpr long kPeakKb = 128 * 1024;  // the sanitizer's own shadow memory counts too
#else
  constexpr long kPeakKb = 32 * 1024;
#endif
  EXPECT_LT(usage.ru_maxrss, kPeakKb) << "peak kilobytes of the writer";
  EXPECT_LT(fs::file_size(dir / "m.bh"), std::uintmax_t{1} << 20);
}

// An input the user may not read is an error naming it, with the system's reason; the writer
// runs as an unprivileged user for this (root reads everything).
TEST(QuernArchiverTarget, UnreadableDirectoryIsAnErrorNamingIt) {
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  File(dir / "src" / "ok.txt");
  fs::create_directories(dir / "src" / "closed");
  File(dir / "src" / "closed" / "inside.txt");
  fs::permissions(dir / "src", fs::perms::all);
  fs::permissions(dir / "src" / "closed", fs::perms::none);
  std::vector<std::string> argv = {QuernPath(), "a", "m.bh", "."};
  if (geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv"))
      GTEST_SKIP() << "root without setpriv: cannot drop to nobody";
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
  }
  const CommandResult a = RunCommand(argv, (dir / "src").string());
  fs::permissions(dir / "src" / "closed", fs::perms::owner_all);
  if (a.err.starts_with("setpriv:") || a.status == 127)
    GTEST_SKIP() << "cannot run as nobody here: " << a.err;
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.err, "quern: closed: Permission denied\n");
  EXPECT_FALSE(fs::exists(dir / "src" / "m.bh"));
}

}  // namespace
}  // namespace quern::test
