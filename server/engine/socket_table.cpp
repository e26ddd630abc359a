// The socket table's slots are read and written atomically: the
// start-up thread and every worker use them.
// The table comes zeroed from calloc, which for its size maps fresh zero
// pages: only the pages of socket values in use ever become resident.
#include "server/engine/socket_table.h"

#include <cstdlib>

#include "server/engine/server_state.h"

namespace brimfell {

namespace {

std::atomic_ref<SocketRecord*> SlotOf(platform::Socket socket) {
  return std::atomic_ref<SocketRecord*>(socketTable[socket]);
}

}  // namespace

bool CreateSocketTable() {
  if (socketTable) return true;
  socketTable = static_cast<SocketRecord**>(std::calloc(kSocketTableSize, sizeof(SocketRecord*)));
  return socketTable != nullptr;
}

void ReleaseSocketTable() {
  std::free(socketTable);
  socketTable = nullptr;
}

bool FitsSocketTable(platform::Socket socket) { return socket >= 0 && static_cast<size_t>(socket) < kSocketTableSize; }

SocketRecord* GetSocketSlot(platform::Socket socket) {
  if (!socketTable || !FitsSocketTable(socket)) return nullptr;
  return SlotOf(socket).load(std::memory_order_acquire);
}

void SetSocketSlot(platform::Socket socket, SocketRecord* record) {
  if (!socketTable || !FitsSocketTable(socket)) return;
  SlotOf(socket).store(record, std::memory_order_release);
}

void ClearSocketSlotIf(platform::Socket socket, SocketRecord* record) {
  if (!socketTable || !FitsSocketTable(socket)) return;
  SlotOf(socket).compare_exchange_strong(record, nullptr, std::memory_order_acq_rel);
}

}  // namespace brimfell
