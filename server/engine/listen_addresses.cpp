// The listening addresses from the command line or the settings.
#include "server/engine/listen_addresses.h"

#include <cstdio>

#include "config/stored_settings.h"
#include "server/engine/network.h"
#include "server/engine/records.h"
#include "server/engine/server_state.h"

namespace brimfell {

std::vector<std::string> SplitBindSetting(const std::string& text) {
  std::vector<std::string> entries;
  std::string entry;
  for (char c : text + " ") {
    if (c == ' ' || c == '\t' || c == ',') {
      if (!entry.empty()) entries.push_back(entry);
      entry.clear();
    } else {
      entry += c;
    }
  }
  return entries;
}

std::vector<platform::IpAddress> BindAddresses(const std::vector<std::string>& entries, const char* origin) {
  std::vector<platform::IpAddress> addresses;
  for (const std::string& entry : entries) {
    platform::IpAddress address;
    if (platform::ParseIpAddress(entry.c_str(), &address)) {
      addresses.push_back(address);
    } else {
      std::fprintf(stderr, "%s : « %s » n'est pas une adresse IPv4 ou IPv6 (ni une interface connue) ; ignorée.\n",
                   origin, entry.c_str());
    }
  }
  if (!entries.empty() && addresses.empty()) {
    std::fprintf(stderr, "%s : aucune adresse utilisable ; seule 127.0.0.1 est écoutée.\n", origin);
    addresses.push_back(platform::Ipv4Address(0x0100007F));  // 127.0.0.1 in network order.
  }
  return addresses;
}

void ChooseListenAddresses() {
  std::vector<platform::IpAddress> addresses =
      bindFromCommandLine.empty() ? BindAddresses(SplitBindSetting(StoredBindAddresses()), "Réglages, \"bind\"")
                                  : BindAddresses(bindFromCommandLine, "--bind");
  if (addresses.empty() || !listeners) return;
  listeners->everyAddress = false;
  listeners->address = addresses[0];
  ListenerRecord* last = listeners;
  for (size_t i = 1; i < addresses.size(); ++i) {
    last->next = CreateListenerRecord(nullptr, addresses[i], listeners->port);
    last = last->next;
  }
}

}  // namespace brimfell
