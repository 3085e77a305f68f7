/*
 * Supplies the title lettering's font and paints the lettering in 578 x 208 picture coordinates: a
 * serif title, a copper rule below it, then a sans subtitle, all set from kTextLeft.
 */
#include "title_art.h"

#include <QColor>
#include <QPainter>

namespace tarsel {

namespace {
constexpr int kTextLeft = 128;
}

QFont TitleFont(const char* family, int pixels, QFont::Weight weight, double spacing) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixels);
  font.setWeight(weight);
  font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

void PaintTitle(QPainter& p, const QString& title, const QString& subtitle) {
  if (!title.isEmpty()) {
    p.setPen(QColor(0x2c, 0x45, 0x55));
    p.setFont(TitleFont("DejaVu Serif", 46, QFont::Normal, 1.0));
    // The title starts three pixels left of kTextLeft; the rule after it is painted even when both
    // texts are empty.
    p.drawText(QPointF(kTextLeft - 3, 78), title);
  }

  p.fillRect(QRectF(kTextLeft, 90, 30, 2), QColor(0xc4, 0x8f, 0x5a));

  if (!subtitle.isEmpty()) {
    p.setPen(QColor(0x5a, 0x70, 0x7d));
    p.setFont(TitleFont("DejaVu Sans", 13, QFont::Normal, 1.6));
    p.drawText(QPointF(kTextLeft, 111), subtitle);
  }
}

}  // namespace tarsel
