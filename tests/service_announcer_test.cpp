// Where the announcement goes for the addresses listened on, and its name.
#include "server/engine/service_announcer.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <string>
#include <vector>

namespace {

using brimfell::AnnounceScope;
using platform::InterfaceAddress;
using platform::IpAddress;

// Runs two functions over fixed inputs: AnnounceScopes, which turns the addresses listened on and
// a list of interfaces into the scopes to announce in, and AnnouncedName, which builds the name
// shown. Address parses the literals for the interface list and for the cases alike, and a bad
// literal fails the test with its text.
IpAddress Address(const char* text) {
  IpAddress address;
  EXPECT_TRUE(platform::ParseIpAddress(text, &address)) << text;
  return address;
}

TEST(AnnounceScopesTest, FollowsTheAddressesListenedOn) {
  // The loopback interface exists on every machine, with an index to compare.
  int lo = static_cast<int>(if_nametoindex("lo"));
  // if_nametoindex gives 0 when it fails. The expected scopes are built from lo, so the test stops
  // here.
  ASSERT_GT(lo, 0);
  std::vector<InterfaceAddress> interfaces = {
      {Address("127.0.0.1"), "lo", true, true},
      {Address("::1"), "lo", true, true},
      // Named after lo, so that its index is known; not the loopback here.
      {Address("192.168.1.20"), "lo", true, false},
      {Address("2001:db8::20"), "lo", true, false},
  };
  struct Case {
    const char* what;
    bool everyAddress;
    std::vector<const char*> addresses;
    std::vector<AnnounceScope> expected;
  };
  // A scope is an interface index, then 0 for IPv4 or 1 for IPv6; -1 leaves either open. Whole
  // vectors are compared, so order counts too.
  const std::vector<Case> cases = {
      {"every address", true, {"::"}, {AnnounceScope{-1, -1}}},
      {"loopback alone: nothing", false, {"127.0.0.1", "::1"}, {}},
      {"an IPv4 LAN address: its interface, IPv4", false, {"192.168.1.20"}, {{lo, 0}}},
      {"an IPv6 address: its interface, IPv6", false, {"2001:db8::20", "127.0.0.1"}, {{lo, 1}}},
      {"both on one interface, once each", false, {"192.168.1.20", "2001:db8::20", "192.168.1.20"}, {{lo, 0}, {lo, 1}}},
      {"0.0.0.0: every interface, IPv4", false, {"0.0.0.0"}, {{-1, 0}}},
      {"an address no interface has yet", false, {"10.9.8.7"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<IpAddress> addresses;
    for (const char* text : c.addresses) addresses.push_back(Address(text));
    EXPECT_EQ(brimfell::AnnounceScopes(c.everyAddress, addresses, interfaces), c.expected) << c.what;
  }
}

TEST(AnnouncedNameTest, SaysTheHostAndFitsOneLabel) {
  EXPECT_EQ(brimfell::AnnouncedName("atelier"), "Brimfell sur atelier");
  // A DNS label holds 63 bytes at most: the 13 of "Brimfell sur " leave room for 50 of the 80.
  EXPECT_EQ(brimfell::AnnouncedName(std::string(80, 'h')), "Brimfell sur " + std::string(50, 'h'));
}

}  // namespace
