#include "uMainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QStorageInfo>
#include <QWindow>

#include "jpeg_image.h"
#include "title_art.h"
#include "uProgress.h"
#include "ui_uMainForm.h"

// The artwork lives in a static library, whose resources must be registered by hand.
static void RegisterArtwork() {
  Q_INIT_RESOURCE(artwork);
}

namespace {

// Where the progress window sits relative to the menu's top-left corner: on the screen the
// windows were laid out for, the menu centred and the progress strip at 461, 525.
constexpr QPoint kProgressOffset(113, 118);

QImage DecodePicture(const QByteArray& bytes, const QString& name) {
  const QString lower = name.toLower();
  if (lower.endsWith(".jpg") || lower.endsWith(".jpeg")) return tarsel::DecodeJpeg(bytes);
  return QImage::fromData(bytes, lower.endsWith(".bmp") ? "BMP" : nullptr);
}

QImage LoadArtwork(const QString& resource) {
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return DecodePicture(file.readAll(), resource);
}

QString Say(const tarsel::TLauncher& core, tarsel::TText text) {
  return QString::fromStdString(core.Say(text));
}

QString FromPath(const std::filesystem::path& path) {
  return QString::fromStdString(tarsel::Utf8Of(path));
}

// A message box owned by the menu and centred on it. The box is placed by hand before it shows:
// a window manager honours a position the program set, where it may ignore one Qt derives.
void ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, QApplication::applicationName(), text, QMessageBox::Ok, owner);
  if (owner != nullptr && owner->isVisible()) {
    box.ensurePolished();
    box.adjustSize();
    const QRect frame = owner->frameGeometry();
    QPoint at = frame.center() - box.rect().center();
    if (const QScreen* s = owner->screen()) {
      const QRect area = s->availableGeometry();
      at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - box.width())));
      at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - box.height())));
    }
    box.move(at);
  }
  box.exec();
}

}  // namespace

TfrmMain::TfrmMain(tarsel::TPublisherSettings settings, QWidget* parent)
    : TfrmMain(std::move(settings),
               tarsel::TMedium(tarsel::PathOf(QCoreApplication::applicationDirPath().toStdString()),
                               std::filesystem::current_path()),
               parent) {}

