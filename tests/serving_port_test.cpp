// The port the server really uses: the stored "port" value, or a --port of
// this run over it, served on loopback by the whole window; and what start-up
// says while the port cannot be had.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "config/folder_state.h"
#include "platform/ui_thread.h"
#include "server/engine/listen_failure.h"
#include "server/engine/server_state.h"
#include "shell/control_ids.h"
#include "shell/main_dialog.h"
#include "tests/test_support.h"

namespace brimfell {
namespace {

constexpr const char* kServing = "Brimfell correctement initialisé";
constexpr const char* kCannotListen = "Impossible de mettre le socket en écoute.Problème Firewall ?";

// A socket that holds a free loopback-reachable port while it lives.
class HeldPort {
public:
  HeldPort() {
    uint16_t port = 0;
    fd_ = testsupport::ListenOnFreePort(1, &port, true);
    port_ = port;
  }
  ~HeldPort() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

// A port nothing listens on (taken from the system, then let go).
int FreePort() { return HeldPort().port(); }

std::string Dword(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "dword:%08x", value);
  return text;
}

void PressQuit(ui::Dialog* dialog) {
  if (auto* button = qobject_cast<QPushButton*>(dialog->Control(kQuitButton))) button->click();
}

class ServingPortTest : public ::testing::Test {
protected:
  void SetUp() override {
    environment_.Set("XDG_CONFIG_HOME", config.path());
    served.Write("hello.txt", "hello");
    serverEnabled = 1;
    quitRequested = 0;
    portFromCommandLine = false;
    listenPort = kDefaultPort;
  }
  void TearDown() override {
    portFromCommandLine = false;
    listenPort = kDefaultPort;
    quitRequested = 0;
  }
  void StorePort(const std::string& portLine) {
    config.Write("brimfell/registry.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimfell]\n\"path\"=\"" +
                                              served.path() + "\"\n" + portLine);
  }

  // Runs the whole window; once the status says it serves, client runs on a
  // thread of its own, then the window quits. False when it never served.
  bool RunUntilServed(const std::function<void(MainDialog&)>& client, int timeoutMs = 10000) {
    MainDialog dialog(MainDialog::TrayHost::Present);
    std::atomic<bool> clientDone{false};
    std::thread clientThread;
    bool served = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!served && testsupport::ControlText(&dialog, kStatusLine) == kServing) {
        served = true;
        clientThread = std::thread([&] {
          client(dialog);
          clientDone = true;
        });
      }
      if (clientDone) {
        poll.stop();
        PressQuit(&dialog);
      }
    });
    poll.start(10);
    QTimer::singleShot(timeoutMs, &dialog, [&] {  // Only when the run hangs; goes with the dialog.
      if (clientThread.joinable()) return;
      PressQuit(&dialog);
    });
    dialog.RunModal();
    if (clientThread.joinable()) clientThread.join();
    return served;
  }

  std::string Get(int port, const std::string& path) {
    int fd = testsupport::ConnectLoopback(static_cast<uint16_t>(port));
    if (fd < 0) return "";
    testsupport::SendAll(fd, "GET " + path + " HTTP/1.1\r\n\r\n");
    std::string response = testsupport::ReceiveAnswer(fd);
    ::close(fd);
    return response;
  }

  testsupport::ScratchFolder config, served;
  testsupport::ScopedEnvironment environment_;
};

// The stored port, or a --port of this run over it: served, shown in the
// Port field and in the listing's footer.
TEST_F(ServingPortTest, TheServerListensOnTheStoredPortOrTheCommandLinesOne) {
  const int stored = FreePort();
  int commandLine = FreePort();
  while (commandLine == stored) commandLine = FreePort();
  const struct {
    const char* name;
    std::string storedLine;
    bool fromCommandLine;
    int expected;
  } cases[] = {
      {"stored", "\"port\"=" + Dword(stored) + "\n", false, stored},
      {"--port over the stored one", "\"port\"=" + Dword(stored) + "\n", true, commandLine},
      {"--port without a stored one", "", true, commandLine},
  };
  for (const auto& c : cases) {
    StorePort(c.storedLine);
    portFromCommandLine = c.fromCommandLine;
    listenPort = c.fromCommandLine ? commandLine : kDefaultPort;
    quitRequested = 0;
    std::string file, listing, portField, tip;
    int otherPort = c.expected == stored ? commandLine : stored;
    std::string other = "none";
    ASSERT_TRUE(RunUntilServed([&](MainDialog& dialog) {
      file = Get(c.expected, "/hello.txt");
      listing = Get(c.expected, "/");
      other = Get(otherPort, "/hello.txt");
      portField = testsupport::ControlText(&dialog, kPortField);
      platform::RunOnUiThread([&] {
        if (auto* tray = dialog.findChild<QSystemTrayIcon*>()) tip = tray->toolTip().toStdString();
      });
    })) << c.name;
    EXPECT_TRUE(file.rfind("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", 0) == 0 && file.ends_with("\r\n\r\nhello"))
        << file << c.name;
    EXPECT_NE(listing.find(" on port " + std::to_string(c.expected) + "</adress>"), std::string::npos) << listing;
    EXPECT_EQ(other, "") << c.name << ": nothing listens on the port not chosen";
    EXPECT_EQ(portField, std::to_string(c.expected)) << c.name;
    EXPECT_EQ(tip, std::string("Brimfell\n") + kServing) << c.name;
    // A port given for one run is not stored.
    std::string store = testsupport::ReadFileBytes(config.path() + "/brimfell/registry.reg");
    EXPECT_EQ(store.find("\"port\"=" + Dword(commandLine)), std::string::npos) << store;
  }
}

