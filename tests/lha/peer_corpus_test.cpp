// Every archive of a peer project's LHA test corpus (made by many archivers on many systems)
// through `quern x`, against what the peer unpacker (lhasa) makes of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/lha_writer.h"
#include "common/run_command.h"
#include "common/scratch_dir.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(QUERN_SOURCE_DIR) / "tests/data/lha-peer/archives";

enum class Tree {
  SameAsPeer,   // the peer's files and directories with the same bytes
  Empty,        // nothing extracted at all
  PeerAndMore,  // the peer's tree and the `names`, which the installed peer misses
  Exactly,      // the `names` (their CRCs checked), not what the peer finds
  NotCompared,  // the peer fails on it too, or is let do what we refuse; only quern's reports
};

struct Expectation {
  const char* archives;  // a pattern over the path below the corpus
  Tree tree;
  int status;              // quern's exit status
  std::vector<int> codes;  // the codes quern reports, in order
  std::vector<std::string> names = {};
  // Checked with `quern t` and not extracted: the file would take gigabytes.
  bool testOnly = false;
};

// Everything not named here extracts cleanly with both, gives the same tree, and agrees with the
// peer's expected outputs (names, sizes, CRCs and test verdicts).
const std::vector<Expectation> kExceptions = {
    // --- LHarc 2's methods, which the installed peer does not read and the expected outputs
    // leave out: the file passes its CRC check.
    {"unlha32/lh[23]\\.lzh", Tree::Exactly, 0, {}, {"license.mit"}},
    // --- For good.
    // Data no standard decoder reads (LHARK's own -lh7-; the peer knows it by its contents),
    // and data cut short.
    {"lhark04d/lh7(_long)?\\.lzh", Tree::NotCompared, 1, {25140}},
    {"regression/truncated\\.lzh", Tree::NotCompared, 1, {25140}},
    // Names that climb out of the extract directory are refused, and nothing else is there.
    {"regression/dotdot\\.lzh", Tree::Empty, 1, {25245, 25245}},
    // Links that would lead out of the extract directory are refused (the peer makes them);
    // the file the archive puts "through" one lands in a directory of its name, inside.
    {"lha_unix114i/h[12]_symlink3\\.lzh", Tree::Empty, 1, {25245}},
    {"regression/symlink[23]\\.lzh", Tree::NotCompared, 1, {25245}},
    // OS/2 directories with extended attributes, stored as -lh5- entries with the directory
    // attribute: made as directories, where the installed peer makes files and then fails.
    {"lh2_222/easubdir\\.lzh",
     Tree::Exactly,
     0,
     {},
     {"apply-ea.cmd", "subdir/", "subdir/subdir2/", "subdir/subdir2/hello.txt"}},
    // The installed peer stops at a directory stored as an empty file, and lists nothing where
    // level-0 directory entries have empty names.
    {"lha_amiga_122/lh0_dirs_bug\\.lzh",
     Tree::PeerAndMore,
     0,
     {},
     {"maindir/02_emptydir/", "maindir/03_dir/", "maindir/03_dir/file01.txt",
      "maindir/04_file.txt"}},
    // Those nameless entries are passed over with a warning.
    {"(lha_unix114i|lha_osk_201)/h0_subdir\\.lzh", Tree::PeerAndMore, 0, {}, {"hello.txt"}},
    // Self-extractors the installed peer finds nothing in; the reader finds the archive behind
    // the program.
    {"explzh_723/declha_sfx_(ansi|unicode)\\.exe", Tree::PeerAndMore, 0, {}, {"gpl-2"}},
    // 4.4 GiB of zeros.
    {"morphos_lha_2717/h2_huge\\.lzh", Tree::NotCompared, 0, {}, {}, true},
};

const Expectation& ExpectationFor(const std::string& archive) {
  static const Expectation kDefault{"", Tree::SameAsPeer, 0, {}};
  for (const Expectation& e : kExceptions)
    if (std::regex_match(archive, std::regex(e.archives))) return e;
  return kDefault;
}

std::vector<std::string> CorpusArchives() {
  std::vector<std::string> archives;
  if (!fs::is_directory(kCorpus)) return archives;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && !name.starts_with("README"))
      archives.push_back(fs::relative(entry.path(), kCorpus).generic_string());
  }
  std::sort(archives.begin(), archives.end());
  return archives;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The files ("name") and directories ("name/") below `root` by their names in lower case:
