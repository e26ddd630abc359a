// Host name and addresses through gethostname, getaddrinfo and getifaddrs;
// the usable cores through the process's affinity.
#include "platform/system_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>

namespace platform {

bool GetComputerName(char* out, size_t capacity) {
  if (capacity == 0) return false;
  char name[256] = {};
  // The last byte stays zero whatever the call writes, so a name cut off without a terminator
  // still ends.
  if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return false;
  std::strncpy(out, name, capacity - 1);
  // strncpy adds no terminator when the name fills the space: with capacity 4, "server" becomes
  // "ser" only through this line.
  out[capacity - 1] = '\0';
  return true;
}

uint32_t LookUpHostAddress(const char* hostName) {
  struct addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* result = nullptr;
  if (::getaddrinfo(hostName, nullptr, &hints, &result) != 0 || !result) return 0;
  // The cast holds because the hints admit AF_INET results only; the address is copied out before
  // the list is freed.
  uint32_t address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(result);
  return address;
}

uint32_t FirstLanAddress() {
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return 0;
  uint32_t found = 0;
  for (struct ifaddrs* i = list; i && !found; i = i->ifa_next) {
    // An interface can be listed without an address, so the null test must precede the family.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    found = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
  }
  ::freeifaddrs(list);
  return found;
}

int UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  // Fails when the kernel's CPU mask is larger than cpu_set_t; one core is then assumed.
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(1, CPU_COUNT(&cores));
}

}  // namespace platform