// A port another program holds: the status line shows the failure (the tip
// too), standard error says once which port and why, and the server starts
// by itself once the port is free.
TEST_F(ServingPortTest, APortInUseIsToldOnceAndTakenWhenFree) {
  HeldPort holder;
  StorePort("\"port\"=" + Dword(holder.port()) + "\n");
  const int port = holder.port();
  testing::internal::CaptureStderr();
  std::string tipWhileHeld;
  QTimer watch;
  int failuresSeen = 0;
  // Half a second with the port held (five retries), then it is let go.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* window = dynamic_cast<MainDialog*>(w);
      if (!window || testsupport::ControlText(window, kStatusLine) != kCannotListen) continue;
      if (auto* tray = window->findChild<QSystemTrayIcon*>()) tipWhileHeld = tray->toolTip().toStdString();
      if (++failuresSeen == 50) holder.Release();
    }
  });
  watch.start(10);
  std::string response;
  bool served = RunUntilServed([&](MainDialog&) { response = Get(port, "/hello.txt"); });
  watch.stop();
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(served);
  EXPECT_GE(failuresSeen, 50);
  EXPECT_TRUE(response.rfind("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", 0) == 0 && response.ends_with("\r\n\r\nhello"))
      << response;
  EXPECT_EQ(tipWhileHeld, std::string("Brimfell\n") + kCannotListen);
  std::vector<std::string> lines = testsupport::Lines(said);
  std::string inUse = ListenFailureText(platform::SocketError::AddressInUse, port, "");
  int inUseLines = 0, statusLines = 0;
  for (const std::string& line : lines) {
    if (line == inUse) ++inUseLines;
    if (line == kCannotListen) ++statusLines;
  }
  EXPECT_EQ(inUseLines, 1) << said;
  EXPECT_EQ(statusLines, 1) << "a status repeated unchanged is written once: " << said;
  EXPECT_NE(said.find(kServing), std::string::npos) << said;
}

// A stored folder that does not exist: the status line, the tip and standard
// error say so while the server answers 404; the folder is served once it
// appears, and a folder entered in the field is served at once and saved.
TEST_F(ServingPortTest, AMissingFolderIsToldThenServedOnceItAppearsAndEnterAppliesAnother) {
  const std::string later = served.path() + "/later";
  testsupport::ScratchFolder other;
  other.Write("b.txt", "other");
  config.Write("brimfell/registry.reg",
               "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimfell]\n\"path\"=\"" + later + "\"\n");
  const int port = FreePort();
  portFromCommandLine = true;
  listenPort = port;
  const std::string missing = "Dossier introuvable : " + later;
  testing::internal::CaptureStderr();
  std::string tip, whileMissing, onceThere, entered, statusOnceThere;
  bool told = false;
  MainDialog dialog(MainDialog::TrayHost::Present);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (told || testsupport::ControlText(&dialog, kStatusLine) != missing) return;
    told = true;
    poll.stop();
    // The tip follows the status line through a request to this thread,
    // which may still be waiting behind this timer.
    if (auto* tray = dialog.findChild<QSystemTrayIcon*>()) {
      testsupport::RunEventLoopUntil([&] { return tray->toolTip().toStdString() == "Brimfell\n" + missing; }, 5000);
      tip = tray->toolTip().toStdString();
    }
    testsupport::RunBesideEventLoop([&] { whileMissing = Get(port, "/a.txt"); });
    served.Write("later/a.txt", "here");
    testsupport::RunEventLoopUntil([&] { return testsupport::ControlText(&dialog, kStatusLine) == kServing; }, 5000);
    statusOnceThere = testsupport::ControlText(&dialog, kStatusLine);
    testsupport::RunBesideEventLoop([&] { onceThere = Get(port, "/a.txt"); });
    ui::SetControlText(&dialog, kFolderField, other.path().c_str());
    emit qobject_cast<QLineEdit*>(dialog.Control(kFolderField))->returnPressed();
    testsupport::RunBesideEventLoop([&] { entered = Get(port, "/b.txt"); });
    PressQuit(&dialog);
  });
  poll.start(10);
  QTimer::singleShot(10000, [&] { PressQuit(&dialog); });  // Only when the run hangs.
  dialog.RunModal();
  std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(told) << said;
  EXPECT_EQ(tip, "Brimfell\n" + missing);
  EXPECT_NE(said.find(missing + "\n"), std::string::npos) << said;
  EXPECT_TRUE(whileMissing.starts_with("HTTP/1.1 404 OK\r\n")) << whileMissing;
  EXPECT_EQ(statusOnceThere, kServing);
  EXPECT_TRUE(onceThere.starts_with("HTTP/1.1 200 OK\r\n") && onceThere.ends_with("\r\n\r\nhere")) << onceThere;
  EXPECT_TRUE(entered.starts_with("HTTP/1.1 200 OK\r\n") && entered.ends_with("\r\n\r\nother")) << entered;
  std::string store = testsupport::ReadFileBytes(config.path() + "/brimfell/registry.reg");
  EXPECT_NE(store.find("\"path\"=\"" + other.path() + "\""), std::string::npos) << store;
}