TfrmMain::TfrmMain(tarsel::TPublisherSettings settings, tarsel::TMedium medium, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      Core(std::move(settings), std::move(medium), QLocale::system().name().toStdString()),
      ui_(new Ui::TfrmMain) {
  ShowInformation = [](QWidget* owner, const QString& text) {
    ShowBox(owner, QMessageBox::Information, text);
  };
  ShowWarning = [](QWidget* owner, const QString& text) {
    ShowBox(owner, QMessageBox::Warning, text);
  };
  Core.ShowMessage = [this](tarsel::TMessageKind kind, const std::string& text) {
    (kind == tarsel::TMessageKind::Information ? ShowInformation : ShowWarning)(
        this, QString::fromStdString(text));
  };
  // $TMPDIR first, as the system's programs do.
  Core.SystemTempFolder = [] {
    return quern::host::engine_path(
        qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp")).toStdString());
  };
  Core.OnBusy = [this](bool busy) { SetBusy(busy); };
  Core.Quit = [] { QApplication::quit(); };

  RegisterArtwork();
  ui_->setupUi(this);
  setFixedSize(583, 210);
  QFont windowFont("Verdana");
  windowFont.setPixelSize(13);
  setFont(windowFont);
  // The window shows the button face wherever the picture does not reach.
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);

  SetUpPicture();
  SetUpMaterials();
  SetUpAccessibility();
  connect(ui_->RxSpeedButton1, &QToolButton::clicked, this, &TfrmMain::RxSpeedButton1Click);
  // The borderless menu moves when its picture is dragged.
  ui_->Image1->installEventFilter(this);

  // The progress events go to the window's own handlers, in place of the core's position hook.
  UnBh1.OnProgress = [this](quern::TComponent* sender, std::uint8_t byFile,
                            std::uint8_t byArchive) { UnBh1Progress(sender, byFile, byArchive); };
  UnLha1.OnProgress = [this](quern::TComponent* sender, std::uint8_t byFile,
                             std::uint8_t byArchive) { UnLha1Progress(sender, byFile, byArchive); };
  // The windows repaint and take input while an archive is unpacked.
  for (quern::TUnpacker* unpacker :
       {static_cast<quern::TUnpacker*>(&UnBh1), static_cast<quern::TUnpacker*>(&UnLha1)})
    unpacker->SetProcessMessages([] { QCoreApplication::processEvents(); });

  FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::SetUpPicture() {
  QImage picture, doubled;
  const tarsel::TPublisherSettings& settings = Core.Settings();
  const QString title = QString::fromStdString(settings.Title);
  const QString subtitle = QString::fromStdString(settings.Subtitle);
  if (!settings.Picture.empty()) {
    const QString path = FromPath(settings.Picture);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) picture = DecodePicture(file.readAll(), path);
  }
  if (picture.isNull() && (!title.isEmpty() || !subtitle.isEmpty())) {
    // The publisher's own lettering on the plain picture, at both sizes.
    for (auto [image, resource, scale] :
         {std::tuple{&picture, ":/artwork/background-plain.jpg", 1},
          std::tuple{&doubled, ":/artwork/background-plain@2x.jpg", 2}}) {
      *image = LoadArtwork(resource);
      QPainter painter(image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::TextAntialiasing);
      painter.scale(scale, scale);
      tarsel::PaintTitle(painter, title, subtitle);
    }
  }
  if (picture.isNull()) {
    picture = LoadArtwork(":/artwork/background.jpg");
    doubled = LoadArtwork(":/artwork/background@2x.jpg");
  }
  ui_->Image1->SetPicture(picture, doubled);
  ui_->RxSpeedButton1->SetGlyph(LoadArtwork(":/artwork/close.bmp"));
  setWindowTitle(title.isEmpty() ? Say(Core, tarsel::TText::AppName) : title);

  // The window's icon: the picture's left, the sun over the sea, as a square.
  const QImage& source = doubled.isNull() ? picture : doubled;
  if (!source.isNull()) {
    const int side = source.height();
    setWindowIcon(QIcon(QPixmap::fromImage(source.copy(0, 0, side, side))));
  }
}

void TfrmMain::SetUpMaterials() {
  QFont buttonFont("Verdana");
  buttonFont.setPixelSize(13);
  buttonFont.setBold(true);
  const int count = Core.MaterialCount();
  // The designed three; a publisher's further ones are made like them.
  buttons_ = {ui_->btn1, ui_->btn2, ui_->btn3};
  for (int n = 4; n <= count; ++n) {
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("btn%1").arg(n));
    button->setCursor(Qt::PointingHandCursor);
    buttons_.push_back(button);
  }
  for (int n = count + 1; n <= 3; ++n)
    buttons_[n - 1]->hide();
  buttons_.resize(count);

  for (int i = 0; i < count; ++i) {
    QPushButton* button = buttons_[i];
    const tarsel::TDesignRect at = tarsel::MaterialButtonRect(i, count);
    button->setGeometry(at.left, at.top, at.width, at.height);
    button->setFont(buttonFont);
    // A tab stop with its focus mark; Return and Enter press it as Space does.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setText(QString::fromStdString(Core.Caption(i + 1)));
    // A caption without a marked letter gets Alt and its number.
    if (!button->text().contains('&'))
      button->setShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_1 + i)));
    const int number = i + 1;
    connect(button, &QPushButton::clicked, this, [this, number] { Core.LoadNumber(number); });
  }
  QWidget* previous = nullptr;
  for (QPushButton* button : buttons_) {
    if (previous != nullptr) setTabOrder(previous, button);
    previous = button;
  }
  ui_->RxSpeedButton1->setFocusPolicy(Qt::TabFocus);
  if (previous != nullptr) setTabOrder(previous, ui_->RxSpeedButton1);
  if (!buttons_.empty()) buttons_.front()->setFocus();
}

