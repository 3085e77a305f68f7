// The menu window: the background picture, the material buttons and the close button.
// Choosing a material unpacks its archive into a fresh folder of its own inside the user's
// private temporary directory while the progress window follows, and starts the material's
// program from there only when every entry was unpacked and passed its check.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher.h"

namespace Ui {
class TfrmMain;
}
class QPushButton;
class TfrmProgress;

class TfrmMain : public QWidget {
  Q_OBJECT
 public:
  // Runs FormCreate: starts "intro.exe" and records the temporary directory. The medium is the
  // program's folder and the current one.
  explicit TfrmMain(tarsel::TPublisherSettings settings = tarsel::DefaultSettings(),
                    QWidget* parent = nullptr);
  TfrmMain(tarsel::TPublisherSettings settings, tarsel::TMedium medium, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The progress window the material actions show; created after the menu window. It becomes
  // a tool window of the menu: kept above it, without a taskbar entry of its own.
  void SetProgressWindow(TfrmProgress* window);

  tarsel::TLauncher Core;  // the menu's materials and the material action
  quern::TUnBh& UnBh1 = Core.UnBh1;
  quern::TUnLha& UnLha1 = Core.UnLha1;

  const std::string& TempDir() const { return Core.TempDir(); }
  bool Extracting() const { return Core.Extracting(); }
  tarsel::TFailure LastFailure() const { return Core.LastFailure(); }
  // The material buttons, in tab order.
  const std::vector<QPushButton*>& MaterialButtons() const { return buttons_; }

  // How the window shows the core's messages; tests put recorders here.
  std::function<void(QWidget* parent, const QString& text)> ShowInformation;
  std::function<void(QWidget* parent, const QString& text)> ShowWarning;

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
  void SetBusy(bool busy);

  std::unique_ptr<Ui::TfrmMain> ui_;
  std::vector<QPushButton*> buttons_;
  TfrmProgress* frmProgress_ = nullptr;
  QPointer<QWidget> returnFocus_;  // the control that had the focus before an unpacking
  QPoint dragOffset_;              // where the picture was grabbed, while it is dragged
  bool dragging_ = false;
};
