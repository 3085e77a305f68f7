// The archive types identification tells apart, and their names. Hosts meet them as the
// components' ArcType property.
#pragma once

#include <quern/export.h>

#include <cstdint>
#include <string_view>

namespace quern {

// The archive type of a file, as identification finds it. "Exe" types are archives inside a
// program file or behind other data.
enum TArcType : std::uint8_t {
  atNA,
  atUnsupported,
  atFileOpenErr,
  atUnknown,
  atAce,
  atAceExe,
  atArc,
  atArcExe,
  atArj,
  atArjExe,
  atBh,
  atBhExe,
  atCab,
  atCabExe,
  atGZip,
  atHA,
  atJar,
  atJarExe,
  atLha,
  atLhaExe,
  atLzh,
  atLzhExe,
  atMsGZ,
  atPak,
  atPakExe,
  atRar,
  atRarExe,
  atTar,
  atTarGZip,
  atUUE,
  atZip,
  atZipExe,
  atZipDS,
  atZipMV,
  atZoo,
};
inline constexpr int kArcTypeCount = atZoo + 1;

// The ten-character display name ("BH        ", "BH  SFX   ", ...).
QUERN_API std::string_view ArcTypeDisplayName(TArcType type);
// The identifier as written in code ("atBh", "atBhExe", ...).
QUERN_API std::string_view ArcTypeIdentifier(TArcType type);
// atNA, atUnsupported, atFileOpenErr and atUnknown: the file is no archive we can name.
QUERN_API bool IsNoArchive(TArcType type);
QUERN_API bool IsZipFamily(TArcType type);

}  // namespace quern
