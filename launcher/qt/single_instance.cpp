#include "single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <string>

#include "launcher.h"

namespace tarsel {

namespace {

constexpr int kConnectMs = 1000;
constexpr char kShowRequest[] = "show\n";

bool AskToShow(const QString& name) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(kConnectMs)) return false;
  socket.write(kShowRequest);
  socket.waitForBytesWritten(kConnectMs);
  socket.disconnectFromServer();
  return true;
}

}  // namespace

TSingleInstance::TSingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      // Any start that reaches us counts; the request's text only proves it is one of ours.
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->readAll().startsWith("show")) emit Activated();
      });
    }
  });
}

QString TSingleInstance::InstanceName(const std::filesystem::path& medium) {
  const QString name =
      QString::fromStdString(tarsel::InstanceName(medium, std::to_string(getuid())));
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return QDir(runtime).filePath(name);
  return name;
}

bool TSingleInstance::AskRunningInstance() {
  if (AskToShow(name_)) return true;
  if (Listen()) return false;
  // Two starts at once: the other one won the name between our two steps.
  if (AskToShow(name_)) return true;
  // Nobody answers: a socket left by an instance that did not end cleanly.
  QLocalServer::removeServer(name_);
  Listen();
  return false;
}

bool TSingleInstance::Listen() {
  return server_.listen(name_);
}

}  // namespace tarsel