void TfrmMain::SetUpAccessibility() {
  setAccessibleName(windowTitle());
  setAccessibleDescription(Say(Core, tarsel::TText::MenuDescription));
  ui_->Image1->setAccessibleName(Say(Core, tarsel::TText::PictureName));
  ui_->Image1->setAccessibleDescription(Say(Core, tarsel::TText::PictureDescription));
  ui_->RxSpeedButton1->setAccessibleName(Say(Core, tarsel::TText::Close));
  ui_->RxSpeedButton1->setAccessibleDescription(Say(Core, tarsel::TText::CloseDescription));
  ui_->RxSpeedButton1->setToolTip(Say(Core, tarsel::TText::Close));
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    QPushButton* button = buttons_[i];
    button->setAccessibleName(QString(button->text()).remove('&'));
    button->setAccessibleDescription(QString::fromStdString(tarsel::Format(
        Core.Say(tarsel::TText::MaterialDescription), {Core.Settings().Materials[i].Archive})));
  }
}

void TfrmMain::SetProgressWindow(TfrmProgress* window) {
  frmProgress_ = window;
  if (window == nullptr) return;
  window->setParent(this, Qt::Tool | Qt::FramelessWindowHint);
  window->SetTexts(Core);
}

void TfrmMain::FormCreate() {
  Core.FormCreate();
}

void TfrmMain::btn1Click() {
  Core.LoadNumber(1);
}
void TfrmMain::btn2Click() {
  Core.LoadNumber(2);
}
void TfrmMain::btn3Click() {
  Core.LoadNumber(3);
}
void TfrmMain::btn4Click() {
  Core.LoadNumber(4);
}
void TfrmMain::btn5Click() {
  Core.LoadNumber(5);
}
void TfrmMain::btn6Click() {
  Core.LoadNumber(6);
}

void TfrmMain::LoadMaterial(const QString& archiveName, const QString& programName) {
  Core.LoadMaterial(archiveName.toStdString(), programName.toStdString());
}

void TfrmMain::SetBusy(bool busy) {
  // The materials show that they wait; the close button stays live to cancel.
  if (busy) returnFocus_ = focusWidget();
  if (frmProgress_ != nullptr && busy) {
    frmProgress_->move(ProgressWindowPosition());
    frmProgress_->show();
    frmProgress_->SetPosition(0);
  }
  if (frmProgress_ != nullptr && !busy) frmProgress_->hide();
  for (QPushButton* button : buttons_)
    button->setEnabled(!busy);
  if (busy) {
    setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
    if (returnFocus_ != nullptr) returnFocus_->setFocus();
  }
}

QPoint TfrmMain::ProgressWindowPosition() const {
  const QSize size = frmProgress_ != nullptr ? frmProgress_->frameGeometry().size() : QSize();
  QPoint at = geometry().topLeft() + kProgressOffset;
  if (const QScreen* s = screen()) {
    const QRect area = s->availableGeometry();
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height())));
  }
  return at;
}

void TfrmMain::UnBh1Progress(quern::TComponent*, std::uint8_t, std::uint8_t ByArchive) {
  if (frmProgress_ != nullptr) frmProgress_->SetPosition(ByArchive);
}

void TfrmMain::UnLha1Progress(quern::TComponent*, std::uint8_t, std::uint8_t ByArchive) {
  if (frmProgress_ != nullptr) frmProgress_->SetPosition(ByArchive);
}

void TfrmMain::RxSpeedButton1Click() {
  Core.Close();
}

void TfrmMain::ShowMenu() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (const QScreen* s = screen()) {
    // Centred; on a screen too small for it, its top-left corner stays in sight.
    const QRect area = s->availableGeometry();
    QPoint at = s->geometry().center() - rect().center();
    at.setX(std::max(at.x(), area.left()));
    at.setY(std::max(at.y(), area.top()));
    move(at);
  }
  activateWindow();
  if (!buttons_.empty() && focusWidget() == nullptr) buttons_.front()->setFocus();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (Core.Extracting()) {
    event->ignore();
    RxSpeedButton1Click();
    return;
  }
  QWidget::closeEvent(event);
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      RxSpeedButton1Click();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Buttons outside a dialog leave Return to their window: it presses the focused one.
      if (auto* button = qobject_cast<QAbstractButton*>(focusWidget());
          button != nullptr && button->isEnabled()) {
        button->animateClick();
        return;
      }
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched != ui_->Image1) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      // A window manager moves the window itself; without one, the menu follows the mouse.
      if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return true;
      dragging_ = true;
      dragOffset_ = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
      return true;
    }
    case QEvent::MouseMove:
      if (dragging_) {
        move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - dragOffset_);
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      dragging_ = false;
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}
