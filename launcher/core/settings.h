// The publisher's optional settings file, "tarsel.ini" on the medium: the menu's title or
// picture, its materials and the interface language. Without the file the menu is the built-in
// one: three materials, the built-in picture, the system's language.
//
//   [Menu]
//   Title=Kursus Bahasa        ; painted on the plain picture, with Subtitle below it
//   Subtitle=Materi 2027
//   Picture=cover.jpg          ; a picture of its own instead (relative to the file's folder)
//   Language=id                ; "en" or "id"; the system's language when left out
//   Materials=2                ; 1 to 6
//   [Material1]
//   Label=MATERI &A            ; "&" marks the mnemonic letter
//   Archive=materi1.nsz
//   Program=pilihbahasa.exe    ; started from the unpacked material
//
// The file is UTF-8 (a byte-order mark is skipped); section and key names ignore case, as
// Windows' own settings files do; ";" or "#" begins a comment unless the value is in quotes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarsel {

inline constexpr int kMaxMaterials = 6;  // the menu has handlers for six
inline constexpr char kSettingsFileName[] = "tarsel.ini";

struct TMaterial {
  std::string Label;    // the button's caption; empty keeps the built-in caption
  std::string Archive;  // the archive on the medium
  std::string Program;  // the program the archive carries
};

struct TPublisherSettings {
  std::filesystem::path File;  // the settings file read; empty when there was none
  std::string Title;           // painted on the plain picture with Subtitle; empty keeps ours
  std::string Subtitle;
  std::filesystem::path Picture;     // the publisher's picture; empty keeps the built-in one
  std::string Language;              // "en", "id", or empty for the system's language
  std::vector<TMaterial> Materials;  // at least one, at most kMaxMaterials
};

// The built-in menu: materi1.nsz to materi3.nsz, each carrying pilihbahasa.exe.
TPublisherSettings DefaultSettings();

// Reads a settings file; what it leaves out keeps the built-in value, and a value out of range
// (a material count, a name with a folder in it) is ignored. An empty path or a file that
// cannot be read gives the defaults.
TPublisherSettings LoadPublisherSettings(const std::filesystem::path& file);

// The same from the file's text, its folder resolving a relative picture.
TPublisherSettings ParsePublisherSettings(std::string_view text,
                                          const std::filesystem::path& folder);

// A path from UTF-8 text and back: the launcher keeps its names in UTF-8 on every system.
std::filesystem::path PathOf(std::string_view utf8);
std::string Utf8Of(const std::filesystem::path& path);

}  // namespace tarsel
