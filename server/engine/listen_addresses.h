// Which addresses the server listens on: every address of both families
// (one dual-stack listener), or only those a --bind or the "bind" setting
// names, one listener each.
#pragma once

#include <string>
#include <vector>

#include "platform/ip_address.h"

namespace brimfell {

// The entries of the "bind" setting: separated by blanks or commas.
std::vector<std::string> SplitBindSetting(const std::string& text);

// The addresses among entries; each entry that is none is told on standard
// error (origin names where it came from) and left out. When entries are
// given but none is an address, loopback alone: a restriction that cannot
// be read must not open the server to every network.
std::vector<platform::IpAddress> BindAddresses(const std::vector<std::string>& entries, const char* origin);

// Start-up, before the workers start: the --bind addresses, else the
// setting's, become the listener list (the first record takes the first
// address); with neither, the one listener on every address stays.
void ChooseListenAddresses();

}  // namespace brimfell
