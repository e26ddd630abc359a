// The addresses of this machine's network interfaces, of both families, as
// the kernel lists them: each with its interface's name and whether that
// interface is up and is the loopback.
#pragma once

#include <string>
#include <vector>

#include "platform/ip_address.h"

namespace platform {

struct InterfaceAddress {
  IpAddress address;  // A link-local IPv6 address carries its interface as zone.
  std::string interfaceName;
  bool up = false;
  bool loopback = false;
};

// Empty when the list cannot be had.
std::vector<InterfaceAddress> ListInterfaceAddresses();

}  // namespace platform
