// Recognising a mirror address the HTTP client can use.
#include "mirror/mirror_address.h"

#include <strings.h>
#include <cstring>
#include <initializer_list>

namespace brimfell {

bool IsHttpAddress(const char* address) {
  for (const char* scheme : {"http://", "https://"}) {
    size_t length = std::strlen(scheme);
    if (strncasecmp(address, scheme, length) == 0) {
      char host = address[length];
      return host != '\0' && host != '/' && host != '?' && host != '#';
    }
  }
  return false;
}

}  // namespace brimfell
