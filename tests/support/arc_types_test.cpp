/*
 * Pins each archive type's display name and identifier, and which types count as no archive or as
 * the zip family.
 */
#include "quern/arc_types.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quern {
namespace {

TEST(ArcTypeNames, DisplayNameAndIdentifier) {
  struct Row {
    TArcType type;
    std::string_view display;
    std::string_view identifier;
  };
  // Display names fill ten columns. atNA's fills eleven, and the tenth column of atMsGZ's is a
  // tab.
  const Row rows[] = {
      {atNA, "Not avail. ", "atNA"},
      {atUnsupported, "Unsupport.", "atUnsupported"},
      {atFileOpenErr, "File Error", "atFileOpenErr"},
      {atUnknown, "Unknown   ", "atUnknown"},
      {atBh, "BH        ", "atBh"},
      {atBhExe, "BH  SFX   ", "atBhExe"},
      {atJarExe, "JJAR SFX  ", "atJarExe"},
      {atMsGZ, "MsGZ     \t", "atMsGZ"},
      {atTarGZip, "TarGzip   ", "atTarGZip"},
      {atZipDS, "Zip Span  ", "atZipDS"},
      {atZipMV, "Zip MVol  ", "atZipMV"},
      {atZoo, "ZOO       ", "atZoo"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.identifier);
    EXPECT_EQ(ArcTypeDisplayName(row.type), row.display);
    EXPECT_EQ(ArcTypeIdentifier(row.type), row.identifier);
  }
}

TEST(ArcTypeNames, EveryTypeHasItsOwnTenColumnName) {
  // Reaches every type by casting 0 to kArcTypeCount-1, so the enum must have no gaps. The j < i
  // loop compares each pair once.
  for (int i = 0; i < kArcTypeCount; ++i) {
    const auto type = static_cast<TArcType>(i);
    SCOPED_TRACE(ArcTypeIdentifier(type));
    EXPECT_EQ(ArcTypeDisplayName(type).size(), type == atNA ? 11u : 10u);
    EXPECT_TRUE(ArcTypeIdentifier(type).starts_with("at"));
    for (int j = 0; j < i; ++j) {
      EXPECT_NE(ArcTypeDisplayName(type), ArcTypeDisplayName(static_cast<TArcType>(j)));
      EXPECT_NE(ArcTypeIdentifier(type), ArcTypeIdentifier(static_cast<TArcType>(j)));
    }
  }
}

TEST(ArcTypeSets, NoArchiveAndZipFamily) {
  for (int i = 0; i < kArcTypeCount; ++i) {
    const auto type = static_cast<TArcType>(i);
    SCOPED_TRACE(ArcTypeIdentifier(type));
    EXPECT_EQ(IsNoArchive(type),
              type == atNA || type == atUnsupported || type == atFileOpenErr || type == atUnknown);
    // Exactly these four types are the zip family; the span and multi-volume zip types are not.
    EXPECT_EQ(IsZipFamily(type),
              type == atJar || type == atJarExe || type == atZip || type == atZipExe);
  }
}

}  // namespace
}  // namespace quern
