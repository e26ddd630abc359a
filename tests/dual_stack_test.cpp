// The listener of every address over real sockets: a client of either
// family gets the same answer, and the monitor's "IP in" shows an IPv6 peer
// as IPv6 and an IPv4 one as plain IPv4, not as its IPv4-mapped form.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <string>

#include "config/served_folder.h"
#include "shell/control_ids.h"
#include "tests/test_support.h"
#include "toolkit/controls.h"

namespace brimfell {
namespace {

// Whether this host can listen on ::1 at all (a container may have no IPv6).
bool HasIpv6Loopback() {
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address = {};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return bound;
}

TEST(DualStack, BothFamiliesAreAnsweredAndShownEachInItsOwnForm) {
  if (!HasIpv6Loopback()) GTEST_SKIP() << "this host has no IPv6 loopback (::1): the end-to-end test covers it";
  testsupport::ScratchFolder served;
  served.Write("a.txt", "same");
  SetRootFolder(served.path().c_str());
  testsupport::EngineHostDialog dialog;
  testsupport::LoopbackEngine engine;
  ASSERT_TRUE(engine.Start(&dialog, true));
  const struct {
    const char* shown;
    bool ipv6;
  } peers[] = {{"::1", true}, {"127.0.0.1", false}};
  for (const auto& peer : peers) {
    SCOPED_TRACE(peer.shown);
    std::string cell, answer;
    ASSERT_TRUE(testsupport::RunBesideEventLoop([&] {
      int fd = peer.ipv6 ? testsupport::ConnectIpv6Loopback(engine.port) : testsupport::ConnectLoopback(engine.port);
      ASSERT_GE(fd, 0);
      // Half a head: the connection stays, and so does its row.
      testsupport::SendAll(fd, "GET /a.txt HTTP/1.1\r\n");
      for (int i = 0; i < 500 && cell.empty(); ++i) {
        char text[64] = {};
        if (ui::ListViewGetItemCount(&dialog, kConnectionList) == 1) {
          ui::ListViewGetItemText(&dialog, kConnectionList, 0, 1, text, sizeof text);
        }
        cell = text;
        if (cell.empty()) ::usleep(10000);
      }
      testsupport::SendAll(fd, "\r\n");
      answer = testsupport::ReceiveAnswer(fd);
      ::close(fd);
    }));
    EXPECT_EQ(cell, peer.shown);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n") && answer.ends_with("\r\n\r\nsame")) << answer;
  }
  engine.Stop();
  SetRootFolder("");
}

}  // namespace
}  // namespace brimfell
