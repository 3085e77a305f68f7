// Tarsel: the course-material launcher.
#include <QApplication>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "medium.h"
#include "publisher_settings.h"
#include "quern/version.h"
#include "single_instance.h"
#include "translation.h"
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

  // The QApplication is built only after the --version scan has answered without needing a
  // display.
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tarsel");
  QApplication::setApplicationDisplayName("Tarsel");
  QApplication::setApplicationVersion(QUERN_VERSION_STRING);

  // A second start only brings the running menu forward.
  tarsel::TSingleInstance instance(tarsel::TSingleInstance::InstanceName());
  // True means a running instance was asked to show its menu, so this start exits before it loads
  // settings or makes a window.
  if (instance.AskRunningInstance()) return 0;

  // With no tarsel.ini in either folder the path is empty and the built-in defaults come back.
  const tarsel::TPublisherSettings settings =
      tarsel::LoadPublisherSettings(tarsel::FindOnMedium(tarsel::kSettingsFileName));
  QTranslator translator;
  // The translator is installed only when loading succeeds; as a local of main it lives until exec
  // returns.
  if (tarsel::LoadTranslation(translator, settings.Language))
    QApplication::installTranslator(&translator);

  TfrmMain frmMain(settings);
  TfrmProgress frmProgress;
  frmMain.SetProgressWindow(&frmProgress);
  // Every later start's Activated raises this menu.
  QObject::connect(&instance, &tarsel::TSingleInstance::Activated, &frmMain, &TfrmMain::ShowMenu);
  frmMain.show();
  return QApplication::exec();
}
