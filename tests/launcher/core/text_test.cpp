// The launcher's words: the catalogue, its arguments, sizes and the choice of language.
#include "text.h"

#include <gtest/gtest.h>

namespace tarsel {
namespace {

TEST(LauncherText, EveryTextHasBothLanguagesAndTheSameMarkers) {
  // Each integer from 0 up to ProgressBarDescription is cast back to TText, so only texts numbered
  // in that range are checked.
  for (int i = 0; i <= static_cast<int>(TText::ProgressBarDescription); ++i) {
    const auto text = static_cast<TText>(i);
    const std::string english = Text(text, "en");
    const std::string indonesian = Text(text, "id");
    ASSERT_FALSE(english.empty()) << i;
    ASSERT_FALSE(indonesian.empty()) << i;
    // A marker must appear in both translations or in neither, so Format fills the same places
    // whatever the language, though the order in the sentence may differ.
    for (const char* marker : {"%1", "%2", "%3", "%4"})
      EXPECT_EQ(english.find(marker) == std::string::npos,
                indonesian.find(marker) == std::string::npos)
          << i << " " << marker;
  }
  EXPECT_EQ(Text(TText::NotFound, "en"), "Image File Not Found. Contact Your Vendor.");
  EXPECT_EQ(Text(TText::NotFound, "id"), "Berkas Image Tidak Ditemukan. Hubungi Vendor Anda.");
  // A language code with no catalogue, such as "fr", falls back to English.
  EXPECT_EQ(Text(TText::NotFound, "fr"), Text(TText::NotFound, "en"));
  // MaterialCaption turns a material number into a caption with a Roman numeral, the same in both
  // languages: 2 gives "MATERI II" and 6 gives "MATERI VI".
  EXPECT_EQ(Text(MaterialCaption(2), "en"), "MATERI II");
  EXPECT_EQ(Text(MaterialCaption(6), "id"), "MATERI VI");
}

TEST(LauncherText, FormatPutsEachArgumentInItsPlace) {
  // %2 takes the second argument "b", and %1, used twice, takes "a" each time.
  EXPECT_EQ(Format("%2 then %1, %1 again", {"a", "b"}), "b then a, a again");
  // A marker without an argument, a lone percent and "%0" stay as written; an argument's own
  // markers are not read again.
  EXPECT_EQ(Format("%3 and 100% and %0", {"x"}), "%3 and 100% and %0");
  EXPECT_EQ(Format("%1%2", {"%2", "z"}), "%2z");
  // A percent sign at the very end, with no digit after it, is copied as it is, and an empty
  // argument list is allowed.
  EXPECT_EQ(Format("ends with %", {}), "ends with %");
}

TEST(LauncherText, SizesReadAsPeopleReadThem) {
  // Below 1024 the count is whole bytes. From 1024 on it is divided by powers of 1024 and shown
  // with two decimals, with a comma as the decimal mark in Indonesian, and a negative count reads
  // 0. For example 2003/1024 = 1.956 gives 1.96. 1048575 is one byte short of 1 MiB, so it stays
  // in KiB and 1023.999 rounds to 1024.00.
  const struct {
    std::int64_t bytes;
    const char* english;
    const char* indonesian;
  } cases[] = {
      {-5, "0 bytes", "0 bita"},
      {100, "100 bytes", "100 bita"},
      {1023, "1023 bytes", "1023 bita"},
      {1024, "1.00 KiB", "1,00 KiB"},
      {2003, "1.96 KiB", "1,96 KiB"},
      {1048575, "1024.00 KiB", "1024,00 KiB"},
      {3 * 1048576 + 524288, "3.50 MiB", "3,50 MiB"},
      {std::int64_t(5) << 40, "5.00 TiB", "5,00 TiB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatSize(c.bytes, "en"), c.english) << c.bytes;
    EXPECT_EQ(FormatSize(c.bytes, "id"), c.indonesian) << c.bytes;
  }
}

TEST(LauncherText, TheChosenLanguageWinsOverTheSystems) {
  // An empty or unknown choice defers to the system locale. A locale whose language part is "id",
  // in either case and ending at "_", "-", "." or the end, gives Indonesian. "ida", "C" and an
  // empty locale give English. A chosen "en" or "id" wins over any locale.
  const struct {
    const char* chosen;
    const char* system;
    const char* language;
  } cases[] = {
      {"", "id_ID", "id"},   {"", "id-ID", "id"},
      {"", "ID", "id"},      {"", "id_ID.UTF-8", "id"},
      {"", "en_GB", "en"},   {"", "ida", "en"},
      {"", "", "en"},        {"", "C", "en"},
      {"en", "id_ID", "en"}, {"id", "de_DE", "id"},
      {"fr", "id_ID", "id"}, {"fr", "de", "en"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(InterfaceLanguage(c.chosen, c.system), c.language) << c.chosen << "/" << c.system;
}

}  // namespace
}  // namespace tarsel
