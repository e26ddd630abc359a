// Facts about this computer: its network name, its addresses and the cores
// this process may run on.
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

// The cores this process may run on (its affinity, as taskset or a unit's
// CPUAffinity leave it); at least 1.
int UsableCores();

}  // namespace platform
