// Whether a connection waits on a listener, asked without accepting: the
// question that ends the accept loop, over a real loopback listener.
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

TEST_F(ListenerQueueTest, SaysWhetherAConnectionWaitsAndAcceptingTakesItAway) {
  EXPECT_FALSE(ConnectionPending(listener_)) << "nobody has connected";
  Connect();
  Connect();
  EXPECT_TRUE(ConnectionPending(listener_));
  AcceptOne();
  EXPECT_TRUE(ConnectionPending(listener_)) << "one of two taken";
  AcceptOne();
  EXPECT_FALSE(ConnectionPending(listener_)) << "both taken";
  // The question takes nothing: asked twice, the answer holds.
  Connect();
  EXPECT_TRUE(ConnectionPending(listener_));
  EXPECT_TRUE(ConnectionPending(listener_));
  AcceptOne();
}

}  // namespace
}  // namespace platform
