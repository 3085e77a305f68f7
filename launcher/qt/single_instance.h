// One menu per user and medium: the first start listens on a local socket named for both; a
// later start of the same medium finds it there, asks it to show its menu and ends without doing
// anything else.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <filesystem>

namespace tarsel {

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  // `name` is the socket's name; InstanceName() gives the user's for a medium.
  explicit TSingleInstance(QString name, QObject* parent = nullptr);

  // The name for the user and the medium's folder: a socket in $XDG_RUNTIME_DIR when there is
  // one, else in the system's temporary folder.
  static QString InstanceName(const std::filesystem::path& medium);

  // True when another instance runs and was asked to show itself: this one should end. False
  // when this is the first: it now listens and emits Activated for every later start. When the
  // socket cannot be made at all, false as well: a launcher without the guard beats none.
  bool AskRunningInstance();

 signals:
  void Activated();

 private:
  bool Listen();
  QString name_;
  QLocalServer server_;
};

}  // namespace tarsel
