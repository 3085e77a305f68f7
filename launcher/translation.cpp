/*
 * Resolves the interface language, an explicit choice before the system locale, and loads its
 * compiled translation from the program's resources.
 */
#include "translation.h"

#include <QLocale>
#include <QTranslator>

namespace tarsel {

QString InterfaceLanguage(const QString& chosen) {
  if (!chosen.isEmpty()) return chosen;
  return QLocale::system().language() == QLocale::Indonesian ? QStringLiteral("id")
                                                             : QStringLiteral("en");
}

bool LoadTranslation(QTranslator& translator, const QString& chosen) {
  const QString language = InterfaceLanguage(chosen);
  if (language == "en") return false;
  // Any code other than "en" names a resource file, e.g. "id" gives ":/i18n/tarsel_id.qm"; a code
  // without such a file makes load return false.
  return translator.load(QStringLiteral(":/i18n/tarsel_%1.qm").arg(language));
}

}  // namespace tarsel
