/*
 * Holds the interface's texts in English and Indonesian and the helpers that pick and fill them.
 * InterfaceLanguage settles on "en" or "id"; Text indexes the catalogue by the TText value and
 * takes that language's column; Format fills the %1 to %9 placeholders, and FormatSize writes the
 * byte counts those messages carry. The catalogue's rows must stay in the enumeration's order,
 * which a compile-time check enforces.
 */
#include "text.h"

#include <array>

namespace tarsel {

namespace {

struct TEntry {
  TText id;
  const char* english;
  const char* indonesian;
};

// One row per text, in the enumeration's order.
constexpr std::array kCatalogue{
    TEntry{TText::AppName, "Tarsel", "Tarsel"},
    TEntry{TText::Material1, "MATERI I", "MATERI I"},
    TEntry{TText::Material2, "MATERI II", "MATERI II"},
    TEntry{TText::Material3, "MATERI III", "MATERI III"},
    TEntry{TText::Material4, "MATERI IV", "MATERI IV"},
    TEntry{TText::Material5, "MATERI V", "MATERI V"},
    TEntry{TText::Material6, "MATERI VI", "MATERI VI"},
    TEntry{TText::MenuDescription, "Course material menu: choose a material to unpack and start it",
           "Menu materi kursus: pilih materi untuk dibongkar dan dijalankan"},
    TEntry{TText::PictureName, "Title picture", "Gambar judul"},
    TEntry{TText::PictureDescription, "Drag it to move the menu", "Seret untuk memindahkan menu"},
    TEntry{TText::Close, "Close", "Tutup"},
    TEntry{TText::CloseDescription, "Closes the menu (Escape)", "Menutup menu (Escape)"},
    TEntry{TText::MaterialDescription, "Unpacks %1 and starts its program",
           "Membongkar %1 dan menjalankan programnya"},
    TEntry{TText::NotFound, "Image File Not Found. Contact Your Vendor.",
           "Berkas Image Tidak Ditemukan. Hubungi Vendor Anda."},
    TEntry{TText::Damaged, "%1 is damaged and cannot be used. Contact Your Vendor.",
           "%1 rusak dan tidak dapat digunakan. Hubungi Vendor Anda."},
    TEntry{TText::Password, "%1 is password-protected and cannot be opened. Contact Your Vendor.",
           "%1 dilindungi kata sandi dan tidak dapat dibuka. Hubungi Vendor Anda."},
    TEntry{TText::Unreadable, "%1 cannot be read. Check the medium and try again.",
           "%1 tidak dapat dibaca. Periksa media lalu coba lagi."},
    TEntry{TText::NoSpace,
           "There is not enough space to unpack %1: it needs %2, and %3 is free in %4.",
           "Ruang tidak cukup untuk membongkar %1: diperlukan %2, sedangkan yang tersedia di %4 "
           "hanya %3."},
    TEntry{TText::NotWritable, "%1 could not be unpacked: %2 cannot be written to.",
           "%1 tidak dapat dibongkar: %2 tidak dapat ditulisi."},
    TEntry{TText::NoTempDir,
           "%1 cannot be unpacked: no private temporary folder can be made in %2.",
           "%1 tidak dapat dibongkar: folder sementara pribadi tidak dapat dibuat di %2."},
    TEntry{TText::NoProgram, "%1 does not hold %2. Contact Your Vendor.",
           "%1 tidak memuat %2. Hubungi Vendor Anda."},
    TEntry{TText::Loading, "Loading Files.......... Please Wait.......",
           "Memuat Berkas.......... Mohon Tunggu......."},
    TEntry{TText::ProgressName, "Unpacking", "Membongkar"},
    TEntry{TText::ProgressBarName, "Unpacked so far", "Kemajuan pembongkaran"},
    TEntry{TText::ProgressBarDescription, "How much of the material has been unpacked",
           "Seberapa banyak materi yang sudah dibongkar"},
};

// Run at compile time: a row added, removed or moved out of the enumeration's order stops the
// build, since Text finds a row by its position.
constexpr bool InOrder() {
  for (std::size_t i = 0; i < kCatalogue.size(); ++i)
    if (static_cast<std::size_t>(kCatalogue[i].id) != i) return false;
  return true;
}
static_assert(InOrder(), "the catalogue's rows follow TText");

// True for "id", "ID", "id_ID", "id-ID" or "id.UTF-8"; "ido" or "en-US" give false.
bool IsIndonesian(std::string_view language) {
  return language.size() >= 2 && (language[0] == 'i' || language[0] == 'I') &&
         (language[1] == 'd' || language[1] == 'D') &&
         (language.size() == 2 || language[2] == '_' || language[2] == '-' || language[2] == '.');
}

}  // namespace

std::string InterfaceLanguage(std::string_view chosen, std::string_view systemLanguage) {
  // Only the exact lower-case codes count as a choice; anything else, including empty, falls back
  // to the system's locale.
  if (chosen == "en" || chosen == "id") return std::string(chosen);
  return IsIndonesian(systemLanguage) ? "id" : "en";
}

std::string Text(TText text, std::string_view language) {
  const TEntry& entry = kCatalogue[static_cast<std::size_t>(text)];
  // Any language other than "id" gets English.
  return language == "id" ? entry.indonesian : entry.english;
}

TText MaterialCaption(int number) {
  // Numbers outside 1..6 take the first caption. The addition works because Material1 to Material6
  // are consecutive rows, so 4 gives Material4.
  if (number < 1 || number > 6) number = 1;
  return static_cast<TText>(static_cast<int>(TText::Material1) + number - 1);
}

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // A "%" followed by a digit whose argument exists is replaced; "%0", "%x" or a number past the
    // arguments stays as written. Arguments are copied as they are, so a "%1" inside one is not
    // expanded again.
    if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      const std::size_t n = static_cast<std::size_t>(pattern[i + 1] - '1');
      if (n < arguments.size()) {
        // Example: Format("%1 needs %2", {"a.nsz", "3 MiB"}) gives "a.nsz needs 3 MiB".
        out += *(arguments.begin() + n);
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string FormatSize(std::int64_t bytes, std::string_view language) {
  const bool indonesian = language == "id";
  // Below 1 KiB the count is whole bytes, a negative one shown as 0.
  if (bytes < 1024)
    return std::to_string(bytes < 0 ? 0 : bytes) + (indonesian ? " bita" : " bytes");
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Divides by 1024 until the value is under 1024 or the largest unit is reached.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  // Written by hand: the C library's number format follows the process's locale.
  const auto hundredths = static_cast<std::int64_t>(value * 100 + 0.5);
  // Example: 1536 bytes is 1.5 KiB, rounded to 150 hundredths and written "1.50 KiB", or "1,50
  // KiB" in Indonesian.
  std::string out = std::to_string(hundredths / 100) + (indonesian ? "," : ".");
  out += static_cast<char>('0' + hundredths % 100 / 10);
  out += static_cast<char>('0' + hundredths % 10);
  return out + " " + kUnits[unit];
}

}  // namespace tarsel
