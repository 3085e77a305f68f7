// The menu window: the background picture, the material buttons and the close button.
// Choosing a material unpacks its archive into a fresh folder of its own inside the user's
// private temporary directory while the progress window follows, and starts the material's
// program from there only when every entry was unpacked and passed its check.
#pragma once

#include <quern/quern.h>

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "publisher_settings.h"

namespace Ui {
class TfrmMain;
}
class QPushButton;
class TfrmProgress;

class TfrmMain : public QWidget {
  Q_OBJECT
 public:
  // Runs FormCreate: starts "intro.exe" and records the temporary directory.
  explicit TfrmMain(tarsel::TPublisherSettings settings = tarsel::DefaultSettings(),
                    QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The progress window the material actions show; created after the menu window. It becomes
  // a tool window of the menu: kept above it, without a taskbar entry of its own.
  void SetProgressWindow(TfrmProgress* window);

  quern::TUnBh UnBh1;    // unpacks the material archives
  quern::TUnLha UnLha1;  // set up like UnBh1; no material uses it

  // The user's private temporary directory in the engine's form, ending in "\"; empty when
  // none could be made.
  const std::string& TempDir() const { return tempDir_; }
  bool Extracting() const { return extracting_; }
  // The material buttons, in tab order.
  const std::vector<QPushButton*>& MaterialButtons() const { return buttons_; }

  // Why an unpacking did not give a material that can be started.
  enum class TFailure {
    None,
    NotFound,
    NoTempDir,
    Damaged,
    Password,
    Unreadable,
    NoSpace,
    NotWritable,
    NoProgram,
    Cancelled
  };
  // The outcome of the latest material action.
  TFailure LastFailure() const { return failure_; }

  // How the window reaches the desktop; tests put recorders here.
  std::function<void(const std::string& file)> ShellOpen;
  std::function<void(QWidget* parent, const QString& text)> ShowInformation;
  std::function<void(QWidget* parent, const QString& text)> ShowWarning;
  // Bytes free for an unprivileged user in the file system holding a native path.
  std::function<qint64(const QString& path)> FreeSpace;
  // Where a private temporary directory is made when $TMPDIR gives none (engine form).
  std::string FallbackTempBase = "\\tmp";

 public slots:
  void FormCreate();
  void btn1Click();
  void btn2Click();
  void btn3Click();
  void btn4Click();
  void btn5Click();
  void btn6Click();
  void LoadMaterial(const QString& archiveName, const QString& programName = "pilihbahasa.exe");
  void RxSpeedButton1Click();
  // Brings the menu to the front: a second start of the launcher asks for it.
  void ShowMenu();

 public:
  void UnBh1Progress(quern::TComponent* Sender, std::uint8_t ByFile, std::uint8_t ByArchive);
  void UnLha1Progress(quern::TComponent* Sender, std::uint8_t ByFile, std::uint8_t ByArchive);

  // The progress window's place: the designed offset from the menu, moved to lie wholly on the
  // menu's screen.
  QPoint ProgressWindowPosition() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetUpMaterials();
  void SetUpPicture();
  void SetUpAccessibility();
  void LoadNumber(int number);
  void SetBusy(bool busy);
  // A fresh, empty folder for the material inside the private temporary directory (native
  // path), the temporary directory made first when needed; empty when none can be made.
  QString FreshMaterialFolder(const QString& folderName);
  // Watches a run's events and keeps the first reason it fails for.
  void WatchRun();
  void Fail(TFailure failure);
  void Tell(TFailure failure, const QString& archiveName, const QString& detail = {});

  std::unique_ptr<Ui::TfrmMain> ui_;
  tarsel::TPublisherSettings settings_;
  std::vector<QPushButton*> buttons_;
  TfrmProgress* frmProgress_ = nullptr;
  std::string tempDir_;
  bool extracting_ = false;     // a material is being unpacked
  bool quitRequested_ = false;  // close was chosen during an extraction
  TFailure failure_ = TFailure::None;
  qint64 spaceNeeded_ = 0;  // bytes the material's entries hold, once known
  qint64 spaceFree_ = 0;    // bytes free where it is unpacked
  int entriesBegun_ = 0;    // entries of the current run begun and checked
  int entriesPassed_ = 0;
  QString materialFolder_;         // the current run's folder (native)
  QPointer<QWidget> returnFocus_;  // the control that had the focus before an unpacking
  QPoint dragOffset_;              // where the picture was grabbed, while it is dragged
  bool dragging_ = false;
};
