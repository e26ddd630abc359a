// rootFolder: the served folder and the mirror's destination. It is read by
// the server's worker and the mirror run while the user-interface thread may
// save a new one, so it is only ever copied in or out whole, under a lock.
#pragma once

#include "platform/files.h"

namespace brimfell {

// Readers always get one whole value, old or new: a reader that meets a
// write in progress gets the folder as it was just before.
void GetRootFolder(char (&out)[platform::kMaxPath]);
void SetRootFolder(const char* folder);  // Cut to kMaxPath - 1 bytes.

// Whether symbolic links in the served folder may lead out of it: off unless
// the owner has asked for it in the settings. Set at start-up, read per request.
bool FollowLinksOutside();
void SetFollowLinksOutside(bool follow);

}  // namespace brimfell
