// The publisher's tarsel.ini and the medium it lies on.
#include "settings.h"

#include <gtest/gtest.h>

#include "common/scratch_dir.h"
#include "medium.h"

namespace tarsel {
namespace {

using quern::test::ScratchDir;
using quern::test::WriteFileBytes;

TEST(PublisherSettings, ChooseTitleMaterialsAndLanguage) {
  // Starts with a UTF-8 mark and uses CRLF. Section names match in any case, and ";" starts a
  // comment unless it is inside quotes.
  const TPublisherSettings settings = ParsePublisherSettings(
      "\xEF\xBB\xBF; the course's menu\r\n"
      "[Menu]\r\nTitle=Kursus Bahasa   ; shown on the picture\r\nSubtitle=\"Edisi 2027; baru\"\r\n"
      "Picture=art/cover.jpg\r\nLanguage=ID\r\nMaterials=4\r\n"
      "[material1]\r\nlabel=&Pengantar\r\nArchive=pengantar.nsz\r\nProgram=mulai.exe\r\n"
      "[Material2]\r\nArchive=../elsewhere.nsz\r\nProgram=C:evil.exe\r\n"
      "[Material3]\r\nArchive=sub\\x.nsz\r\nLabel=Tiga, dan lagi\r\n"
      "[Material9]\r\nArchive=nine.nsz\r\n",
      PathOf("medium"));
  EXPECT_EQ(settings.Title, "Kursus Bahasa");
  EXPECT_EQ(settings.Subtitle, "Edisi 2027; baru");
  // A relative Picture resolves against the folder given as the second argument.
  EXPECT_EQ(settings.Picture, PathOf("medium") / "art" / "cover.jpg");
  // The language code is lowered from "ID".
  EXPECT_EQ(settings.Language, "id");
  // Materials=4 sets the count; [Material9] lies beyond it and is not read.
  ASSERT_EQ(settings.Materials.size(), 4u);
  EXPECT_EQ(settings.Materials[0].Label, "&Pengantar");
  EXPECT_EQ(settings.Materials[0].Archive, "pengantar.nsz");
  EXPECT_EQ(settings.Materials[0].Program, "mulai.exe");
  // Names that lead elsewhere are refused and the built-in ones kept.
  EXPECT_EQ(settings.Materials[1].Archive, "materi2.nsz");
  EXPECT_EQ(settings.Materials[1].Program, "pilihbahasa.exe");
  EXPECT_EQ(settings.Materials[2].Archive, "materi3.nsz");
  // A comma in a value is kept as part of it.
  EXPECT_EQ(settings.Materials[2].Label, "Tiga, dan lagi");
  // Material 4 has no section and gets the built-in archive name and no label.
  EXPECT_EQ(settings.Materials[3].Archive, "materi4.nsz");
  EXPECT_TRUE(settings.Materials[3].Label.empty());
}

TEST(PublisherSettings, OutOfRangeValuesKeepTheBuiltInMenu) {
  // Counts outside the accepted range, or not whole numbers, keep the built-in three materials.
  for (const char* count : {"0", "7", "-1", "3x", "", "two"}) {
    const TPublisherSettings settings =
        ParsePublisherSettings(std::string("[Menu]\nMaterials=") + count + "\nLanguage=fr\n", {});
    EXPECT_EQ(settings.Materials.size(), 3u) << count;
    // "fr" is not taken as a menu language.
    EXPECT_TRUE(settings.Language.empty());
  }
  // An empty path gives the built-in menu and an empty File.
  const TPublisherSettings none = LoadPublisherSettings({});
  EXPECT_TRUE(none.File.empty() && none.Title.empty() && none.Picture.empty());
  ASSERT_EQ(none.Materials.size(), 3u);
  EXPECT_EQ(none.Materials[2].Archive, "materi3.nsz");
  EXPECT_EQ(none.Materials[2].Program, "pilihbahasa.exe");
  EXPECT_TRUE(LoadPublisherSettings(PathOf("no such folder/tarsel.ini")).File.empty());
}

TEST(PublisherSettings, LoadReadsTheFileBesideItsPicture) {
  ScratchDir medium;
  const std::string text =
      "[Menu]\nTitle=Kursus \xC3\x9C"
      "ber\nPicture=cover.jpg\n";
  WriteFileBytes(medium / kSettingsFileName, {text.begin(), text.end()});
  const TPublisherSettings settings = LoadPublisherSettings(medium / kSettingsFileName);
  EXPECT_EQ(settings.File, medium / kSettingsFileName);
  EXPECT_EQ(settings.Title,
            "Kursus \xC3\x9C"
            "ber");
  // The picture resolves beside the settings file.
  EXPECT_EQ(settings.Picture, medium / "cover.jpg");
}

TEST(Medium, TheProgramsFolderComesBeforeTheCurrentOne) {
  ScratchDir program, current;
  WriteFileBytes(program / "both.nsz", {1});
  WriteFileBytes(current / "both.nsz", {2});
  WriteFileBytes(current / "here.nsz", {3});
  std::filesystem::create_directory(program / "dir.nsz");
  const TMedium medium(program.path(), current.path());
  ASSERT_EQ(medium.Folders().size(), 2u);
  EXPECT_EQ(medium.Find("both.nsz"), program / "both.nsz");
  EXPECT_EQ(medium.Find("here.nsz"), current / "here.nsz");
  // A folder that has an archive's name is skipped.
  EXPECT_TRUE(medium.Find("dir.nsz").empty());  // a folder is no archive
  EXPECT_TRUE(medium.Find("missing.nsz").empty());
  EXPECT_TRUE(medium.Find("").empty());
  // Find also accepts a full path to an existing file.
  EXPECT_EQ(medium.Find(Utf8Of(current / "here.nsz")), current / "here.nsz");
  // The same folder twice is searched once.
  EXPECT_EQ(TMedium(program.path(), program.path()).Folders().size(), 1u);
}

}  // namespace
}  // namespace tarsel
