// The "bind" setting and --bind read into listening addresses: separators,
// entries that are no address, and a restriction that names none.
#include "server/engine/listen_addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimfell {
namespace {

std::vector<std::string> Texts(const std::vector<platform::IpAddress>& addresses) {
  std::vector<std::string> texts;
  for (const platform::IpAddress& address : addresses) {
    char text[platform::kMaxAddressText];
    platform::FormatIpAddress(address, text, sizeof text);
    texts.push_back(text);
  }
  return texts;
}

TEST(ListenAddresses, TheSettingsEntriesBecomeAddresses) {
  const struct {
    const char* setting;
    std::vector<std::string> addresses;
  } cases[] = {
      {"", {}},
      {"  ,  ", {}},
      {"192.168.1.20", {"192.168.1.20"}},
      {"127.0.0.1, ::1", {"127.0.0.1", "::1"}},
      {"\t::1,,fe80::1%lo 10.0.0.1", {"::1", "fe80::1%lo", "10.0.0.1"}},
      {"10.0.0.1 wlan0", {"10.0.0.1"}},  // A name that is no address is left out.
      {"everything", {"127.0.0.1"}},     // None left: loopback, not every network.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(Texts(BindAddresses(SplitBindSetting(c.setting), "Réglages")), c.addresses);
  }
}

}  // namespace
}  // namespace brimfell
