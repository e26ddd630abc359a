// The URLs to give for this server: one per usable address of the machine
// that a listener takes, LAN addresses first (IPv4, then IPv6), link-local
// ones only when there is nothing else, loopback only when there is not even
// that; ":PORT" when the port is not 80.
#pragma once

#include <string>
#include <vector>

#include "platform/interface_addresses.h"

namespace brimfell {

// What the listeners take: every address of both families, or those named
// (an unspecified one, 0.0.0.0 or ::, standing for its whole family).
struct ListenScope {
  bool everyAddress = true;
  std::vector<platform::IpAddress> named;
};

// "http://192.168.1.20/", "http://[2001:db8::7]:8080/", "http://[fe80::1%wlan0]/".
std::string AddressUrl(const platform::IpAddress& address, int port);

std::vector<std::string> AddressUrls(const std::vector<platform::InterfaceAddress>& interfaces, int port,
                                     const ListenScope& scope);

// The listeners' scope now (start-up has chosen them).
ListenScope CurrentListenScope();

}  // namespace brimfell
