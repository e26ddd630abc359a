// Interface addresses through getifaddrs.
#include "platform/interface_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace platform {

// Walks the kernel's list once and copies what is wanted, so the result outlives the list.
std::vector<InterfaceAddress> ListInterfaceAddresses() {
  std::vector<InterfaceAddress> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    InterfaceAddress entry;
    // Entries without an address or of another family (Linux lists packet ones) are skipped, so an
    // interface may appear several times or not at all.
    if (!i->ifa_addr || !IpAddressFromSocketAddress(i->ifa_addr, &entry.address, nullptr)) continue;
    entry.interfaceName = i->ifa_name ? i->ifa_name : "";
    entry.up = (i->ifa_flags & IFF_UP) != 0;
    entry.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    found.push_back(entry);
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace platform
