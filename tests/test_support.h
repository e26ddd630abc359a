// Helpers shared by the tests: scratch folders, a recorder of the
// user-interface services, running the event loop until a condition holds.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mirror/mirror_report.h"
#include "server/engine/records.h"
#include "shell/mirror_fields.h"
#include "shell/server_window.h"
#include "toolkit/controls.h"
#include "toolkit/dialog.h"

namespace testsupport {

// A fresh folder under the build's temporary area, removed with its content.
class ScratchFolder {
public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& content) const;  // Full path.

private:
  std::string path_;
};

// Environment variables changed for one test and put back as they were.
class ScopedEnvironment {
public:
  ~ScopedEnvironment() { Restore(); }
  void Set(const char* name, const std::string& value);
  void Unset(const char* name);
  void Restore();

private:
  void Save(const char* name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;  // First value of each.
};

struct RecordedBox {
  std::string caption, text;
  ui::MessageIcon icon;
};

// Records message boxes (none is shown) and control texts, from any thread.
class RecordingUi : public ui::Recorder {
public:
  RecordingUi() { ui::SetRecorder(this); }
  ~RecordingUi() { ui::SetRecorder(nullptr); }
  bool OnMessageBox(const char* caption, const char* text, ui::MessageIcon icon) override;
  void OnSetText(ui::DialogHandle dialog, int control, const char* text) override;
  std::vector<RecordedBox> Boxes();
  std::vector<std::string> TextsOf(int control);

private:
  std::mutex lock_;
  std::vector<RecordedBox> boxes_;
  std::vector<std::pair<int, std::string>> texts_;
};

// Runs the user-interface thread's event loop until done() or the time-out;
// gives done()'s last value.
bool RunEventLoopUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Runs client on a thread of its own while this (user-interface) thread
// serves the window; false when the client had not ended after timeoutMs.
bool RunBesideEventLoop(const std::function<void()>& client, int timeoutMs = 20000);

// A window that hosts the engine, as the main window does.
class EngineHostDialog : public ui::Dialog {
public:
  EngineHostDialog() : ui::Dialog(201) {}
};

// The second the engine's clock is held at while a LoopbackEngine runs, so
// that heads, Date included, compare whole.
constexpr int64_t kAnswerTime = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT.

// The server engine on a loopback listener of its own (a free port), hosted
// by dialog (the caller's) as the main window hosts it, as start-up would
// bring it up; its clock held at kAnswerTime.
class LoopbackEngine {
public:
  ~LoopbackEngine() { Stop(); }
  // False when a step failed. everyAddress: the dual-stack listener of
  // every address (both families) instead of 127.0.0.1 alone. Two workers
  // by default, so that every test also sees connections spread over more
  // than one.
  bool Start(EngineHostDialog* dialog, bool everyAddress = false, int workerCount = 2);
  void Stop();  // Workers, sockets and listener go.
  // Whether no worker holds a connection record any more (each worker's own
  // count: the lists themselves are its own to walk).
  static bool NoConnectionOpen();
  brimfell::ListenerRecord* listener = nullptr;
  uint16_t port = 0;

private:
  std::optional<brimfell::ServerWindow> host_;
};

// A mirror run's report that writes into no window, so that the texts and
// boxes reach only the ui::Recorder of the test.
inline brimfell::MirrorReport* WindowlessFields() {
  static brimfell::MirrorFields fields(nullptr);
  return &fields;
}

// Records a mirror run's field texts and boxes, from any thread.
class RecordingReport : public brimfell::MirrorReport {
public:
  void SetField(brimfell::MirrorField field, const char* text) override;
  void EnableCloseButton(bool enabled) override;
  void ShowMessage(const char* caption, const char* text, brimfell::MirrorBoxIcon icon) override;
  std::vector<std::string> TextsOf(brimfell::MirrorField field);
  std::vector<RecordedBox> Boxes();
  std::vector<bool> CloseButtonStates();

private:
  std::mutex lock_;
  std::vector<std::pair<brimfell::MirrorField, std::string>> texts_;
  std::vector<RecordedBox> boxes_;
  std::vector<bool> closeButton_;
};

// A control's text, as the toolkit reads it.
std::string ControlText(ui::DialogHandle dialog, int control);

// The real program on a virtual screen (tests/e2e). The first of tools that
// is not installed, or "" when all are.
std::string MissingTool(std::initializer_list<const char*> tools);
// Runs tests/e2e/SCRIPT BINARY OUT in network and mount namespaces of its own, OUT
// being a fresh folder NAME in the build folder, kept for a person to look
// at; its settings and runtime folders are its own too, so that another
// run's instance is not taken for this one's first. Gives OUT, and in
// *status what std::system gave.
std::string RunDesktopScript(const std::string& script, const std::string& name, int* status);

// A socket listening with backlog on a port the kernel picks, on loopback
// (or on every address, to hold the port against a server that binds them
// all); the port in *port. -1 on failure.
int ListenOnFreePort(int backlog, uint16_t* port, bool everyAddress = false);
// Blocking loopback client calls. receiveBuffer 0 keeps the default size.
int ConnectLoopback(uint16_t port, int receiveBuffer = 0);
// To [::1]:port; -1 when refused or when this host has no IPv6 loopback.
int ConnectIpv6Loopback(uint16_t port);
void SendAll(int fd, const std::string& bytes);
// Up to limit bytes or the end of the stream; pauseEveryBytes > 0 sleeps
// between reads so that the server's sends must wait.
std::string ReceiveUpTo(int fd, size_t limit, size_t pauseEveryBytes = 0);

// Reads answers one at a time off a connection that may carry several: the
// head, then the body its Content-Length announces (none for a 304, nor for
// the answer to a HEAD, which the caller says). Bytes past one answer are
// kept for the next.
class AnswerReader {
public:
  explicit AnswerReader(int fd, size_t pauseEveryBytes = 0) : fd_(fd), pauseEveryBytes_(pauseEveryBytes) {}
  // The next answer, or what came of it before the stream ended.
  std::string Next(bool bodyless = false);
  // Everything up to the end of the stream, past what Next took.
  std::string Rest();

private:
  bool Fill();  // One more receive into the buffer; false at the end.
  int fd_;
  size_t pauseEveryBytes_;
  size_t sincePause_ = 0;
  std::string buffer_;
};
// One answer; after one that says "Connection: close", everything up to the
// end of the stream too (nothing, from a server that closes as it says).
std::string ReceiveAnswer(int fd, bool bodyless = false, size_t pauseEveryBytes = 0);

std::string ReadFileBytes(const std::string& path);
std::vector<std::string> FilesMatching(const std::string& folder, const std::string& prefix);
// This process's descriptors open on files inside folder, named or not.
size_t DescriptorsInto(const std::string& folder);
// The lines of text, without their ends.
std::vector<std::string> Lines(const std::string& text);

// Bytes that change with the position and the seed: bodies compared byte for
// byte, where a shifted or mixed-up piece shows.
std::string Pattern(size_t size, int seed = 0);
// Little-endian fields appended, as archives hold them.
void Put16(std::string& out, uint32_t value);
void Put32(std::string& out, uint32_t value);

}  // namespace testsupport
