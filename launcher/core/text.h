// The launcher's words: every text either front end shows, in English and in Indonesian, from
// one catalogue. Texts are UTF-8; "%1" to "%9" mark where Format puts its arguments, and "&" in
// a caption marks its mnemonic letter.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarsel {

enum class TText {
  AppName,
  Material1,  // the captions of the six materials, "MATERI I" to "MATERI VI"
  Material2,
  Material3,
  Material4,
  Material5,
  Material6,
  MenuDescription,
  PictureName,
  PictureDescription,
  Close,
  CloseDescription,
  MaterialDescription,  // %1 the archive
  NotFound,
  Damaged,      // %1 the archive
  Password,     // %1 the archive
  Unreadable,   // %1 the archive
  NoSpace,      // %1 the archive, %2 needed, %3 free, %4 the folder
  NotWritable,  // %1 the archive, %2 the folder
  NoTempDir,    // %1 the archive, %2 where the folder was sought
  NoProgram,    // %1 the archive, %2 the program
  Loading,
  ProgressName,
  ProgressBarName,
  ProgressBarDescription,
};

// The interface's language, "en" or "id": `chosen` when it is one of them, otherwise the
// system's (`systemLanguage` as a locale name such as "id_ID", "id-ID" or "en_GB").
std::string InterfaceLanguage(std::string_view chosen, std::string_view systemLanguage);

// The text in `language` ("id" for Indonesian; English for any other).
std::string Text(TText text, std::string_view language);

// The material caption of button `number` (1 to 6).
TText MaterialCaption(int number);

// `pattern` with each "%N" replaced by the Nth argument; a marker without one stays as it is.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> arguments);

// A byte count as people read it: "100 bytes", "1.96 KiB", "3.50 MiB" ("bita" and a decimal
// comma in Indonesian).
std::string FormatSize(std::int64_t bytes, std::string_view language);

}  // namespace tarsel
