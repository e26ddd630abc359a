// How many connections wait on a listener, asked without accepting: the
// question that sizes a batch of accepts, over a real loopback listener.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "platform/sockets.h"

namespace platform {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1, host order.

class ListenerQueueTest : public ::testing::Test {
protected:
  void SetUp() override {
    listener_ = CreateTcpSocket();
    ASSERT_NE(listener_, kInvalidSocket);
    ASSERT_TRUE(BindIpv4(listener_, htonl(kLoopback), 0));
    ASSERT_TRUE(Listen(listener_, 16));
    ASSERT_TRUE(SetNonBlocking(listener_));
    sockaddr_in bound = {};
    socklen_t length = sizeof bound;
    ASSERT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    port_ = bound.sin_port;
  }
  void TearDown() override {
    for (int fd : clients_) ::close(fd);
    if (listener_ != kInvalidSocket) ::close(listener_);
  }

  // A blocking connect: on loopback the connection is in the listener's
  // queue once it returns.
  void Connect() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = port_;
    address.sin_addr.s_addr = htonl(kLoopback);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    clients_.push_back(fd);
  }
  void AcceptOne() {
    Socket accepted = Accept(listener_);
    ASSERT_NE(accepted, kInvalidSocket);
    clients_.push_back(accepted);
  }

  Socket listener_ = kInvalidSocket;
  uint16_t port_ = 0;  // Network order.
  std::vector<int> clients_;
};

TEST_F(ListenerQueueTest, CountsTheWaitingConnectionsAndAcceptingTakesThemAway) {
  EXPECT_EQ(WaitingConnections(listener_), 0) << "nobody has connected";
  Connect();
  Connect();
  EXPECT_EQ(WaitingConnections(listener_), 2);
  AcceptOne();
  EXPECT_EQ(WaitingConnections(listener_), 1) << "one of two taken";
  AcceptOne();
  EXPECT_EQ(WaitingConnections(listener_), 0) << "both taken";
  // The question takes nothing: asked twice, the answer holds.
  Connect();
  EXPECT_EQ(WaitingConnections(listener_), 1);
  EXPECT_EQ(WaitingConnections(listener_), 1);
  AcceptOne();
  EXPECT_EQ(WaitingConnections(Socket{-1}), -1) << "no listener, no answer";
}

}  // namespace
}  // namespace platform
