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
#include "medium.h"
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
// The material buttons' row and their spacing, as laid out for three; further rows below.
constexpr int kButtonTop = 128;
constexpr int kButtonStep = 136;
constexpr int kRowStep = 34;
constexpr int kMiddleButtonLeft = 264;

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

QString Native(const std::string& enginePath) {
  return QString::fromStdString(quern::host::native_path(enginePath));
}

std::string Engine(const QString& nativePath) {
  return quern::host::engine_path(nativePath.toStdString());
}

// A folder name for a material's files: its archive's name without the extension.
QString FolderNameOf(const QString& archiveName, int fallbackNumber) {
  const QString base = QFileInfo(archiveName).completeBaseName();
  if (base.isEmpty() || base == "." || base == "..")
    return QStringLiteral("materi%1").arg(fallbackNumber);
  return base;
}

// Starts a program in its own folder, as the desktop does for a program opened from a folder:
// files it opens by relative name are those beside it.
void StartInItsFolder(const std::string& file) {
  const QString native = Native(file);
  const QString previous = QDir::currentPath();
  const bool moved = QDir::isAbsolutePath(native) && QDir::setCurrent(QFileInfo(native).path());
  quern::host::open_as_desktop(file);
  if (moved) QDir::setCurrent(previous);
}

}  // namespace

TfrmMain::TfrmMain(tarsel::TPublisherSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      ui_(new Ui::TfrmMain),
      settings_(std::move(settings)) {
  ShellOpen = StartInItsFolder;
  ShowInformation = [](QWidget* owner, const QString& text) {
    QMessageBox::information(owner, QApplication::applicationName(), text);
  };
  ShowWarning = [](QWidget* owner, const QString& text) {
    QMessageBox::warning(owner, QApplication::applicationName(), text);
  };
  FreeSpace = [](const QString& path) { return QStorageInfo(path).bytesAvailable(); };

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

  UnBh1.Name = "UnBh1";
  UnBh1.SetCpuType(quern::cptAuto);
  UnBh1.SetCreateStoredDirs(true);
  UnBh1.SetFileSpec({"*.*"});
  UnBh1.OnProgress = [this](quern::TComponent* sender, std::uint8_t byFile,
                            std::uint8_t byArchive) { UnBh1Progress(sender, byFile, byArchive); };
  WatchRun();
  UnLha1.Name = "UnLha1";
  UnLha1.SetCpuType(quern::cptAuto);
  UnLha1.SetFileSpec({"*.*"});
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
  if (!settings_.Picture.isEmpty()) {
    QFile file(settings_.Picture);
    if (file.open(QIODevice::ReadOnly)) picture = DecodePicture(file.readAll(), settings_.Picture);
  }
  if (picture.isNull() && (!settings_.Title.isEmpty() || !settings_.Subtitle.isEmpty())) {
    // The publisher's own lettering on the plain picture, at both sizes.
    for (auto [image, resource, scale] :
         {std::tuple{&picture, ":/artwork/background-plain.jpg", 1},
          std::tuple{&doubled, ":/artwork/background-plain@2x.jpg", 2}}) {
      *image = LoadArtwork(resource);
      QPainter painter(image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::TextAntialiasing);
      painter.scale(scale, scale);
      tarsel::PaintTitle(painter, settings_.Title, settings_.Subtitle);
    }
  }
  if (picture.isNull()) {
    picture = LoadArtwork(":/artwork/background.jpg");
    doubled = LoadArtwork(":/artwork/background@2x.jpg");
  }
  ui_->Image1->SetPicture(picture, doubled);
  ui_->RxSpeedButton1->SetGlyph(LoadArtwork(":/artwork/close.bmp"));
  if (!settings_.Title.isEmpty()) setWindowTitle(settings_.Title);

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
  const int count = static_cast<int>(settings_.Materials.size());
  // The designed three; a publisher's further ones are made like them.
  static const char* const kFurther[] = {QT_TR_NOOP("MATERI IV"), QT_TR_NOOP("MATERI V"),
                                         QT_TR_NOOP("MATERI VI")};
  buttons_ = {ui_->btn1, ui_->btn2, ui_->btn3};
  for (int n = 4; n <= count; ++n) {
    auto* button = new QPushButton(tr(kFurther[n - 4]), this);
    button->setObjectName(QStringLiteral("btn%1").arg(n));
    button->setCursor(Qt::PointingHandCursor);
    buttons_.push_back(button);
  }
  for (int n = count + 1; n <= 3; ++n)
    buttons_[n - 1]->hide();
  buttons_.resize(count);

  // Three buttons keep their designed places; other counts are centred on the middle one, in
  // rows of three at most.
  const int rows = count <= 3 ? 1 : 2;
  const int perRow = (count + rows - 1) / rows;
  for (int i = 0; i < count; ++i) {
    QPushButton* button = buttons_[i];
    const int row = i / perRow;
    const int inRow = row + 1 < rows ? perRow : count - perRow * row;
    const int column = i % perRow;
    const int left = kMiddleButtonLeft + (2 * column - (inRow - 1)) * kButtonStep / 2;
    if (count != 3) button->setGeometry(left, kButtonTop + row * kRowStep, 113, 25);
    button->setFont(buttonFont);
    // A tab stop with its focus mark; Return and Enter press it as Space does.
    button->setFocusPolicy(Qt::StrongFocus);
    const QString label = settings_.Materials[i].Label;
    if (!label.isEmpty()) button->setText(label);
    // A caption without a marked letter gets Alt and its number.
    if (!button->text().contains('&'))
      button->setShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_1 + i)));
    const int number = i + 1;
    connect(button, &QPushButton::clicked, this, [this, number] { LoadNumber(number); });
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
  setAccessibleDescription(tr("Course material menu: choose a material to unpack and start it"));
  ui_->Image1->setAccessibleName(tr("Title picture"));
  ui_->Image1->setAccessibleDescription(tr("Drag it to move the menu"));
  ui_->RxSpeedButton1->setAccessibleName(tr("Close"));
  ui_->RxSpeedButton1->setAccessibleDescription(tr("Closes the menu (Escape)"));
  ui_->RxSpeedButton1->setToolTip(tr("Close"));
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    QPushButton* button = buttons_[i];
    button->setAccessibleName(QString(button->text()).remove('&'));
    button->setAccessibleDescription(
        tr("Unpacks %1 and starts its program").arg(settings_.Materials[i].Archive));
  }
}