TEST(FolderState, EachStateAndItsLine) {
  testsupport::ScratchFolder root;
  std::string file = root.Write("file.txt", "x");
  std::string locked = root.path() + "/locked";
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0);
  const struct {
    std::string folder;
    FolderState state;
    std::string text;
  } cases[] = {
      {root.path(), FolderState::Usable, ""},
      {"", FolderState::Unnamed, "Aucun dossier publié"},
      {root.path() + "/none", FolderState::Missing, "Dossier introuvable : " + root.path() + "/none"},
      {file, FolderState::Missing, "Dossier introuvable : " + file},
      {locked, FolderState::Unreadable, "Dossier illisible : " + locked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // Root reads every folder whatever its mode: the locked one is then usable.
    if (c.state == FolderState::Unreadable && ::geteuid() == 0) continue;
    EXPECT_EQ(CheckFolderState(c.folder.c_str()), c.state);
    EXPECT_EQ(FolderStateText(c.state, c.folder.c_str()), c.text);
  }
  EXPECT_EQ(FolderStateText(FolderState::Unreadable, "/x"), "Dossier illisible : /x");
  ::chmod(locked.c_str(), 0700);
}

// One line for each change of cause or port, none for a repeat.
TEST(ListenFailureReport, TellsEachChangeOfCauseOnce) {
  using platform::SocketError;
  const struct {
    SocketError cause;
    int port;
    bool told;
  } tries[] = {
      {SocketError::AddressInUse, 80, true},  {SocketError::AddressInUse, 80, false},
      {SocketError::AddressInUse, 80, false}, {SocketError::AccessDenied, 80, true},
      {SocketError::AccessDenied, 80, false}, {SocketError::AddressInUse, 80, true},
      {SocketError::AddressInUse, 81, true},  {SocketError::Other, 81, true},
      {SocketError::Other, 81, false},
  };
  ListenFailureReport report;
  for (const auto& t : tries) {
    testing::internal::CaptureStderr();
    report.Note(t.cause, t.port);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testsupport::Lines(said).size(), t.told ? 1u : 0u) << said;
    if (t.told) {
      EXPECT_NE(said.find("Port " + std::to_string(t.port) + " : "), std::string::npos) << said;
    }
  }
}

TEST(ListenFailureReport, ARefusedPortNamesTheCommandThatGivesTheRight) {
  std::string denied = ListenFailureText(platform::SocketError::AccessDenied, 80, "/opt/b/brimfell");
  EXPECT_NE(denied.find("Port 80 : permission refusée"), std::string::npos) << denied;
  EXPECT_NE(denied.find("sudo setcap cap_net_bind_service=+ep /opt/b/brimfell"), std::string::npos) << denied;
  std::string inUse = ListenFailureText(platform::SocketError::AddressInUse, 8080, "/opt/b/brimfell");
  EXPECT_NE(inUse.find("Port 8080 : déjà utilisé"), std::string::npos) << inUse;
  EXPECT_EQ(inUse.find("setcap"), std::string::npos) << inUse;
}

// Without a screen every status reaches standard error, but a text repeated
// unchanged only once.
TEST(ServerWindowStatus, ARepeatedStatusIsNotWrittenAgain) {
  ui::Dialog dialog(kMainDialogId);
  ServerWindow window(&dialog);
  testing::internal::CaptureStderr();
  for (const char* text : {"A", "A", "A", "B", "B", "A"}) window.SetStatusText(text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "A\nB\nA\n");
  EXPECT_EQ(testsupport::ControlText(&dialog, kStatusLine), "A");
}

}  // namespace
}  // namespace brimfell
