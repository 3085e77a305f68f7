// Tarsel: the course-material launcher.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "launcher.h"
#include "quern/version.h"
#include "single_instance.h"
#include "uMainForm.h"
#include "uProgress.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so that it works without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tarsel %s\n", QUERN_VERSION_STRING);
      return 0;
    }
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("Tarsel");
  QApplication::setApplicationDisplayName("Tarsel");
  QApplication::setApplicationVersion(QUERN_VERSION_STRING);

  const tarsel::TMedium medium(tarsel::PathOf(QCoreApplication::applicationDirPath().toStdString()),
                               std::filesystem::current_path());
  // A second start of the same medium only brings the running menu forward.
  tarsel::TSingleInstance instance(tarsel::TSingleInstance::InstanceName(
      medium.Folders().empty() ? std::filesystem::path() : medium.Folders().front()));
  if (instance.AskRunningInstance()) return 0;

  TfrmMain frmMain(tarsel::LoadPublisherSettings(medium.Find(tarsel::kSettingsFileName)), medium);
  TfrmProgress frmProgress;
  frmMain.SetProgressWindow(&frmProgress);
  QObject::connect(&instance, &tarsel::TSingleInstance::Activated, &frmMain, &TfrmMain::ShowMenu);
  frmMain.show();
  return QApplication::exec();
}
