// The server's DNS-SD announcement: "Brimfell sur HOST", an _http._tcp
// service on the port really listened on with TXT path=/, published through
// the Avahi daemon (libavahi-client) so that browsers and phones on the LAN
// find it by name. Withdrawn at quit and published again when the port
// changes; a name another machine already uses takes Avahi's alternative
// ("Brimfell sur HOST #2"). Without a daemon it says so once on standard
// error and does nothing else; serving never waits for it.
#pragma once

#include <string>
#include <vector>

#include "platform/interface_addresses.h"
#include "platform/ip_address.h"

namespace brimfell {

// Where the service is announced: Avahi's interface index and protocol
// (-1 for any, as AVAHI_IF_UNSPEC and AVAHI_PROTO_UNSPEC are).
struct AnnounceScope {
  int interfaceIndex = -1;
  int protocol = -1;  // -1 any, 0 IPv4, 1 IPv6 (AVAHI_PROTO_INET, _INET6).
  bool operator==(const AnnounceScope&) const = default;
};

// The scopes for the addresses listened on. Every address: one scope, any
// interface. Named addresses: the interface and family of each, found among
// interfaces (an address on no interface yet is left out). Loopback ones are
// never announced: a client that resolves the name reaches the machine by
// its LAN addresses, which such a server refuses, so only "bind" addresses
// of loopback give no scope at all and no announcement.
std::vector<AnnounceScope> AnnounceScopes(bool everyAddress, const std::vector<platform::IpAddress>& addresses,
                                          const std::vector<platform::InterfaceAddress>& interfaces);

// "Brimfell sur HOST", HOST the machine's name.
std::string AnnouncedName(const std::string& hostName);

class ServiceAnnouncer {
public:
  // Connects to the daemon in the background; without one, the line on
  // standard error.
  explicit ServiceAnnouncer(std::string name);
  ~ServiceAnnouncer();  // Withdraws the service and disconnects.
  ServiceAnnouncer(const ServiceAnnouncer&) = delete;
  ServiceAnnouncer& operator=(const ServiceAnnouncer&) = delete;

  // Publishes the service on port in scopes, replacing an earlier
  // announcement whose port or scopes differ; empty scopes withdraw it.
  // Returns at once: the daemon's answers are taken on Avahi's own thread.
  void Announce(int port, const std::vector<AnnounceScope>& scopes);
  void Withdraw();

  struct State;

private:
  State* state;
};

}  // namespace brimfell
