// Addresses of both families: their texts read and written back, the
// IPv4-mapped peer of a dual-stack listener shown as IPv4, and the classes
// the address list sorts by.
#include "platform/ip_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace platform {
namespace {

// Returns a std::string so that EXPECT_EQ compares characters, not pointers; the copy is made
// before the local buffer goes away.
std::string Text(const IpAddress& address) {
  char text[kMaxAddressText];
  FormatIpAddress(address, text, sizeof text);
  return text;
}

TEST(IpAddress, ReadsAndWritesBothFamilies) {
  // In rows with parses false the later columns are only fillers: the loop moves on before it
  // reads them.
  const struct {
    const char* text;
    bool parses;
    const char* written;  // What the parsed address reads back as.
    bool isIpv6, loopback, linkLocal;
  } cases[] = {
      {"192.168.1.20", true, "192.168.1.20", false, false, false},
      {"127.0.0.1", true, "127.0.0.1", false, true, false},
      {"169.254.3.4", true, "169.254.3.4", false, false, true},
      {"0.0.0.0", true, "0.0.0.0", false, false, false},
      {"::1", true, "::1", true, true, false},
      {"::", true, "::", true, false, false},
      {"2001:DB8:0:0::7", true, "2001:db8::7", true, false, false},
      {"fe80::1%lo", true, "fe80::1%lo", true, false, true},
      {"fe80::1%1", true, "fe80::1%lo", true, false, true},  // The index names the interface.
      {"fe80::1%no-such-interface", false, "", false, false, false},
      {"fe80::1%", false, "", false, false, false},
      {"192.168.1", false, "", false, false, false},
      {"192.168.1.256", false, "", false, false, false},
      {"::ffff:1.2.3.4x", false, "", false, false, false},
      {"", false, "", false, false, false},
      {"localhost", false, "", false, false, false},
      {"[::1]", false, "", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    IpAddress address;
    // A mismatch here ends the whole test, so the rows after it are not run; the trace above names
    // the row that failed.
    ASSERT_EQ(ParseIpAddress(c.text, &address), c.parses);
    if (!c.parses) continue;
    EXPECT_EQ(Text(address), c.written);
    EXPECT_EQ(address.isIpv6, c.isIpv6);
    EXPECT_EQ(IsLoopbackAddress(address), c.loopback);
    EXPECT_EQ(IsLinkLocalAddress(address), c.linkLocal);
  }
}

TEST(IpAddress, APeerOfEitherFamilyAsTheMonitorShowsIt) {
  sockaddr_in6 mapped = {};
  mapped.sin6_family = AF_INET6;
  // Stored in network byte order; the port is expected back in host order, as 51234.
  mapped.sin6_port = htons(51234);
  ASSERT_EQ(inet_pton(AF_INET6, "::ffff:192.168.0.5", &mapped.sin6_addr), 1);
  IpAddress peer;
  uint16_t port = 0;
  ASSERT_TRUE(IpAddressFromSocketAddress(reinterpret_cast<sockaddr*>(&mapped), &peer, &port));
  EXPECT_FALSE(peer.isIpv6) << "an IPv4 client of the dual-stack listener is an IPv4 peer";
  EXPECT_EQ(Text(peer), "192.168.0.5");
  EXPECT_EQ(port, 51234);

  // The copy keeps the family and port, so only the address and scope differ from the mapped case.
  sockaddr_in6 scoped = mapped;
  ASSERT_EQ(inet_pton(AF_INET6, "fe80::abcd", &scoped.sin6_addr), 1);
  // Index 1 is the loopback interface on Linux, which is where the "%lo" below comes from.
  scoped.sin6_scope_id = 1;
  ASSERT_TRUE(IpAddressFromSocketAddress(reinterpret_cast<sockaddr*>(&scoped), &peer, &port));
  EXPECT_EQ(Text(peer), "fe80::abcd%lo");

  sockaddr_in plain = {};
  plain.sin_family = AF_INET;
  plain.sin_port = htons(80);
  // 0x0A000001 is the bytes 10, 0, 0, 1 once in network order.
  plain.sin_addr.s_addr = htonl(0x0A000001);
  // peer still holds the scoped IPv6 address and port 51234, so the checks below also show that
  // both are overwritten, with no "%lo" left behind.
  ASSERT_TRUE(IpAddressFromSocketAddress(reinterpret_cast<sockaddr*>(&plain), &peer, &port));
  EXPECT_EQ(Text(peer), "10.0.0.1");
  EXPECT_EQ(port, 80);

  char cut[5];
  FormatIpAddress(peer, cut, sizeof cut);
  EXPECT_STREQ(cut, "10.0");
}

}  // namespace
}  // namespace platform
