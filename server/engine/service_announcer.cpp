// The DNS-SD announcement through libavahi-client, on Avahi's threaded poll.
//
// Why the threaded poll and not one over Qt's socket notifiers: every call of
// libavahi-client (adding the service, committing, resetting) is a D-Bus round
// trip that blocks its caller until the daemon answers. On the user-interface
// thread, which accepts every connection, a slow or busy daemon would hold
// the accepts; and the engine's layer uses no Qt at all. With the threaded
// poll the daemon's messages are read on Avahi's own thread, and the calls
// are made there (the callbacks) or on the start-up thread (Announce), each
// under the poll's lock; neither the user-interface thread nor the worker
// ever waits on the daemon. Only the quit sequence does, for the withdrawal.
#include "server/engine/service_announcer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <net/if.h>

#include <cstdio>
#include <cstring>

namespace brimfell {

namespace {

// A DNS label holds 63 bytes; a longer host name is cut.
constexpr size_t kMaxServiceName = 63;
constexpr const char* kServiceType = "_http._tcp";
constexpr const char* kPathRecord = "path=/";

bool SameAddress(const platform::IpAddress& a, const platform::IpAddress& b) {
  if (a.isIpv6 != b.isIpv6) return false;
  if (!a.isIpv6) return a.ipv4 == b.ipv4;
  return std::memcmp(a.ipv6, b.ipv6, sizeof a.ipv6) == 0;
}

}  // namespace

std::vector<AnnounceScope> AnnounceScopes(bool everyAddress, const std::vector<platform::IpAddress>& addresses,
                                          const std::vector<platform::InterfaceAddress>& interfaces) {
  if (everyAddress) return {AnnounceScope{}};
  std::vector<AnnounceScope> scopes;
  auto add = [&scopes](AnnounceScope scope) {
    for (const AnnounceScope& known : scopes) {
      if (known == scope) return;
    }
    scopes.push_back(scope);
  };
  for (const platform::IpAddress& address : addresses) {
    if (platform::IsLoopbackAddress(address)) continue;
    int protocol = address.isIpv6 ? AVAHI_PROTO_INET6 : AVAHI_PROTO_INET;
    bool unspecified = address.isIpv6 ? SameAddress(address, platform::AnyIpv6Address()) : address.ipv4 == 0;
    if (unspecified) {  // 0.0.0.0 or ::, every interface of that family.
      add(AnnounceScope{AVAHI_IF_UNSPEC, protocol});
      continue;
    }
    for (const platform::InterfaceAddress& entry : interfaces) {
      if (entry.loopback || !SameAddress(entry.address, address)) continue;
      unsigned index = if_nametoindex(entry.interfaceName.c_str());
      if (index != 0) add(AnnounceScope{static_cast<int>(index), protocol});
    }
  }
  return scopes;
}

std::string AnnouncedName(const std::string& hostName) {
  std::string name = "Brimfell sur " + hostName;
  if (name.size() > kMaxServiceName) name.resize(kMaxServiceName);
  return name;
}

// Every member is touched under the poll's lock, or from its callbacks
// (which run holding it), or once the poll has stopped.
struct ServiceAnnouncer::State {
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  std::string name;
  int port = 0;
  std::vector<AnnounceScope> scopes;  // Empty: nothing announced.
  bool toldNoDaemon = false;
};

namespace {

using State = ServiceAnnouncer::State;

void TellNoDaemon(State* state) {
  if (state->toldNoDaemon) return;
  state->toldNoDaemon = true;
  std::fprintf(stderr, "Aucun démon Avahi ne répond : Brimfell n'est pas annoncé par son nom sur le réseau.\n");
}

void Publish(State* state, AvahiClient* client);

void OnGroupState(AvahiEntryGroup* group, AvahiEntryGroupState groupState, void* data) {
  auto* state = static_cast<State*>(data);
  if (groupState == AVAHI_ENTRY_GROUP_COLLISION) {
    // Another machine uses the name: the next of Avahi's alternatives.
    char* alternative = avahi_alternative_service_name(state->name.c_str());
    std::fprintf(stderr, "Le nom « %s » est déjà pris sur le réseau ; Brimfell s'annonce sous « %s ».\n",
                 state->name.c_str(), alternative);
    state->name = alternative;
    avahi_free(alternative);
    Publish(state, avahi_entry_group_get_client(group));
  } else if (groupState == AVAHI_ENTRY_GROUP_FAILURE) {
    std::fprintf(stderr, "Annonce sur le réseau impossible (Avahi : %s).\n",
                 avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
  }
}

// Puts the wanted announcement in the group, replacing what it held.
void Publish(State* state, AvahiClient* client) {
  if (state->group) avahi_entry_group_reset(state->group);
  if (state->scopes.empty()) return;
  if (!state->group) state->group = avahi_entry_group_new(client, OnGroupState, state);
  if (!state->group) {
    std::fprintf(stderr, "Annonce sur le réseau impossible (Avahi : %s).\n",
                 avahi_strerror(avahi_client_errno(client)));
    return;
  }
  for (const AnnounceScope& scope : state->scopes) {
    int result = avahi_entry_group_add_service(state->group, scope.interfaceIndex, scope.protocol, AvahiPublishFlags(0),
                                               state->name.c_str(), kServiceType, nullptr, nullptr,
                                               static_cast<uint16_t>(state->port), kPathRecord, nullptr);
    if (result == AVAHI_ERR_COLLISION) {  // A local service of that name.
      OnGroupState(state->group, AVAHI_ENTRY_GROUP_COLLISION, state);
      return;
    }
    if (result < 0) {
      std::fprintf(stderr, "Annonce sur le réseau impossible (Avahi : %s).\n", avahi_strerror(result));
      avahi_entry_group_reset(state->group);
      return;
    }
  }
  int result = avahi_entry_group_commit(state->group);
  if (result < 0) std::fprintf(stderr, "Annonce sur le réseau impossible (Avahi : %s).\n", avahi_strerror(result));
}

void OnClientState(AvahiClient* client, AvahiClientState clientState, void* data) {
  auto* state = static_cast<State*>(data);
  switch (clientState) {
    case AVAHI_CLIENT_S_RUNNING: Publish(state, client); break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The daemon's own host name is being chosen again; it says RUNNING
      // once done, and the service is added again then.
      if (state->group) avahi_entry_group_reset(state->group);
      break;
    case AVAHI_CLIENT_CONNECTING:
      // No daemon, or it has just gone (its groups with it): Avahi connects
      // by itself when one starts, and says RUNNING then.
      if (state->group) avahi_entry_group_free(state->group);
      state->group = nullptr;
      TellNoDaemon(state);
      break;
    case AVAHI_CLIENT_FAILURE:
      std::fprintf(stderr, "Annonce sur le réseau impossible (Avahi : %s).\n",
                   avahi_strerror(avahi_client_errno(client)));
      break;
  }
}

}  // namespace

ServiceAnnouncer::ServiceAnnouncer(std::string name) : state(new State) {
  state->name = std::move(name);
  state->poll = avahi_threaded_poll_new();
  if (!state->poll) {
    std::fprintf(stderr, "Annonce sur le réseau impossible (Avahi : mémoire insuffisante).\n");
    return;
  }
  // Without a daemon (even without a system bus), NO_FAIL still gives a
  // client, which reports CONNECTING and connects when a daemon appears.
  int error = 0;
  state->client =
      avahi_client_new(avahi_threaded_poll_get(state->poll), AVAHI_CLIENT_NO_FAIL, OnClientState, state, &error);
  if (!state->client) {
    TellNoDaemon(state);
    avahi_threaded_poll_free(state->poll);
    state->poll = nullptr;
    return;
  }
  avahi_threaded_poll_start(state->poll);
}

ServiceAnnouncer::~ServiceAnnouncer() {
  if (state->poll) {
    avahi_threaded_poll_stop(state->poll);
    // The poll's thread has ended: freeing the group withdraws the service
    // (a call the daemon answers before the next line runs).
    if (state->group) avahi_entry_group_free(state->group);
    if (state->client) avahi_client_free(state->client);
    avahi_threaded_poll_free(state->poll);
  }
  delete state;
}

void ServiceAnnouncer::Announce(int port, const std::vector<AnnounceScope>& scopes) {
  if (!state->poll) return;
  avahi_threaded_poll_lock(state->poll);
  if (port != state->port || scopes != state->scopes) {
    state->port = port;
    state->scopes = scopes;
    if (state->client && avahi_client_get_state(state->client) == AVAHI_CLIENT_S_RUNNING) {
      Publish(state, state->client);
    }
  }
  avahi_threaded_poll_unlock(state->poll);
}

void ServiceAnnouncer::Withdraw() { Announce(state->port, {}); }

}  // namespace brimfell
