// The publisher's optional settings file, "tarsel.ini" beside the launcher: the menu's title or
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
#pragma once

#include <QString>
#include <vector>

namespace tarsel {

inline constexpr int kMaxMaterials = 6;  // the menu has handlers for six
inline constexpr char kSettingsFileName[] = "tarsel.ini";

struct TMaterial {
  QString Label;    // the button's caption; empty keeps the built-in caption
  QString Archive;  // the archive on the medium
  QString Program;  // the program the archive carries
};

struct TPublisherSettings {
  QString File;   // the settings file read; empty when there was none
  QString Title;  // painted on the plain picture with Subtitle; empty keeps the built-in one
  QString Subtitle;
  QString Picture;   // absolute path of the publisher's picture; empty keeps the built-in one
  QString Language;  // "en", "id", or empty for the system's language
  std::vector<TMaterial> Materials;  // at least one, at most kMaxMaterials
};

// The built-in menu: materi1.nsz to materi3.nsz, each carrying pilihbahasa.exe.
TPublisherSettings DefaultSettings();

// Reads a settings file; what it leaves out keeps the built-in value, and a value out of range
// (a material count, a name with a folder in it) is ignored. An empty path gives the defaults.
TPublisherSettings LoadPublisherSettings(const QString& file);

}  // namespace tarsel
