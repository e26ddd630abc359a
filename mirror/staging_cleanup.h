// Stages that a killed run left behind: found in the folders a run visits
// and removed, so that no half body lingers in the served folder.
#pragma once

#include "platform/write_beneath.h"

namespace brimfell {

// Removes from folder (not below it) every file with a staging name that no
// live download holds (each holds a lock on its stage while it writes);
// returns how many went. Everything goes by the folder's descriptor: a link
// with a staging name is removed itself, never what it points to.
int RemoveStaleStagingFiles(platform::FolderHandle folder);

}  // namespace brimfell
