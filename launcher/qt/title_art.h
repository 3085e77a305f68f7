// The title lettering of the menu picture: the program's name over a short copper rule and a
// line below it, set flush with the first button's left edge. Shared by the artwork maker, which
// paints it into the built-in picture, and the launcher, which paints a publisher's own title on
// the plain picture.
#pragma once

#include <QFont>
#include <QString>

class QPainter;

namespace tarsel {

// The lettering's font: antialiased, unhinted, with the given letter spacing in pixels.
QFont TitleFont(const char* family, int pixels, QFont::Weight weight, double spacing);

// Paints the title and subtitle in picture coordinates (578 x 208); scale the painter for a
// larger picture. An empty text is left out.
void PaintTitle(QPainter& p, const QString& title, const QString& subtitle);

}  // namespace tarsel
