// Names Windows reads as something else than a file in the directory (devices, streams, names
// cut at trailing dots, drives and shares) land under safe names, each said with its new name,
// and names that differ only in case are one file. The same archive gives the same tree on
// every system once the rules are on.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "reader/reader_fixtures.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

struct HostileName {
  const char* stored;
  const char* path;     // the entry's path as listed
  const char* savedAs;  // the name it is saved as; empty: its own
};

const HostileName kHostile[] = {
    {"NUL.txt", "NUL.txt", "_NUL.txt"},
    {"COM1.log", "COM1.log", "_COM1.log"},
    {"aux.c", "aux.c", "_aux.c"},
    {"CONIN$", "CONIN$", "_CONIN$"},
    {"trail. ", "trail. ", "trail__"},
    {"dots...", "dots...", "dots___"},
    {"ab:c.txt", "ab:c.txt", "ab_c.txt"},
    {"d\\e:f", "d/e:f", "d/e_f"},
    {"C:rel.txt", "rel.txt", ""},
    {"\\\\server\\share\\x", "server/share/x", ""},
    {"q<u>o\"t|e?*", "q<u>o\"t|e?*", "q_u_o_t_e__"},
    {"lpt9\\in.txt", "lpt9/in.txt", "_lpt9/in.txt"},
    {"Case\\ReadMe.txt", "Case/ReadMe.txt", ""},
    {"CASE\\README.TXT", "CASE/README.TXT", "Case/ReadMe.txt"},
};

Bytes HostileArchive() {
  std::vector<BhEntry> entries;
  for (std::size_t i = 0; i < std::size(kHostile); ++i)
    entries.push_back(BhEntry::Stored(kHostile[i].stored, PatternBytes(100 + i, i + 1)));
  return BuildBhArchive(entries);
}

class ReaderWindowsNames : public ::testing::TestWithParam<Overwrite> {};

TEST_P(ReaderWindowsNames, HostileNamesLandUnderSafeNamesAndAreSaid) {
  ScratchDir dir;
  Archive archive = OpenWritten(dir, "hostile.bh", HostileArchive());
  ExtractOptions options;
  options.destination = (dir / "out").string();
  options.windows_names = true;
  options.overwrite = GetParam();
  const Result result = archive.extract(options);

  ASSERT_EQ(result.outcomes.size(), std::size(kHostile));
  for (std::size_t i = 0; i < std::size(kHostile); ++i) {
    SCOPED_TRACE(kHostile[i].stored);
    const Outcome& outcome = result.outcomes[i];
    EXPECT_EQ(outcome.path, kHostile[i].path);
    EXPECT_EQ(outcome.saved_as, kHostile[i].savedAs);
    const bool collides = i + 1 == std::size(kHostile);
    EXPECT_EQ(outcome.status,
              collides && GetParam() == Overwrite::keep ? Status::kept : Status::ok);
  }
  // Nothing beside the archive and the destination, and in it one file per name but the two
  // that differ only in case, which the overwrite rule settled.
  EXPECT_EQ(TreeOf(dir.path()).front(), "hostile.bh");
  EXPECT_EQ(TreeOf(dir / "out"),
            (Paths{"Case/", "Case/ReadMe.txt", "_COM1.log", "_CONIN$", "_NUL.txt", "_aux.c",
                   "_lpt9/", "_lpt9/in.txt", "ab_c.txt", "d/", "d/e_f", "dots___", "q_u_o_t_e__",
                   "rel.txt", "server/", "server/share/", "server/share/x", "trail__"}));
  const std::size_t winner =
      GetParam() == Overwrite::keep ? std::size(kHostile) - 2 : std::size(kHostile) - 1;
  EXPECT_EQ(ReadFileBytes(dir / "out/Case/ReadMe.txt"), PatternBytes(100 + winner, winner + 1));
}

INSTANTIATE_TEST_SUITE_P(Overwrite, ReaderWindowsNames,
                         ::testing::Values(Overwrite::replace, Overwrite::keep),
                         [](const auto& info) {
                           return std::string(info.param == Overwrite::keep ? "Keep" : "Replace");
                         });

TEST(ReaderWindowsNames, OffWhereTheDestinationTakesEveryName) {
  ScratchDir dir;
  if (platform::DestinationNameNeeds(platform::FromNativePath(dir.path().string())).windowsNames)
    GTEST_SKIP() << "the scratch directory is on a volume that needs Windows' names";
  Archive archive = OpenWritten(dir, "hostile.bh", HostileArchive());
  ExtractOptions options;
  options.destination = (dir / "out").string();
  options.masks = {"ab:c.txt", "Case/*", "CASE/*"};
  const Result result = archive.extract(options);
  EXPECT_TRUE(result.ok());
  for (const Outcome& outcome : result.outcomes)
    EXPECT_EQ(outcome.saved_as, "");
  EXPECT_EQ(TreeOf(dir / "out"),
            (Paths{"CASE/", "CASE/README.TXT", "Case/", "Case/ReadMe.txt", "ab:c.txt"}));
}

}  // namespace
}  // namespace quern::test
