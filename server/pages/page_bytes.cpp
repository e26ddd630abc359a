// Generated pages' bytes: a buffer that doubles within its share of the
// budget, then a file with no name (O_TMPFILE) in the temporary folder.
#include "server/pages/page_bytes.h"

#include <atomic>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/temp_files.h"

namespace brimfell {

namespace {

// A not-found page (some 300 bytes and its path) fits the first buffer.
constexpr size_t kFirstCapacity = 4096;
// What a page written to its file gathers before each write: a write per
// line made a 10,000-entry listing half as slow again.
constexpr size_t kFileBlockSize = 64 * 1024;

// Bytes held by the pages alive, charged and given back by whichever thread
// builds or frees a page (the worker; the quit sequence for responses cut
// short), and the most they may hold, kPageMemoryBudget unless a test lowers
// it before pages are made.
std::atomic<size_t> pageMemoryInUse{0};
std::atomic<size_t> pageMemoryBudget{kPageMemoryBudget};

bool Charge(size_t bytes) {
  size_t before = pageMemoryInUse.fetch_add(bytes, std::memory_order_relaxed);
  if (before + bytes <= pageMemoryBudget.load(std::memory_order_relaxed)) return true;
  pageMemoryInUse.fetch_sub(bytes, std::memory_order_relaxed);
  return false;
}

void Uncharge(size_t bytes) { pageMemoryInUse.fetch_sub(bytes, std::memory_order_relaxed); }

}  // namespace

size_t PageMemoryInUse() { return pageMemoryInUse.load(std::memory_order_relaxed); }
void SetPageMemoryBudget(size_t bytes) { pageMemoryBudget.store(bytes, std::memory_order_relaxed); }

char* PageBytes::Reserve(size_t count, size_t* room) {
  if (failed_) return nullptr;
  if (capacity_ - size_ < count) {
    bool made = InMemory() ? Grow(count) : Flush();
    if (!made) {
      Fail();
      return nullptr;
    }
  }
  *room = capacity_ - size_;
  return bytes_ + size_;
}

void PageBytes::Append(const char* bytes, size_t count) {
  while (count > 0) {
    size_t room;
    char* out = Reserve(std::min(count, kFileBlockSize), &room);
    if (!out) return;
    size_t taken = std::min(count, room);
    std::memcpy(out, bytes, taken);
    Commit(taken);
    bytes += taken;
    count -= taken;
  }
}

bool PageBytes::Grow(size_t count) {
  size_t wanted = std::min(std::max({kFirstCapacity, capacity_ * 2, size_ + count}), kMaxPageInMemory);
  if (wanted < size_ + count || !Charge(wanted - capacity_)) return Spill();
  char* grown = static_cast<char*>(std::realloc(bytes_, wanted));
  if (!grown) {
    Uncharge(wanted - capacity_);
    return Spill();
  }
  bytes_ = grown;
  capacity_ = wanted;
  return true;
}

// From memory to a file: what is gathered so far is written out, the memory
// goes back to the budget, and a block of its own gathers the rest.
bool PageBytes::Spill() {
  char folder[platform::kMaxPath];
  if (!platform::GetTempFolder(folder)) return false;
  platform::FileHandle file = platform::CreateUnnamedFile(folder);
  if (file == platform::kInvalidFile) return false;
  bool written = size_ == 0 || platform::WriteAll(file, bytes_, size_);
  char* block = written ? static_cast<char*>(std::malloc(kFileBlockSize)) : nullptr;
  if (!block) {
    platform::CloseFile(file);
    return false;
  }
  std::free(bytes_);
  Uncharge(capacity_);
  file_ = file;
  written_ = static_cast<int64_t>(size_);
  bytes_ = block;
  capacity_ = kFileBlockSize;
  size_ = 0;
  return true;
}

bool PageBytes::Flush() {
  if (size_ > 0 && !platform::WriteAll(file_, bytes_, size_)) return false;
  written_ += static_cast<int64_t>(size_);
  size_ = 0;
  return true;
}

bool PageBytes::Finish() {
  if (failed_) return false;
  if (InMemory()) {
    // An empty page still has a buffer, so that Bytes() is never null.
    size_t room;
    return Reserve(0, &room) != nullptr || Grow(1);
  }
  if (!Flush()) {
    Fail();
    return false;
  }
  // The file is sent from its own offsets; the block is no longer needed.
  std::free(bytes_);
  bytes_ = nullptr;
  capacity_ = 0;
  return true;
}

void PageBytes::Fail() {
  Release();
  failed_ = true;
}

void PageBytes::Release() {
  if (InMemory()) Uncharge(capacity_);
  std::free(bytes_);
  bytes_ = nullptr;
  capacity_ = 0;
  size_ = 0;
  written_ = 0;
  platform::CloseFile(file_);
  file_ = platform::kInvalidFile;
  failed_ = false;
}

}  // namespace brimfell