// the peer turns names from MS-DOS into lower case, we keep them as stored. Symbolic links are
// left out, and so are our renderings of link entries, directories named "link|target".
std::map<std::string, fs::path> TreeOf(const fs::path& root) {
  std::map<std::string, fs::path> tree;
  if (!fs::exists(root)) return tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
    const std::string relative = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink() || relative.find('|') != std::string::npos) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    tree[Lower(relative) + (it->is_directory() ? "/" : "")] = it->path();
  }
  return tree;
}

// Whether `ours`, from byte `offset` on, holds the whole of `peer`.
bool HoldsBytes(const fs::path& ours, std::uintmax_t offset, const fs::path& peer) {
  std::ifstream a(ours, std::ios::binary);
  std::ifstream b(peer, std::ios::binary);
  a.seekg(static_cast<std::streamoff>(offset));
  std::vector<char> x(1 << 20), y(1 << 20);
  while (b) {
    b.read(y.data(), static_cast<std::streamsize>(y.size()));
    a.read(x.data(), b.gcount());
    if (a.gcount() != b.gcount() || !std::equal(y.begin(), y.begin() + b.gcount(), x.begin()))
      return false;
  }
  return true;
}

std::vector<int> ReportedCodes(const std::string& stderrText) {
  std::vector<int> codes;
  static const std::regex kLine(R"(^quern: .*\((\d+)\)$)");
  std::smatch m;
  std::istringstream lines(stderrText);
  for (std::string line; std::getline(lines, line);)
    if (std::regex_match(line, m, kLine)) codes.push_back(std::stoi(m[1]));
  return codes;
}

class PeerCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(PeerCorpus, ExtractsAsThePeerDoes) {
  const std::string archive = GetParam();
  const Expectation& expect = ExpectationFor(archive);
  const std::string path = (kCorpus / archive).string();
  ScratchDir dir;

  const CommandResult ours =
      expect.testOnly
          ? RunCommand({QuernPath(), "t", path}, dir.path().string())
          : RunCommand({QuernPath(), "x", "-f", path, "-d", "quern"}, dir.path().string());
  EXPECT_EQ(ours.status, expect.status) << ours.err;
  EXPECT_EQ(ReportedCodes(ours.err), expect.codes) << ours.err;
  // Whatever the archive holds, nothing lands beside the extract directory.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename(), "quern");

  const auto mine = TreeOf(dir / "quern");
  std::vector<std::string> names;
  for (const auto& [name, _] : mine)
    names.push_back(name);
  switch (expect.tree) {
    case Tree::NotCompared:
      return;
    case Tree::Empty:
      EXPECT_EQ(names, std::vector<std::string>{});
      return;
    case Tree::Exactly:
      EXPECT_EQ(names, expect.names);
      return;
    default:
      break;
  }
  fs::create_directory(dir / "peer");
  const CommandResult peer = RunCommand({"/usr/bin/lhasa", "xqf", path}, (dir / "peer").string());
  ASSERT_EQ(peer.status, 0) << "the peer does not extract it cleanly: " << peer.err;
  const auto theirs = TreeOf(dir / "peer");

  std::vector<std::string> expectedNames;
  for (const auto& [name, _] : theirs)
    expectedNames.push_back(name);
  for (const std::string& name : expect.names)
    expectedNames.push_back(name);
  std::sort(expectedNames.begin(), expectedNames.end());
  ASSERT_EQ(names, expectedNames);

  for (const auto& [name, peerPath] : theirs) {
    if (name.ends_with('/')) continue;
    const fs::path& ourPath = mine.at(name);
    EXPECT_EQ(fs::file_size(ourPath), fs::file_size(peerPath)) << name;
    EXPECT_TRUE(HoldsBytes(ourPath, 0, peerPath)) << name;
  }
}