void TfrmMain::SetProgressWindow(TfrmProgress* window) {
  frmProgress_ = window;
  if (window == nullptr) return;
  window->setParent(this, Qt::Tool | Qt::FramelessWindowHint);
}

void TfrmMain::FormCreate() {
  // The introduction program lies beside the launcher; a medium without one starts nothing.
  const QString intro = tarsel::FindOnMedium("intro.exe");
  ShellOpen(intro.isEmpty() ? std::string("intro.exe") : Engine(intro));
  tempDir_ = quern::host::private_temp_directory(
      Engine(qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"))));
}

void TfrmMain::LoadNumber(int number) {
  if (number <= static_cast<int>(settings_.Materials.size())) {
    const tarsel::TMaterial& material = settings_.Materials[number - 1];
    LoadMaterial(material.Archive, material.Program);
  } else {
    LoadMaterial(QStringLiteral("materi%1.nsz").arg(number));
  }
}

void TfrmMain::btn1Click() {
  LoadNumber(1);
}
void TfrmMain::btn2Click() {
  LoadNumber(2);
}
void TfrmMain::btn3Click() {
  LoadNumber(3);
}
void TfrmMain::btn4Click() {
  LoadNumber(4);
}
void TfrmMain::btn5Click() {
  LoadNumber(5);
}
void TfrmMain::btn6Click() {
  LoadNumber(6);
}

QString TfrmMain::FreshMaterialFolder(const QString& folderName) {
  std::vector<std::string> candidates{tempDir_};
  // No usable $TMPDIR: the system temporary folder's private directory, never the medium.
  candidates.push_back(quern::host::private_temp_directory(FallbackTempBase));
  for (const std::string& temp : candidates) {
    if (temp.empty()) continue;
    QDir folder(Native(temp) + folderName);
    // Whatever an earlier run left there goes: the material starts from its own files only.
    if (folder.exists() && !folder.removeRecursively()) continue;
    if (!QDir().mkdir(folder.path())) continue;
    tempDir_ = temp;
    return folder.path();
  }
  return {};
}

void TfrmMain::WatchRun() {
  UnBh1.OnBegin = [this](quern::TComponent*, const std::string&, int, bool& extract) {
    if (entriesBegun_++ == 0) {
      // The scan has summed the sizes: refuse at once when they cannot fit.
      spaceNeeded_ = UnBh1.TotalUnpacked();
      spaceFree_ = FreeSpace(materialFolder_);
      if (spaceFree_ >= 0 && spaceFree_ < spaceNeeded_) Fail(TFailure::NoSpace);
    }
    extract = failure_ == TFailure::None;
  };
  UnBh1.OnEnd = [this](quern::TComponent*, const std::string&, bool passed) {
    if (passed)
      ++entriesPassed_;
    else
      Fail(TFailure::Damaged);
  };
  UnBh1.OnError = [this](quern::TComponent*, const std::string& fileName,
                         const std::string& extended, const std::string&, int code) {
    switch (code) {
      case quern::codes::kUserCanceled:
        return;  // our own cancel, or the close button's
      case quern::codes::kInvalidPassword:
      case quern::codes::kPasswordMissing:
        Fail(TFailure::Password);
        return;
      case quern::codes::kRequiredEvent:
        Fail(extended == "OnGetPassword" ? TFailure::Password : TFailure::Damaged);
        return;
      case quern::codes::kReadError:
        // The archive itself ends inside a header: it was cut short.
        if (fileName == UnBh1.ArchiveFile()) {
          Fail(TFailure::Damaged);
          return;
        }
        [[fallthrough]];
      case quern::codes::kOpenError:
        Fail(UnBh1.OutputFileName().empty() ? TFailure::Unreadable : TFailure::NotWritable);
        return;
      case quern::codes::kDiskFull:
      case quern::codes::kNotEnoughSpace:
        spaceNeeded_ = UnBh1.TotalUnpacked();
        spaceFree_ = FreeSpace(materialFolder_);
        Fail(TFailure::NoSpace);
        return;
      case quern::codes::kWriteError:
      case quern::codes::kCloseError:
      case quern::codes::kErrorCreatingDir:
      case quern::codes::kCannotCreateDir:
      case quern::codes::kErrorCreatingFile:
        spaceNeeded_ = UnBh1.TotalUnpacked();
        spaceFree_ = FreeSpace(materialFolder_);
        Fail(spaceFree_ >= 0 && spaceFree_ < spaceNeeded_ ? TFailure::NoSpace
                                                          : TFailure::NotWritable);
        return;
      default:
        Fail(TFailure::Damaged);
    }
  };
}

void TfrmMain::Fail(TFailure failure) {
  // The first reason stands; a damaged entry after a refused password is the password's doing.
  if (failure_ != TFailure::None && !(failure_ == TFailure::Damaged && failure != failure_)) return;
  failure_ = failure;
  // Nothing more of this material is worth unpacking.
  if (!UnBh1.Cancel()) UnBh1.SetCancel(true);
}

void TfrmMain::LoadMaterial(const QString& archiveName, const QString& programName) {
  // One unpacking at a time: a second request while one runs is ignored.
  if (extracting_) return;
  failure_ = TFailure::None;
  const QString archive = tarsel::FindOnMedium(archiveName);
  if (archive.isEmpty()) {
    failure_ = TFailure::NotFound;
    ShowInformation(this, tr("Image File Not Found. Contact Your Vendor."));
    return;
  }
  const int number = [&] {
    for (std::size_t i = 0; i < settings_.Materials.size(); ++i)
      if (settings_.Materials[i].Archive == archiveName) return static_cast<int>(i) + 1;
    return 1;
  }();
  materialFolder_ = FreshMaterialFolder(FolderNameOf(archiveName, number));
  if (materialFolder_.isEmpty()) {
    Tell(TFailure::NoTempDir, archiveName,
         QDir::toNativeSeparators(qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"))));
    return;
  }

  extracting_ = true;
  entriesBegun_ = entriesPassed_ = 0;
  spaceNeeded_ = spaceFree_ = 0;
  SetBusy(true);
  if (frmProgress_ != nullptr) {
    frmProgress_->move(ProgressWindowPosition());
    frmProgress_->show();
    frmProgress_->SetPosition(0);
  }
  UnBh1.SetArchiveFile(Engine(archive));
  // No type at all: setting the type again tells an archive that cannot be opened apart.
  if (UnBh1.ArcType() == quern::atNA) UnBh1.SetArcType(quern::atNA);
  switch (UnBh1.ArcType()) {
    case quern::atBh:
    case quern::atBhExe:
      UnBh1.SetExtractDir(Engine(materialFolder_) + "\\");
      UnBh1.Extract();
      break;
    case quern::atFileOpenErr:
      failure_ = TFailure::Unreadable;
      break;
    default:
      failure_ = TFailure::Damaged;  // empty, cut short or no material archive at all
  }
  if (frmProgress_ != nullptr) frmProgress_->hide();
  SetBusy(false);
  extracting_ = false;

  if (quitRequested_) failure_ = TFailure::Cancelled;
  // Every entry that failed its check or could not be unpacked has set a failure; an archive
  // without a single checked entry is no material either.
  if (failure_ == TFailure::None && entriesPassed_ == 0) failure_ = TFailure::Damaged;
  const QString program = QDir(materialFolder_).filePath(programName);
  if (failure_ == TFailure::None && !QFileInfo(program).isFile()) failure_ = TFailure::NoProgram;
  if (failure_ != TFailure::None) {
    // Partial files of a failed or cancelled run do not stay behind.
    QDir(materialFolder_).removeRecursively();
    if (quitRequested_) {
      QApplication::quit();
      return;
    }
    Tell(failure_, archiveName, programName);
    return;
  }
  ShellOpen(Engine(program));
}

void TfrmMain::Tell(TFailure failure, const QString& archiveName, const QString& detail) {
  failure_ = failure;
  const QLocale locale;
  QString text;
  switch (failure) {
    case TFailure::Damaged:
      text = tr("%1 is damaged and cannot be used. Contact Your Vendor.").arg(archiveName);
      break;
    case TFailure::Password:
      text = tr("%1 is password-protected and cannot be opened. Contact Your Vendor.")
                 .arg(archiveName);
      break;
    case TFailure::Unreadable:
      text = tr("%1 cannot be read. Check the medium and try again.").arg(archiveName);
      break;
    case TFailure::NoSpace:
      text = tr("There is not enough space to unpack %1: it needs %2, and %3 is free in %4.")
                 .arg(archiveName, locale.formattedDataSize(spaceNeeded_),
                      locale.formattedDataSize(std::max<qint64>(spaceFree_, 0)),
                      QDir::toNativeSeparators(Native(tempDir_)));
      break;
    case TFailure::NotWritable:
      text = tr("%1 could not be unpacked: %2 cannot be written to.")
                 .arg(archiveName, QDir::toNativeSeparators(Native(tempDir_)));
      break;
    case TFailure::NoTempDir:
      text = tr("%1 cannot be unpacked: no private temporary folder can be made in %2.")
                 .arg(archiveName, detail);
      break;
    case TFailure::NoProgram:
      text = tr("%1 does not hold %2. Contact Your Vendor.").arg(archiveName, detail);
      break;
    default:
      return;
  }
  ShowWarning(this, text);
}

void TfrmMain::SetBusy(bool busy) {
  // The materials show that they wait; the close button stays live to cancel.
  if (busy) returnFocus_ = focusWidget();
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
  if (extracting_) {
    // The run winds down at its next block; the program ends when it returns.
    quitRequested_ = true;
    UnBh1.SetCancel(true);
    return;
  }
  QApplication::quit();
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
  if (extracting_) {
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
