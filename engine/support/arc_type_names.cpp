/*
 * Maps each archive type to a fixed-width listing name and to an identifier, using a table indexed
 * by the type's value, and sorts types into non-archive and Zip-family groups. A value at or
 * beyond kArcTypeCount yields an empty string view rather than a read past the table.
 */
#include <array>

#include "quern/arc_types.h"

namespace quern {

namespace {

// Both views point at string literals, so the views handed out stay valid for the whole program.
struct ArcTypeNames {
  std::string_view display;
  std::string_view identifier;
};

// The display names fill ten columns of the listing. "Not avail. " is one wider and the MsGZ
// name ends in a tab; the listing layout relies on both, so they stay as they are.
constexpr std::array<ArcTypeNames, kArcTypeCount> kArcTypeNames = {{
    {"Not avail. ", "atNA"},     {"Unsupport.", "atUnsupported"}, {"File Error", "atFileOpenErr"},
    {"Unknown   ", "atUnknown"}, {"ACE       ", "atAce"},         {"ACE SFX   ", "atAceExe"},
    {"ARC       ", "atArc"},     {"ARC SFX   ", "atArcExe"},      {"ARJ       ", "atArj"},
    {"ARJ SFX   ", "atArjExe"},  {"BH        ", "atBh"},          {"BH  SFX   ", "atBhExe"},
    {"CAB       ", "atCab"},     {"CAB SFX   ", "atCabExe"},      {"GZip      ", "atGZip"},
    {"HA        ", "atHA"},      {"Java JAR  ", "atJar"},         {"JJAR SFX  ", "atJarExe"},
    {"LHA       ", "atLha"},     {"LHA SFX   ", "atLhaExe"},      {"LZH       ", "atLzh"},
    {"LZH SFX   ", "atLzhExe"},  {"MsGZ     \t", "atMsGZ"},       {"PAK       ", "atPak"},
    {"PAK SFX   ", "atPakExe"},  {"RAR       ", "atRar"},         {"RAR SFX   ", "atRarExe"},
    {"TAR       ", "atTar"},     {"TarGzip   ", "atTarGZip"},     {"UUE       ", "atUUE"},
    {"ZIP       ", "atZip"},     {"ZIP SFX   ", "atZipExe"},      {"Zip Span  ", "atZipDS"},
    {"Zip MVol  ", "atZipMV"},   {"ZOO       ", "atZoo"},
}};

const ArcTypeNames* NamesOf(TArcType type) {
  return type < kArcTypeCount ? &kArcTypeNames[type] : nullptr;
}

}  // namespace

std::string_view ArcTypeDisplayName(TArcType type) {
  const ArcTypeNames* names = NamesOf(type);
  return names ? names->display : std::string_view();
}

std::string_view ArcTypeIdentifier(TArcType type) {
  const ArcTypeNames* names = NamesOf(type);
  return names ? names->identifier : std::string_view();
}

// True only for these four values, the first four rows of the table.
bool IsNoArchive(TArcType type) {
  return type == atNA || type == atUnsupported || type == atFileOpenErr || type == atUnknown;
}

// Covers JAR and ZIP with their SFX forms, but not the Zip span or multi-volume kinds.
bool IsZipFamily(TArcType type) {
  return type == atJar || type == atJarExe || type == atZip || type == atZipExe;
}

}  // namespace quern
