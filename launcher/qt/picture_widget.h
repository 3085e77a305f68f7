// The menu window's picture control and its flat close button.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QToolButton>
#include <QWidget>

// Shows a picture stretched with its proportions kept, from the top-left corner, not centred:
// a picture wider than the control takes the control's width and the height that keeps its
// aspect, truncated to whole pixels; what it leaves uncovered shows the parent's background.
class TPictureWidget : public QWidget {
  Q_OBJECT
 public:
  explicit TPictureWidget(QWidget* parent = nullptr);

  // `doubled`, when given, is the same picture at twice the size: drawn on screens of more than
  // one device pixel per pixel.
  void SetPicture(QImage picture, QImage doubled = {});
  const QImage& Picture() const { return picture_; }
  // Where the picture is drawn inside the control.
  QRect PictureRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
  QImage doubled_;
};

// A flat speed button: no frame until the mouse or the keyboard focus is on it, and its glyph
// from its top-left corner with the glyph's bottom-left colour transparent. On screens of more
// than one device pixel per pixel the glyph is drawn as lines instead, to stay sharp.
class TRxSpeedButton : public QToolButton {
  Q_OBJECT
 public:
  explicit TRxSpeedButton(QWidget* parent = nullptr);

  void SetGlyph(const QImage& glyph);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap glyph_;
};
