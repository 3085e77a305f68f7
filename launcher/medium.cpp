/*
 * Finds files the publisher placed on the medium by searching the executable's folder, then the
 * current folder, and giving the first regular file found as an absolute path.
 */
#include "medium.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tarsel {

QStringList MediumFolders() {
  QStringList folders;
  const QString own = QCoreApplication::applicationDirPath();
  if (!own.isEmpty()) folders << QDir(own).absolutePath();
  const QString current = QDir::currentPath();
  // The current folder is skipped when it is the executable's folder, so it is not searched twice.
  if (!folders.contains(current)) folders << current;
  return folders;
}

QString FindOnMedium(const QString& name) {
  if (name.isEmpty()) return {};
  if (QDir::isAbsolutePath(name)) return QFileInfo(name).isFile() ? name : QString();
  for (const QString& folder : MediumFolders()) {
    const QFileInfo candidate(QDir(folder).filePath(name));
    if (candidate.isFile()) return candidate.absoluteFilePath();
  }
  return {};
}

}  // namespace tarsel
