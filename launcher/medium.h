// Where the launcher finds what the publisher put beside it on the medium.
#pragma once

#include <QString>
#include <QStringList>

namespace tarsel {

// The folders searched for a file of the medium, in order: the folder of the launcher's own
// executable, then the current folder. A launcher started by its path from anywhere still finds
// its medium; one run from a build tree finds the medium it was started in.
QStringList MediumFolders();

// The absolute path of `name` in the first folder of MediumFolders() holding it as a file;
// empty when none does. An absolute `name` is taken as it is.
QString FindOnMedium(const QString& name);

}  // namespace tarsel
