// Tarsel: the course-material launcher.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "quern/version.h"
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

  TfrmMain frmMain;
  TfrmProgress frmProgress;
  frmMain.SetProgressWindow(&frmProgress);
  frmMain.show();
  return QApplication::exec();
}
