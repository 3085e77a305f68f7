/*
 * Provides the menu's picture control, which scales its picture from the top-left with proportions
 * kept and swaps in a double-size copy on high-density screens. It also provides a flat close
 * button whose frame appears under the mouse or when pressed, and whose bitmap glyph is replaced
 * by drawn lines on such screens.
 */
#include "picture_widget.h"

#include <qdrawutil.h>

#include <QBitmap>
#include <QPainter>
#include <QStyleOption>

TPictureWidget::TPictureWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TPictureWidget::SetPicture(QImage picture, QImage doubled) {
  picture_ = std::move(picture);
  doubled_ = std::move(doubled);
  update();
}

QRect TPictureWidget::PictureRect() const {
  if (picture_.isNull()) return {};
  const qint64 pw = picture_.width(), ph = picture_.height();
  // Width first, then the height from the aspect: a 578 x 208 picture in a 583 x 210 control gives
  // 583 x 209 (583 * 208 / 578 = 209.8, truncated), which fits.
  qint64 w = width(), h = w * ph / pw;
  // Too tall for the control: the height is capped at the control's and the width follows from the
  // aspect.
  if (h > height()) {
    h = height();
    w = h * pw / ph;
  }
  return QRect(0, 0, static_cast<int>(w), static_cast<int>(h));
}

void TPictureWidget::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The double-size picture is used only when one exists on a high-density screen; either picture
  // is scaled into the same rectangle.
  const bool sharp = devicePixelRatioF() > 1.0 && !doubled_.isNull();
  painter.drawImage(PictureRect(), sharp ? doubled_ : picture_);
}

TRxSpeedButton::TRxSpeedButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setAttribute(Qt::WA_Hover);
}

void TRxSpeedButton::SetGlyph(const QImage& glyph) {
  glyph_ = QPixmap::fromImage(glyph);
  if (!glyph.isNull()) {
    // Every pixel that has the bottom-left pixel's colour becomes transparent.
    const QRgb key = glyph.pixel(0, glyph.height() - 1);
    glyph_.setMask(QBitmap::fromImage(glyph.createMaskFromColor(key, Qt::MaskInColor)));
  }
  update();
}

void TRxSpeedButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Flat: the frame appears only under the mouse, sunken while pressed.
  if (isDown() || underMouse()) qDrawShadePanel(&painter, rect(), palette(), isDown(), 1);
  // While the button is pressed, its glyph moves one pixel down and to the right.
  const int shift = isDown() ? 1 : 0;
  if (devicePixelRatioF() > 1.0) {
    // The glyph's own drawing: a thin cross in a faint ring.
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(14.5 + shift, 14.0 + shift);
    painter.setPen(QPen(QColor(0x2c, 0x45, 0x55, 70), 1.0));
    painter.setBrush(QColor(255, 255, 255, 110));
    painter.drawEllipse(centre, 9.5, 9.5);
    painter.setPen(QPen(QColor(0x2c, 0x45, 0x55), 1.6, Qt::SolidLine, Qt::RoundCap));
    const double r = 3.6;
    painter.drawLine(centre + QPointF(-r, -r), centre + QPointF(r, r));
    painter.drawLine(centre + QPointF(-r, r), centre + QPointF(r, -r));
    painter.setRenderHint(QPainter::Antialiasing, false);
  } else {
    painter.drawPixmap(shift, shift, glyph_);
  }
  if (hasFocus()) {
    // The keyboard's mark: a dotted frame inside the button.
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect().adjusted(2, 2, -2, -2);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}
