// The mirror address: where the update site is fetched from.
#pragma once

namespace brimfell {

// The address the mirror dialog and a headless run start with. A bare host
// name, so that each network points it at its own copy of the update site
// (a hosts-file entry or a name in the local DNS) without a rebuild.
constexpr char defaultMirrorAddress[] = "http://lodestan/lodestan";

// True for an address the mirror's HTTP client can fetch from: "http://" or
// "https://" (either letter case) and a host after it.
bool IsHttpAddress(const char* address);

}  // namespace brimfell
