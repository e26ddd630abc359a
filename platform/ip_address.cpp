// IP addresses over the C library's text conversions and socket addresses.
#include "platform/ip_address.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sockets.h"

namespace platform {

namespace {

// ::ffff:a.b.c.d, the form an IPv4 peer takes on a dual-stack listener.
constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Cuts to capacity - 1 bytes and always terminates; a capacity of 0 must leave first, since the
// subtraction would wrap.
void CopyCut(const char* text, char* out, size_t capacity) {
  if (capacity == 0) return;
  size_t length = std::min(std::strlen(text), capacity - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

// An interface name, or its index in decimal; 0 for neither.
uint32_t ZoneIndex(const char* zone) {
  if (!*zone) return 0;
  // The name is tried first, so an interface whose name is all digits wins over the index of that
  // value.
  if (unsigned index = ::if_nametoindex(zone)) return index;
  char* end = nullptr;
  unsigned long number = std::strtoul(zone, &end, 10);
  // strtoul also takes leading spaces and signs, hence the check of the first character; the end
  // check refuses text such as "7x".
  return *end == '\0' && zone[0] >= '0' && zone[0] <= '9' && number > 0 && number <= UINT32_MAX
             ? static_cast<uint32_t>(number)
             : 0;
}

}  // namespace

IpAddress Ipv4Address(uint32_t networkOrder) {
  IpAddress address;
  address.ipv4 = networkOrder;
  return address;
}

IpAddress AnyIpv6Address() {
  IpAddress address;
  address.isIpv6 = true;
  return address;
}

// out is written only on success, so a caller's earlier value survives text that does not parse.
bool ParseIpAddress(const char* text, IpAddress* out) {
  IpAddress parsed;
  in_addr ipv4 = {};
  if (::inet_pton(AF_INET, text, &ipv4) == 1) {
    *out = Ipv4Address(ipv4.s_addr);
    return true;
  }
  char host[INET6_ADDRSTRLEN] = {};
  const char* percent = std::strchr(text, '%');
  size_t hostLength = percent ? static_cast<size_t>(percent - text) : std::strlen(text);
  // inet_pton knows no zone, so only the part before "%" is copied. Its length must stay below the
  // buffer's, whose zero filling then supplies the terminator.
  if (hostLength >= sizeof host) return false;
  std::memcpy(host, text, hostLength);
  if (::inet_pton(AF_INET6, host, parsed.ipv6) != 1) return false;
  parsed.isIpv6 = true;
  if (percent) {
    parsed.zone = ZoneIndex(percent + 1);
    // An unknown or empty zone fails the whole address rather than being dropped: "fe80::1%" is
    // refused.
    if (parsed.zone == 0) return false;
  }
  *out = parsed;
  return true;
}

void FormatIpAddress(const IpAddress& address, char* out, size_t capacity) {
  if (!address.isIpv6) {
    FormatIpv4(address.ipv4, out, capacity);
    return;
  }
  char text[kMaxAddressText];
  if (!::inet_ntop(AF_INET6, address.ipv6, text, INET6_ADDRSTRLEN)) text[0] = '\0';
  if (address.zone != 0) {
    char name[IF_NAMESIZE];
    size_t length = std::strlen(text);
    // When the interface has gone its index is printed instead, a form ZoneIndex also reads.
    if (::if_indextoname(address.zone, name)) std::snprintf(text + length, sizeof text - length, "%%%s", name);
    else std::snprintf(text + length, sizeof text - length, "%%%u", address.zone);
  }
  CopyCut(text, out, capacity);
}

bool IsLoopbackAddress(const IpAddress& address) {
  if (!address.isIpv6) return reinterpret_cast<const unsigned char*>(&address.ipv4)[0] == 127;
  static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(address.ipv6, kLoopback, sizeof kLoopback) == 0;
}

bool IsLinkLocalAddress(const IpAddress& address) {
  if (!address.isIpv6) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address.ipv4);
    return bytes[0] == 169 && bytes[1] == 254;
  }
  // Tests the ten-bit prefix fe80::/10: the mask keeps the top two bits of the second byte, so
  // febf passes (0xbf & 0xc0 = 0x80) and fec0 does not.
  return address.ipv6[0] == 0xfe && (address.ipv6[1] & 0xc0) == 0x80;
}

bool IpAddressFromSocketAddress(const sockaddr* socketAddress, IpAddress* out, uint16_t* portHostOrder) {
  if (socketAddress->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(socketAddress);
    *out = Ipv4Address(v4->sin_addr.s_addr);
    if (portHostOrder) *portHostOrder = ntohs(v4->sin_port);
    return true;
  }
  if (socketAddress->sa_family != AF_INET6) return false;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(socketAddress);
  if (portHostOrder) *portHostOrder = ntohs(v6->sin6_port);
  if (std::memcmp(v6->sin6_addr.s6_addr, kMappedPrefix, sizeof kMappedPrefix) == 0) {
    uint32_t ipv4;
    std::memcpy(&ipv4, v6->sin6_addr.s6_addr + sizeof kMappedPrefix, sizeof ipv4);
    *out = Ipv4Address(ipv4);
    return true;
  }
  IpAddress address;
  address.isIpv6 = true;
  std::memcpy(address.ipv6, v6->sin6_addr.s6_addr, sizeof address.ipv6);
  // The scope id is an interface index, the same kind of number that ZoneIndex gives for parsed
  // text.
  address.zone = v6->sin6_scope_id;
  *out = address;
  return true;
}

}  // namespace platform
