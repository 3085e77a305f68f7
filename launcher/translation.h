// The interface's language: English as written in the code, Indonesian from the translation
// built into the program.
#pragma once

#include <QString>

class QTranslator;

namespace tarsel {

// The language to show: `chosen` ("en" or "id") when given, otherwise the system's ("id" for an
// Indonesian locale, "en" for any other).
QString InterfaceLanguage(const QString& chosen);

// Loads the built-in translation for InterfaceLanguage(chosen) into `translator`; false for
// English, which needs none.
bool LoadTranslation(QTranslator& translator, const QString& chosen);

}  // namespace tarsel
