// An IP address of either family, as a listener binds it or an accept
// reports a peer: IPv4 (an IPv4-mapped IPv6 peer is stored as the IPv4
// address it maps), or IPv6 with the zone of a link-local address. Its text
// is the usual one ("192.168.1.20", "2001:db8::7", "fe80::1%wlan0").
#pragma once

#include <cstddef>
#include <cstdint>

struct sockaddr;

namespace platform {

struct IpAddress {
  bool isIpv6 = false;
  uint32_t ipv4 = 0;            // Network order; IPv4 only.
  unsigned char ipv6[16] = {};  // IPv6 only.
  uint32_t zone = 0;            // IPv6: the interface index of a scoped address; 0 for none.
};

// The longest text: a full IPv6 address (45), "%", an interface name (15).
constexpr size_t kMaxAddressText = 64;

IpAddress Ipv4Address(uint32_t networkOrder);
// The unspecified IPv6 address "::", every address of that family.
IpAddress AnyIpv6Address();

// False (out unchanged) for anything but one address: dotted IPv4 or IPv6,
// the latter with an optional "%ZONE" (an interface's name or index).
bool ParseIpAddress(const char* text, IpAddress* out);
// The text, cut to capacity; a zone whose interface is gone as its index.
void FormatIpAddress(const IpAddress& address, char* out, size_t capacity);

bool IsLoopbackAddress(const IpAddress& address);   // 127.0.0.0/8, ::1.
bool IsLinkLocalAddress(const IpAddress& address);  // 169.254.0.0/16, fe80::/10.

// From a socket address of either family; false for another family.
bool IpAddressFromSocketAddress(const sockaddr* socketAddress, IpAddress* out, uint16_t* portHostOrder);

}  // namespace platform
