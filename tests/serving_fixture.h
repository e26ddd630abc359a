// A served folder with known files behind the real engine on a loopback port
// of its own, and a client that sends raw bytes and reads the whole answer:
// for the tests of what real clients are answered.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "config/served_folder.h"
#include "server/engine/network.h"
#include "server/engine/small_file_cache.h"
#include "server/pages/page_bytes.h"
#include "shell/control_ids.h"
#include "tests/test_support.h"
#include "toolkit/dialog.h"

namespace brimfell {

// Every file the tests make has this last-write time, so heads compare whole.
constexpr time_t kServedFileTime = 1614816000;
constexpr char kServedFileDate[] = "Thu, 04 Mar 2021 00:00:00 GMT";

class ServingTest : public ::testing::Test {
protected:
  void SetUp() override {
    environment.Set("TMPDIR", pages.path());
    SetRootFolder(served.path().c_str());
    SetFollowLinksOutside(false);
    dialog = std::make_unique<testsupport::EngineHostDialog>();
    ASSERT_TRUE(engine.Start(dialog.get()));
    port = engine.port;
    pageMemoryBefore = PageMemoryInUse();
  }

  void TearDown() override {
    engine.Stop();
    SetPageMemoryBudget(kPageMemoryBudget);
    SetSettledAge(kSettledAgeNs);
    SetRecheckAfter(kRecheckAfterMs);
    SetRootFolder("");
    SetFollowLinksOutside(false);
  }

  std::string Put(const std::string& name, const std::string& body) {
    std::string path = served.Write(name, body);
    Date(path);
    return path;
  }
  static void Date(const std::string& path) {
    timespec times[2] = {{kServedFileTime, 0}, {kServedFileTime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

  // Sends request as it is and reads its answer, and after an answer that
  // says the server closes, up to the close.
  std::string Exchange(const std::string& request, int receiveBuffer = 0) {
    std::string response;
    EXPECT_TRUE(testsupport::RunBesideEventLoop([&] {
      int fd = testsupport::ConnectLoopback(port, receiveBuffer);
      testsupport::SendAll(fd, request);
      response = testsupport::ReceiveAnswer(fd, request.rfind("HEAD ", 0) == 0);
      ::close(fd);
    }));
    return response;
  }
  std::string Get(const std::string& path) { return Exchange("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"); }

  static std::string HeadOf(const std::string& response) {
    size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? response : response.substr(0, end + 4);
  }
  static std::string BodyOf(const std::string& response) { return response.substr(HeadOf(response).size()); }

  // The head of a served file, field by field as the server writes it, on a
  // connection that stays open.
  static std::string FileHead(size_t length, const std::string& type) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) +
           "\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nContent-Type: " + type +
           "\r\nLast-Modified: " + kServedFileDate + "\r\nAccept-Ranges: bytes\r\n\r\n";
  }
  static std::string PageHead(const std::string& status, size_t length) {
    return status + "\r\nContent-Length: " + std::to_string(length) +
           "\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nContent-Type: text/html; charset=windows-1252\r\n\r\n";
  }
  // The same head as the last answer before the server closes.
  static std::string Closing(const std::string& head) {
    return head.substr(0, head.size() - 2) + "Connection: close\r\n\r\n";
  }

  int Rows() { return ui::ListViewGetItemCount(dialog.get(), kConnectionList); }
  // A row shows once its worker's turn ends, so no row alone may mean one
  // not made yet: no rows also waits for every connection to have ended.
  bool WaitForRows(int rows, int milliseconds = 5000) {
    return testsupport::RunEventLoopUntil(
        [&] { return Rows() == rows && (rows > 0 || testsupport::LoopbackEngine::NoConnectionOpen()); }, milliseconds);
  }
  // Anything at all in the temporary folder: pages must leave nothing there.
  size_t PageFiles() { return testsupport::FilesMatching(pages.path(), "").size() - 2; }  // "." and "..".
  // Pages held by responses now: memory they keep, or their unnamed files.
  size_t PagesHeld() {
    return (PageMemoryInUse() > pageMemoryBefore ? 1 : 0) + testsupport::DescriptorsInto(pages.path());
  }

  testsupport::ScratchFolder served, pages;
  testsupport::ScopedEnvironment environment;
  std::unique_ptr<testsupport::EngineHostDialog> dialog;
  testsupport::LoopbackEngine engine;
  uint16_t port = 0;
  size_t pageMemoryBefore = 0;
};

}  // namespace brimfell
