// Shared test helpers.
#include "tests/test_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "server/engine/network.h"
#include "server/engine/server_state.h"
#include "server/engine/server_worker.h"

namespace testsupport {

// Gives the tests their surroundings: temporary folders, saved environment variables, recorders of
// boxes and texts, a server engine inside the test process, and loopback clients that read its
// answers. LoopbackEngine::Start places the host, the listener and the held clock in brimfell
// globals, which Stop clears again, so one engine can run at a time. A client that blocks belongs
// in RunBesideEventLoop, which gives it a thread while the caller goes on processing Qt events.
// The recorders lock while recording and reading and hand back copies, so a test may look while
// other threads still record.
ScratchFolder::ScratchFolder() {
  std::string base = std::filesystem::temp_directory_path().string() + "/brimfell-test-XXXXXX";
  // mkdtemp overwrites the X's in place and returns the same pointer, so it needs a writable copy
  // that ends in NUL; path_ takes its own copy before name is destroyed.
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  path_ = mkdtemp(name.data());
}

ScratchFolder::~ScratchFolder() {
  // With an error_code, file system errors are not thrown; an exception leaving a destructor would
  // end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::Write(const std::string& name, const std::string& content) const {
  std::string full = path_ + "/" + name;
  // Lets name hold subfolders, as in "in/file".
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  // The unnamed stream is closed at the end of this statement, so the content is flushed before
  // the path is given out.
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

void ScopedEnvironment::Save(const char* name) {
  for (auto& [saved, value] : saved_) {
    // The first value saved is the one from before the test; a second Set of the same name must
    // not replace it with the first Set's value.
    if (saved == name) return;
  }
  const char* value = std::getenv(name);
  // Copied at once, because setenv may invalidate what getenv returned. nullopt marks a variable
  // that was not set, which Restore must unset rather than set to "".
  saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnvironment::Set(const char* name, const std::string& value) {
  Save(name);
  setenv(name, value.c_str(), 1);
}

void ScopedEnvironment::Unset(const char* name) {
  Save(name);
  unsetenv(name);
}

void ScopedEnvironment::Restore() {
  for (auto& [name, value] : saved_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  // Emptied so that the destructor's call after an explicit Restore does nothing, and a later Set
  // saves afresh.
  saved_.clear();
}

bool RecordingUi::OnMessageBox(const char* caption, const char* text, ui::MessageIcon icon) {
  std::lock_guard<std::mutex> guard(lock_);
  boxes_.push_back({caption, text, icon});
  return true;
}

void RecordingUi::OnSetText(ui::DialogHandle, int control, const char* text) {
  std::lock_guard<std::mutex> guard(lock_);
  texts_.emplace_back(control, text);
}

std::vector<RecordedBox> RecordingUi::Boxes() {
  std::lock_guard<std::mutex> guard(lock_);
  return boxes_;
}

std::vector<std::string> RecordingUi::TextsOf(int control) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> out;
  for (auto& [c, t] : texts_) {
    if (c == control) out.push_back(t);
  }
  return out;
}

bool RunEventLoopUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    // Asks once more, since the condition may have come true after the loop's test. Time is looked
    // at between rounds, so a slow event handler can stretch the time-out.
    if (timer.elapsed() > timeoutMs) return done();
    // Returns as soon as no event is pending, so done() is polled even when no event announces the
    // change.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

bool LoopbackEngine::Start(EngineHostDialog* dialog, bool everyAddress, int workerCount) {
  host_.emplace(dialog);
  brimfell::serverHost = &*host_;
  // Set before the workers start, so that they find the held time from their first answer on.
  brimfell::heldClockSeconds = kAnswerTime;
  if (!brimfell::InitSockets()) return false;
  listener = everyAddress ? brimfell::CreateListenerRecord(nullptr, platform::AnyIpv6Address(), 0)
                          : brimfell::CreateListenerRecord(nullptr, htonl(INADDR_LOOPBACK), 0);
  listener->everyAddress = everyAddress;
  brimfell::listeners = listener;
  if (!brimfell::StartWorkers(workerCount)) return false;
  host_->MonitorSetupColumns();
  if (!brimfell::OpenListener(listener)) return false;
  // The record was created with port 0, so the kernel picks the number when the listener is bound;
  // it can be read only after OpenListener.
  port = platform::LocalPort(listener->socket);
  return true;
}

bool LoopbackEngine::NoConnectionOpen() {
  // Relaxed loads suffice because nothing but the numbers is concluded from them. An empty worker
  // list gives true.
  return std::all_of(brimfell::workers.begin(), brimfell::workers.end(),
                     [](const auto& w) { return w->openConnections.load(std::memory_order_relaxed) == 0; });
}

void LoopbackEngine::Stop() {
  // Makes a second call harmless, such as the destructor's after an explicit Stop.
  if (!listener) return;
  // The workers stop before the sockets close and the listener is deleted, and serverHost is
  // cleared before host_ is destroyed, so neither global is left pointing at a dead object.
  brimfell::StopWorkers();
  brimfell::CloseAllSockets(listener);
  if (brimfell::listeners == listener) brimfell::listeners = nullptr;
  delete listener;
  listener = nullptr;
  brimfell::serverHost = nullptr;
  brimfell::heldClockSeconds = 0;
  host_.reset();
}

void RecordingReport::SetField(brimfell::MirrorField field, const char* text) {
  std::lock_guard<std::mutex> guard(lock_);
  texts_.emplace_back(field, text);
}

void RecordingReport::EnableCloseButton(bool enabled) {
  std::lock_guard<std::mutex> guard(lock_);
  closeButton_.push_back(enabled);
}

void RecordingReport::ShowMessage(const char* caption, const char* text, brimfell::MirrorBoxIcon icon) {
  std::lock_guard<std::mutex> guard(lock_);
  boxes_.push_back(
      {caption, text, icon == brimfell::MirrorBoxIcon::Error ? ui::MessageIcon::Error : ui::MessageIcon::Information});
}

std::vector<std::string> RecordingReport::TextsOf(brimfell::MirrorField field) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> out;
  for (auto& [f, t] : texts_) {
    if (f == field) out.push_back(t);
  }
  return out;
}

std::vector<RecordedBox> RecordingReport::Boxes() {
  std::lock_guard<std::mutex> guard(lock_);
  return boxes_;
}

std::vector<bool> RecordingReport::CloseButtonStates() {
  std::lock_guard<std::mutex> guard(lock_);
  return closeButton_;
}

std::string ControlText(ui::DialogHandle dialog, int control) {
  char text[ui::kMaxText];
  ui::GetControlText(dialog, control, text, sizeof text);
  return text;
}

std::string MissingTool(std::initializer_list<const char*> tools) {
  for (const char* tool : tools) {
    // The shell's "command -v" exits with non-zero for an unknown name. The name is pasted in
    // unquoted, so it must be a plain word.
    if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0) return tool;
  }
  return "";
}

// The status is the raw one of std::system: on Linux a script that exits with 1 gives 256, not 1.
std::string RunDesktopScript(const std::string& script, const std::string& name, int* status) {
  std::string out = std::filesystem::path(BRIMFELL_BINARY).parent_path().string() + "/" + name;
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  // Both folders must outlive the std::system call; they are removed when this function returns.
  ScratchFolder config, runtime;
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  std::string command = "XDG_RUNTIME_DIR=" + runtime.path() + " XDG_CONFIG_HOME=" + config.path() +
                        " unshare -rnm sh " + BRIMFELL_SOURCE_DIR + "/tests/e2e/" + script + " " + BRIMFELL_BINARY +
                        " " + out;
  *status = std::system(command.c_str());
  return out;
}

int ListenOnFreePort(int backlog, uint16_t* port, bool everyAddress) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed, so sin_port is 0 and bind takes a free port; getsockname then overwrites address with
  // the real one.
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(everyAddress ? INADDR_ANY : INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The chain stops at the first failing call, and *port is written only after all have succeeded.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

int ConnectIpv6Loopback(uint16_t port) {
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address = {};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_loopback;
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

int ConnectLoopback(uint16_t port, int receiveBuffer) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Set before connect, because the TCP window scale is agreed in the handshake.
  if (receiveBuffer) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take part of the bytes: if 4 of 10 go out, the next call starts at offset 4.
    // MSG_NOSIGNAL turns a connection closed by the peer into an error instead of a SIGPIPE that
    // would kill the test process.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string ReceiveUpTo(int fd, size_t limit, size_t pauseEveryBytes) {
  std::string out;
  char buffer[4096];
  size_t sincePause = 0;
  while (out.size() < limit) {
    // Asking for no more than the remainder leaves later bytes in the socket: with a limit of
    // 5000, a first read of 4096 is followed by one of at most 904.
    ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, limit - out.size()), 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    sincePause += static_cast<size_t>(n);
    if (pauseEveryBytes && sincePause >= pauseEveryBytes) {
      sincePause = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return out;
}

bool AnswerReader::Fill() {
  char buffer[4096];
  ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  buffer_.append(buffer, static_cast<size_t>(n));
  sincePause_ += static_cast<size_t>(n);
  if (pauseEveryBytes_ && sincePause_ >= pauseEveryBytes_) {
    sincePause_ = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string AnswerReader::Next(bool bodyless) {
  size_t headEnd;
  while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
    // The stream ended inside the head: the fragment is given out and the buffer left empty.
    if (!Fill()) return std::exchange(buffer_, std::string());
  }
  headEnd += 4;
  std::string head = buffer_.substr(0, headEnd);
  size_t length = 0;
  size_t field = head.find("\r\nContent-Length: ");
  // 18 is the length of the searched text, its leading line break included; stoul stops at the
  // carriage return. Without the field the length stays 0 and the answer ends with its head.
  if (field != std::string::npos) length = std::stoul(head.substr(field + 18));
  // These answers may announce a length yet carry no body; waiting for one would block or swallow
  // the next answer.
  if (bodyless || head.rfind("HTTP/1.1 304 ", 0) == 0) length = 0;
  while (buffer_.size() < headEnd + length) {
    if (!Fill()) return std::exchange(buffer_, std::string());
  }
  // With a head of 100 bytes, a length of 20 and 150 bytes buffered, 120 are given out and 30 stay
  // for the next call.
  std::string answer = buffer_.substr(0, headEnd + length);
  buffer_.erase(0, headEnd + length);
  return answer;
}

std::string AnswerReader::Rest() {
  while (Fill()) {
  }
  return std::exchange(buffer_, std::string());
}

std::string ReceiveAnswer(int fd, bool bodyless, size_t pauseEveryBytes) {
  // The reader is local, so bytes it received past the answer are lost with it; use one
  // AnswerReader for a connection that carries several answers.
  AnswerReader reader(fd, pauseEveryBytes);
  std::string answer = reader.Next(bodyless);
  if (answer.find("\r\nConnection: close\r\n") != std::string::npos) answer += reader.Rest();
  return answer;
}

bool RunBesideEventLoop(const std::function<void()>& client, int timeoutMs) {
  std::atomic<bool> done{false};
  std::thread thread([&] {
    client();
    done = true;
  });
  bool finished = RunEventLoopUntil([&] { return done.load(); }, timeoutMs);
  // Joined even after a time-out, since the thread refers to client and done in this frame. A
  // client that does not end by itself therefore holds the caller here.
  thread.join();
  return finished;
}

// A file that cannot be opened reads as "", just like an empty one.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Gives bare names, not paths, in whatever order readdir yields them; a folder that cannot be
// opened gives an empty list.
std::vector<std::string> FilesMatching(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::string(e->d_name).rfind(prefix, 0) == 0) found.push_back(e->d_name);
    }
    closedir(d);
  }
  return found;
}

size_t DescriptorsInto(const std::string& folder) {
  size_t count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      char target[4096];
      std::string link = std::string("/proc/self/fd/") + e->d_name;
      // readlink adds no NUL, hence the byte kept free. It fails for "." and "..", which are
      // skipped.
      ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
      if (length <= 0) continue;
      target[length] = '\0';
      // The added slash keeps a sibling out: "/tmp/ab/x" does not count for "/tmp/a". The kernel
      // reports resolved paths, so folder must be free of links.
      if (std::string(target).rfind(folder + "/", 0) == 0) ++count;
    }
    closedir(d);
  }
  return count;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // An empty line in the middle is kept, but a final newline adds none: "a\n\nb\n" gives "a", ""
  // and "b". A carriage return stays in its line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  // i * 7 alone repeats every 256 bytes; i / 251 breaks that. With seed 0, byte 0 is 0 and byte
  // 256 is 1793 & 0xFF = 1.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed * 131 + i / 251) & 0xFF);
  return bytes;
}

void Put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
  // Low half first: 0x04034B50 goes out as 50 4B 03 04.
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

}  // namespace testsupport
