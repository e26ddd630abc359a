// The socket table's slots are atomic pointers: the user-interface thread,
// the start-up thread and the worker all read and write them.
#include "server/socket_table.h"

#include <new>

namespace brimfell {

namespace {
std::atomic<SocketRecord*>* table = nullptr;  // kSocketTableSize slots while the socket layer runs.
}  // namespace

bool CreateSocketTable() {
  if (table) return true;
  table = new (std::nothrow) std::atomic<SocketRecord*>[kSocketTableSize];
  if (!table) return false;
  for (size_t i = 0; i < kSocketTableSize; ++i) table[i].store(nullptr, std::memory_order_relaxed);
  return true;
}

void ReleaseSocketTable() {
  delete[] table;
  table = nullptr;
}

bool FitsSocketTable(platform::Socket socket) {
  return socket >= 0 && static_cast<size_t>(socket) < kSocketTableSize;
}

SocketRecord* GetSocketSlot(platform::Socket socket) {
  if (!table || !FitsSocketTable(socket)) return nullptr;
  return table[socket].load(std::memory_order_acquire);
}

void SetSocketSlot(platform::Socket socket, SocketRecord* record) {
  if (!table || !FitsSocketTable(socket)) return;
  table[socket].store(record, std::memory_order_release);
}

void ClearSocketSlotIf(platform::Socket socket, SocketRecord* record) {
  if (!table || !FitsSocketTable(socket)) return;
  table[socket].compare_exchange_strong(record, nullptr, std::memory_order_acq_rel);
}

}  // namespace brimfell
