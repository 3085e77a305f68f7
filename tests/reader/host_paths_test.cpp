// The paths a host gives are UTF-8 on every system: an archive and a destination named with
// letters beyond ASCII are the very ones opened and made, not their bytes read in a code page.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "reader/reader_fixtures.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

TEST(ReaderHostPaths, ArchiveAndDestinationNamedBeyondAscii) {
  ScratchDir dir;
  const fs::path folder = dir.path() / fs::path(u8"d\u00e9j\u00e0 \u0432\u0443");
  fs::create_directories(folder);
  const fs::path archivePath = folder / fs::path(u8"\u00e9t\u00e9.bh");
  WriteFileBytes(archivePath, BuildBhArchive({BhEntry::Stored("a.txt", PatternBytes(300, 1))}));

  Archive archive = Archive::open(Utf8(archivePath));
  ASSERT_EQ(archive.list().size(), 1u);
  ExtractOptions options;
  options.destination = Utf8(folder / fs::path(u8"sortie \u65e5") / "deep");
  const Result result = archive.extract(options);
  ASSERT_EQ(result.outcomes.size(), 1u);
  EXPECT_EQ(result.outcomes[0].status, Status::ok) << result.outcomes[0].message;
  EXPECT_EQ(fs::file_size(folder / fs::path(u8"sortie \u65e5") / "deep" / "a.txt"), 300u);
  // Nothing was made under the name's bytes read another way.
  const auto items = std::distance(fs::recursive_directory_iterator(folder), {});
  EXPECT_EQ(items, 4);
}

TEST(ReaderHostPaths, MissingArchiveAndFileInTheWayAreSaid) {
  ScratchDir dir;
  const fs::path missing = dir.path() / fs::path(u8"n\u00e9ant.bh");
  try {
    Archive::open(Utf8(missing));
    ADD_FAILURE() << "opened a missing archive";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), codes::kFileNotFound);
  }
  Archive archive = OpenWritten(dir, "a.bh", BuildBhArchive({BhEntry::Stored("a", {1})}));
  WriteFileBytes(dir.path() / fs::path(u8"fichier \u00e9"), {1});
  ExtractOptions options;
  options.destination = Utf8(dir.path() / fs::path(u8"fichier \u00e9") / "below");
  try {
    archive.extract(options);
    ADD_FAILURE() << "extracted below a file";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), codes::kCannotCreateDir);
  }
}

}  // namespace
}  // namespace quern::test
