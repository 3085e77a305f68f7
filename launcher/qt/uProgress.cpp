#include "uProgress.h"

#include "ui_uProgress.h"

TfrmProgress::TfrmProgress(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), ui_(new Ui::TfrmProgress) {
  ui_->setupUi(this);
  setFixedSize(374, 48);
  QFont font("Tahoma");
  font.setPixelSize(13);
  setFont(font);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  // Its place when the menu is centred on the screen the windows were laid out for; the menu
  // moves it next to itself before showing it.
  move(461, 525);
  FormCreate();
}

void TfrmProgress::SetTexts(const tarsel::TLauncher& core) {
  ui_->Label1->setText(QString::fromStdString(core.Say(tarsel::TText::Loading)));
  setAccessibleName(QString::fromStdString(core.Say(tarsel::TText::ProgressName)));
  setAccessibleDescription(ui_->Label1->text());
  ui_->ProgressBar1->setAccessibleName(
      QString::fromStdString(core.Say(tarsel::TText::ProgressBarName)));
  ui_->ProgressBar1->setAccessibleDescription(
      QString::fromStdString(core.Say(tarsel::TText::ProgressBarDescription)));
}

TfrmProgress::~TfrmProgress() = default;

QProgressBar* TfrmProgress::ProgressBar1() const {
  return ui_->ProgressBar1;
}

void TfrmProgress::SetPosition(int position) {
  ui_->ProgressBar1->setValue(position);
  ui_->ProgressBar1->repaint();
}

void TfrmProgress::FormCreate() {
  SetPosition(0);
}
