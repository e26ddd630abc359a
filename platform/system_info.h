// Facts about this computer: its network name and its addresses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The host name, cut to fit; false when it cannot be read.
bool GetComputerName(char* out, size_t capacity);

// First IPv4 address of the host name's look-up, in network byte order; 0 when
// nothing is found.
uint32_t LookUpHostAddress(const char* hostName);

// First non-loopback IPv4 address of an interface that is up, in network byte
// order; 0 when there is none.
uint32_t FirstLanAddress();

}  // namespace platform