// What the peer's expected outputs (made by a newer peer than the installed one) say of an
// archive's files: name, size and CRC from the verbose listing (-v), the verdict from the test
// run (-t).
struct PeerFile {
  std::optional<std::uint64_t> size;
  std::optional<std::uint16_t> crc;
  bool tested = true;  // "Tested", not "CRC error"
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// By name in lower case, without the leading "/" extraction drops. Directories and links are
// left out: they have no data.
std::map<std::string, PeerFile> PeerFiles(const std::string& archive) {
  const fs::path base = fs::path(QUERN_SOURCE_DIR) / "tests/data/lha-peer/output" / archive;
  const auto key = [](std::string name) {
    while (name.starts_with('/'))
      name.erase(0, 1);
    return Lower(name);
  };
  std::map<std::string, PeerFile> files;
  static const std::regex kVerbose(
      R"(^\S+\s+\S+\s+(\d+)\s+(\d+)\s+\S+\s+(-...-)\s+([0-9a-f]{4})\s+\S+\s+\S+\s+\S+ (.*)$)");
  std::istringstream listing(ReadText(base.string() + "-v.txt"));
  int rules = 0;
  for (std::string line; std::getline(listing, line) && rules < 2;) {
    std::smatch m;
    if (line.starts_with("----------")) {
      ++rules;
    } else if (rules == 1 && std::regex_match(line, m, kVerbose) && m[3] != "-lhd-" &&
               !m.str(5).ends_with('/')) {
      files[key(m[5])] = {std::stoull(m[2]),
                          static_cast<std::uint16_t>(std::stoul(m[4], nullptr, 16))};
    }
  }
  std::string verdicts = ReadText(base.string() + "-t.txt");
  std::replace(verdicts.begin(), verdicts.end(), '\r', '\n');
  std::istringstream lines(verdicts);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find("\t- ");
    if (tab == std::string::npos) continue;
    const std::string verdict = line.substr(tab + 3);
    if (verdict.starts_with("Tested") || verdict.starts_with("CRC error"))
      files[key(line.substr(0, tab))].tested = verdict.starts_with("Tested");
  }
  return files;
}

// MacLHA's MacBinary files: the peer lists and checks the file as stored, and extracts its data
// fork, as we do; their bytes are compared with the installed peer's above.
const std::regex kMacBinary("maclha_224/l[12]_(lh0|lh1|lh5|subdir|full_subdir)\\.lzh");

TEST_P(PeerCorpus, AgreesWithThePeersExpectedOutputs) {
  const std::string archive = GetParam();
  const Expectation& expect = ExpectationFor(archive);
  if (expect.tree == Tree::Empty || expect.tree == Tree::NotCompared) return;
  const auto peer = PeerFiles(archive);
  ScratchDir dir;
  const CommandResult ours = RunCommand(
      {QuernPath(), "x", "-f", (kCorpus / archive).string(), "-d", "quern"}, dir.path().string());
  ASSERT_EQ(ours.status, expect.status) << ours.err;
  // The peer shows control bytes in names as "?".
  std::map<std::string, fs::path> mine;
  for (const auto& [stored, path] : TreeOf(dir / "quern")) {
    std::string name = stored;
    for (char& c : name)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    mine[name] = path;
  }
  for (const auto& [name, file] : peer) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(file.tested) << "the peer fails it: the archive belongs to the exceptions";
    // A directory the peer takes for a file (OS/2's extended attributes) is made as one.
    if (expect.tree == Tree::Exactly && mine.count(name + "/")) continue;
    const auto it = mine.find(name);
    ASSERT_NE(it, mine.end()) << "not extracted";
    if (std::regex_match(archive, kMacBinary)) continue;
    const Bytes bytes = ReadFileBytes(it->second);
    if (file.size) {
      EXPECT_EQ(bytes.size(), *file.size);
    }
    if (file.crc) {
      EXPECT_EQ(Crc16Of(bytes), *file.crc);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, PeerCorpus, ::testing::ValuesIn(CorpusArchives()),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(PeerCorpusTable, TheCorpusIsThereAndEveryExceptionNamesAnArchive) {
  const auto archives = CorpusArchives();
  ASSERT_FALSE(archives.empty()) << kCorpus;
  for (const Expectation& e : kExceptions)
    EXPECT_TRUE(std::any_of(archives.begin(), archives.end(), [&](const std::string& a) {
      return std::regex_match(a, std::regex(e.archives));
    })) << e.archives;
}

}  // namespace
}  // namespace quern::test
