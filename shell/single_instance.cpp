// The one-instance lock over flock, and the show request over a local socket.
#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdlib>

#include "platform/event.h"

namespace brimfell {

namespace {

constexpr const char* kLockName = "/brimfell.lock";
constexpr const char* kSocketName = "/brimfell.socket";
constexpr const char kShowRequest[] = "show\n";
// The first instance takes the lock a moment before it listens; a start in
// that moment waits for it rather than failing.
constexpr int kConnectTries = 20;
constexpr int kConnectPauseMs = 100;
constexpr int kExchangeTimeoutMs = 2000;

}  // namespace

// A folder in the shared temporary folder is the user's own only if it is
// theirs and nobody else may write to it: else another local user who made
// it first could hold the lock, or answer the show requests.
bool IsPrivateFolder(const std::string& folder) {
  struct stat info;
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

std::string InstanceFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return runtime;
  std::string folder = QDir::tempPath().toStdString() + "/brimfell-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  if (IsPrivateFolder(folder)) return folder;
  // Someone else's name: a fresh folder of this start's own. Starts then no
  // longer find each other, which is better than trusting that folder.
  std::string pattern = folder + "-XXXXXX";
  if (::mkdtemp(pattern.data())) return pattern;
  return folder;
}

SingleInstance::SingleInstance() : folder_(InstanceFolder()) {
  int fd = ::open((folder_ + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  lockFd_ = fd;
  // A socket left by a crashed instance would make the listen fail.
  QString name = QString::fromStdString(folder_ + kSocketName);
  QLocalServer::removeServer(name);
  server_ = new QLocalServer;
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  server_->listen(name);
  QObject::connect(server_, &QLocalServer::newConnection, [this] {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
      QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
        if (!client->readAll().contains("show")) return;
        if (show_) show_();
      });
    }
  });
}

SingleInstance::~SingleInstance() {
  if (server_) {
    server_->close();  // Removes the socket file.
    delete server_;
  }
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::AskFirstToShow() {
  QLocalSocket socket;
  QString name = QString::fromStdString(folder_ + kSocketName);
  for (int i = 0; i < kConnectTries; ++i) {
    socket.connectToServer(name);
    if (socket.waitForConnected(kExchangeTimeoutMs)) break;
    platform::SleepMs(kConnectPauseMs);
  }
  if (socket.state() != QLocalSocket::ConnectedState) return false;
  socket.write(kShowRequest, sizeof kShowRequest - 1);
  bool sent = socket.waitForBytesWritten(kExchangeTimeoutMs);
  socket.disconnectFromServer();
  return sent;
}

void SingleInstance::OnShowRequest(std::function<void()> show) { show_ = std::move(show); }

}  // namespace brimfell
