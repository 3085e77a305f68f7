// `quern l -v` against a peer's verbose listings of the LHA corpus (tests/data/lha-peer/output,
// made by lhasa): every entry's name, size, packed size, method and CRC agree, but for the
// named exceptions below.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_command.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(QUERN_SOURCE_DIR) / "tests/data/lha-peer";

struct ListedEntry {
  std::string name;
  std::string size;
  std::string packed;
  std::string method;
  std::string crc;  // four hex digits
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The entry lines between the first two rules of a listing.
std::vector<std::string> EntryLines(const std::string& text) {
  std::vector<std::string> lines;
  int rules = 0;
  for (const std::string& line : Lines(text)) {
    if (line.starts_with("----------")) {
      if (++rules == 2) break;
    } else if (rules == 1) {
      lines.push_back(line);
    }
  }
  return lines;
}

// One listing's entries; `line` captures size, packed size, method, CRC and name in `order`.
std::vector<ListedEntry> Parse(const std::string& text, const std::regex& line,
                               const int (&order)[5]) {
  std::vector<ListedEntry> entries;
  for (const std::string& l : EntryLines(text)) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) {
      entries.push_back({"(unparsed) " + l, "", "", "", ""});
      continue;
    }
    entries.push_back({m[order[4]], m[order[0]], m[order[1]], m[order[2]], m[order[3]]});
  }
  return entries;
}

// lhasa v: PERMSSN UID/GID PACKED SIZE RATIO METHOD CRC STAMP NAME
const std::regex kPeerLine(
    R"(^\S+\s+\S+\s+(\d+)\s+(\d+)\s+\S+\s+(-...-)\s+([0-9a-f]{4})\s+\S+\s+\S+\s+\S+ (.*)$)");
constexpr int kPeerOrder[5] = {2, 1, 3, 4, 5};
// quern l -v: SIZE PACKED RATIO METHOD DATE CRC ATTR ENC KIND NAME
const std::regex kQuernLine(
    R"(^\s*(\d+)\s+(\d+)\s+\S+\s+(\S+)\s+(?:\d{4}-\d\d-\d\d \d\d:\d\d|-)\s+([0-9a-f]+)\s+\S+\s+(?:yes|no)\s+\S+\s+(.*)$)");
constexpr int kQuernOrder[5] = {1, 2, 3, 4, 5};

// Archives where the two listings differ for a known reason, and what differs.
struct Exception {
  const char* archive;
  const char* why;
};

const Exception kExceptions[] = {
    // Fields that differ.
    {"lha_amiga_122/lh0_dirs_bug.lzh", "a directory stored as -lh0- that the peer shows as -lhd-"},
    {"lhark04d/lh7.lzh", "method -lk7- shown as the engine decodes it, -lh7-"},
    {"regression/badterm.lzh", "control bytes: the peer shows ?, quern escapes them"},
    {"lh2_222/easubdir.lzh", "an OS/2 directory with extended attributes: quern shows it as one"},
};

const Exception* ExceptionFor(const std::string& archive) {
  for (const Exception& e : kExceptions)
    if (archive == e.archive) return &e;
  return nullptr;
}

// A name as quern shows it, as the peer would: the peer shows names the engine keeps from the
// root with their leading "/" (quern drops it, as extraction does), and MS-DOS names stored in
// capitals in lower case.
bool SameName(const std::string& peer, const std::string& quern) {
  std::string expected = peer;
  if (expected.starts_with("/") && !quern.starts_with("/")) expected.erase(0, 1);
  if (expected == quern) return true;
  std::string lower = quern;
  bool capitals = true;
  for (char& c : lower) {
    if (c >= 'a' && c <= 'z') capitals = false;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return capitals && lower == expected;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(QuernListingPeer, AgreesWithThePeerOnNamesSizesMethodsAndCrcs) {
  ASSERT_TRUE(fs::is_directory(kCorpus / "output"));
  std::set<std::string> excepted;
  for (const auto& item : fs::recursive_directory_iterator(kCorpus / "output")) {
    const std::string file = item.path().filename().string();
    if (!file.ends_with("-v.txt")) continue;
    const fs::path relative = fs::relative(item.path(), kCorpus / "output")
                                  .replace_filename(file.substr(0, file.size() - 6));
    const fs::path archive = kCorpus / "archives" / relative;
    if (!fs::exists(archive)) continue;
    const std::string name = relative.generic_string();
    if (ExceptionFor(name)) {
      excepted.insert(name);
      continue;
    }
    SCOPED_TRACE(name);
    const std::vector<ListedEntry> peer = Parse(ReadText(item.path()), kPeerLine, kPeerOrder);
    const CommandResult listed = RunCommand({QuernPath(), "l", "-v", archive.string()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::vector<ListedEntry> ours = Parse(listed.out, kQuernLine, kQuernOrder);
    ASSERT_EQ(ours.size(), peer.size()) << listed.out;
    for (std::size_t k = 0; k < peer.size(); ++k) {
      SCOPED_TRACE(peer[k].name);
      EXPECT_PRED2(SameName, peer[k].name, ours[k].name);
      EXPECT_EQ(ours[k].size, peer[k].size);
      EXPECT_EQ(ours[k].packed, peer[k].packed);
      EXPECT_EQ(ours[k].method, peer[k].method);
      EXPECT_EQ(ours[k].crc, peer[k].crc);
    }
  }
  // Every exception still names an archive of the corpus.
  for (const Exception& e : kExceptions)
    EXPECT_TRUE(excepted.count(e.archive)) << e.archive;
}

}  // namespace
}  // namespace quern::test
