// The URL list from the interfaces' addresses.
#include "shell/address_urls.h"

#include <algorithm>
#include <cstring>

#include "server/engine/records.h"
#include "server/engine/server_state.h"

namespace brimfell {

namespace {

constexpr int kHttpPort = 80;  // The port a URL need not name.

// The order URLs are given in: what a phone on the LAN can open first.
enum class Rank { Lan4, Lan6, LinkLocal, Loopback };

// Loopback is tested first, then link-local, so the address family decides only for what remains.
// The order of Rank's values is the sort order in AddressUrls.
Rank RankOf(const platform::InterfaceAddress& entry) {
  if (entry.loopback || platform::IsLoopbackAddress(entry.address)) return Rank::Loopback;
  if (platform::IsLinkLocalAddress(entry.address)) return Rank::LinkLocal;
  return entry.address.isIpv6 ? Rank::Lan6 : Rank::Lan4;
}

bool IsUnspecified(const platform::IpAddress& address) {
  static constexpr unsigned char kZero[16] = {};
  return address.isIpv6 ? std::memcmp(address.ipv6, kZero, sizeof kZero) == 0 : address.ipv4 == 0;
}

// Not symmetric: b is the listener's address, and a zone of 0 in it matches any zone. A named
// fe80::1 without a zone takes fe80::1 in zone 3; named with zone 2 it does not.
bool SameAddress(const platform::IpAddress& a, const platform::IpAddress& b) {
  if (a.isIpv6 != b.isIpv6) return false;
  if (!a.isIpv6) return a.ipv4 == b.ipv4;
  return std::memcmp(a.ipv6, b.ipv6, sizeof a.ipv6) == 0 && (b.zone == 0 || a.zone == b.zone);
}

bool Takes(const ListenScope& scope, const platform::IpAddress& address) {
  if (scope.everyAddress) return true;
  for (const platform::IpAddress& named : scope.named) {
    if (named.isIpv6 == address.isIpv6 && IsUnspecified(named)) return true;
    if (SameAddress(address, named)) return true;
  }
  return false;
}

}  // namespace

std::string AddressUrl(const platform::IpAddress& address, int port) {
  char text[platform::kMaxAddressText];
  platform::FormatIpAddress(address, text, sizeof text);
  std::string url = "http://";
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  url += address.isIpv6 ? "[" + std::string(text) + "]" : std::string(text);
  if (port != kHttpPort) url += ":" + std::to_string(port);
  url += "/";
  return url;
}

std::vector<std::string> AddressUrls(const std::vector<platform::InterfaceAddress>& interfaces, int port,
                                     const ListenScope& scope) {
  std::vector<std::pair<Rank, std::string>> ranked;
  for (const platform::InterfaceAddress& entry : interfaces) {
    if (!entry.up || !Takes(scope, entry.address)) continue;
    std::string url = AddressUrl(entry.address, port);
    // An address listed twice would give the same URL twice; the first entry decides its rank.
    bool seen = std::any_of(ranked.begin(), ranked.end(), [&](const auto& r) { return r.second == url; });
    if (!seen) ranked.emplace_back(RankOf(entry), url);
  }
  // Stable, so that URLs of equal rank keep the order of the interfaces.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // LAN addresses alone when there are any; else link-local; else loopback.
  std::vector<std::string> urls;
  for (const auto& [rank, url] : ranked) {
    // The sort has put the best rank in front, and an empty list never gets here. Lan4, Lan6,
    // Loopback keeps the first two; LinkLocal, Loopback keeps the first alone.
    Rank best = ranked.front().first;
    bool lan = best == Rank::Lan4 || best == Rank::Lan6;
    if (lan ? (rank == Rank::Lan4 || rank == Rank::Lan6) : rank == best) urls.push_back(url);
  }
  return urls;
}

ListenScope CurrentListenScope() {
  ListenScope scope;
  // ListenScope starts out as true, which would make Takes ignore the named addresses.
  scope.everyAddress = false;
  for (ListenerRecord* listener = listeners; listener; listener = listener->next) {
    if (listener->everyAddress) scope.everyAddress = true;
    else scope.named.push_back(listener->address);
  }
  // With no listener the scope would name nothing and Takes would refuse every address.
  if (!listeners) scope.everyAddress = true;
  return scope;
}

}  // namespace brimfell
