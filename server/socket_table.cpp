// The socket table's slots are atomic pointers: the user-interface thread,
// the start-up thread and the worker all read and write them.
#include "server/socket_table.h"

#include <new>

#include "server/server_state.h"

namespace brimfell {

bool CreateSocketTable() {
  if (socketTable) return true;
  socketTable = new (std::nothrow) std::atomic<SocketRecord*>[kSocketTableSize];
  if (!socketTable) return false;
  // Relaxed stores are enough only while no other thread uses the table: socketTable itself is a
  // plain pointer, so readers must start later.
  for (size_t i = 0; i < kSocketTableSize; ++i) socketTable[i].store(nullptr, std::memory_order_relaxed);
  return true;
}

void ReleaseSocketTable() {
  delete[] socketTable;
  socketTable = nullptr;
}

bool FitsSocketTable(platform::Socket socket) {
  return socket >= 0 && static_cast<size_t>(socket) < kSocketTableSize;
}

SocketRecord* GetSocketSlot(platform::Socket socket) {
  if (!socketTable || !FitsSocketTable(socket)) return nullptr;
  // Pairs with the release store in SetSocketSlot: whoever gets the record also sees the fields
  // filled in before it was stored.
  return socketTable[socket].load(std::memory_order_acquire);
}

void SetSocketSlot(platform::Socket socket, SocketRecord* record) {
  if (!socketTable || !FitsSocketTable(socket)) return;
  socketTable[socket].store(record, std::memory_order_release);
}

// A closed socket's number can come back for a new one; the exchange clears the slot only while it
// still holds this record.
void ClearSocketSlotIf(platform::Socket socket, SocketRecord* record) {
  if (!socketTable || !FitsSocketTable(socket)) return;
  socketTable[socket].compare_exchange_strong(record, nullptr, std::memory_order_acq_rel);
}

}  // namespace brimfell
