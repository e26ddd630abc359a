// The socket table: a flat array indexed by socket value, so that finding the
// record of a socket is one index and no search.
#pragma once

#include <atomic>
#include <cstddef>

#include "server/engine/records.h"

namespace brimfell {

// Far above the descriptors a desktop process gets; values beyond it are
// refused at accept time rather than indexed past the end.
constexpr size_t kSocketTableSize = 458752;

bool CreateSocketTable();  // Every slot empty; false when it cannot be allocated.
void ReleaseSocketTable();

bool FitsSocketTable(platform::Socket socket);
SocketRecord* GetSocketSlot(platform::Socket socket);  // Null when empty or out of range.
void SetSocketSlot(platform::Socket socket, SocketRecord* record);
// Empties the slot only while it still holds record, so that the close of an
// old connection never clears the slot of a new one with the same value.
void ClearSocketSlotIf(platform::Socket socket, SocketRecord* record);

}  // namespace brimfell
