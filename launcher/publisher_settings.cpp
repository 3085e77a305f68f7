/*
 * Builds the menu's settings: DefaultSettings gives three materials, and LoadPublisherSettings
 * lays an INI file's [Menu] and [MaterialN] groups over them, keeping each default wherever a
 * value is missing or rejected.
 */
#include "publisher_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace tarsel {

namespace {

QString DefaultArchive(int number) {
  return QStringLiteral("materi%1.nsz").arg(number);
}

// A file name of the medium or of an archive: a plain name, never a path that leads elsewhere.
bool IsPlainName(const QString& name) {
  return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && name != "." &&
         name != "..";
}

}  // namespace

TPublisherSettings DefaultSettings() {
  TPublisherSettings settings;
  for (int n = 1; n <= 3; ++n)
    settings.Materials.push_back({QString(), DefaultArchive(n), QStringLiteral("pilihbahasa.exe")});
  return settings;
}

TPublisherSettings LoadPublisherSettings(const QString& file) {
  TPublisherSettings settings = DefaultSettings();
  if (file.isEmpty()) return settings;
  settings.File = file;
  QSettings ini(file, QSettings::IniFormat);

  ini.beginGroup("Menu");
  settings.Title = ini.value("Title").toString();
  settings.Subtitle = ini.value("Subtitle").toString();
  const QString picture = ini.value("Picture").toString();
  if (!picture.isEmpty())
    settings.Picture = QFileInfo(QFileInfo(file).dir(), picture).absoluteFilePath();
  const QString language = ini.value("Language").toString().toLower();
  // Compared after lowering case, so "ID" counts; any other value leaves Language empty.
  if (language == "en" || language == "id") settings.Language = language;
  bool counted = false;
  const int count = ini.value("Materials").toInt(&counted);
  ini.endGroup();

  // A count that is not a number or lies outside 1 to kMaxMaterials keeps the three defaults;
  // Materials=5 appends two empty materials for the loop to fill.
  if (counted && count >= 1 && count <= kMaxMaterials) settings.Materials.resize(count);
  for (int n = 1; n <= static_cast<int>(settings.Materials.size()); ++n) {
    TMaterial& material = settings.Materials[n - 1];
    // Only materials added by the resize have an empty archive; with Materials=5, the fourth and
    // fifth get materi4.nsz and materi5.nsz.
    if (material.Archive.isEmpty()) {
      material.Archive = DefaultArchive(n);
      material.Program = QStringLiteral("pilihbahasa.exe");
    }
    ini.beginGroup(QStringLiteral("Material%1").arg(n));
    // The current label is the fallback, so a missing key leaves it empty and the built-in caption
    // is used.
    material.Label = ini.value("Label", material.Label).toString();
    const QString archive = ini.value("Archive").toString();
    if (IsPlainName(archive)) material.Archive = archive;
    const QString program = ini.value("Program").toString();
    if (IsPlainName(program)) material.Program = program;
    ini.endGroup();
  }
  return settings;
}

}  // namespace tarsel
