// Where a generated page is kept while its response goes out: in memory, or,
// once the memory set aside for pages is taken, in a file without a name.
// Neither can be left behind, whatever ends the response.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace brimfell {

// One page may keep this much in memory: a listing of some 100,000 entries
// (a line is about 120 bytes); a larger page goes on in its file.
constexpr size_t kMaxPageInMemory = 16 * 1024 * 1024;
// All pages whose responses are in progress keep at most this much memory
// between them: some fifty listings of 10,000 entries (1.2 MB each), or
// 100,000 not-found pages. Beyond it pages are written to files.
constexpr size_t kPageMemoryBudget = 64 * 1024 * 1024;

// A page's bytes, owned by whoever holds the PageBytes (a connection's
// record while its response goes out). Written by one thread at a time.
class PageBytes {
public:
  PageBytes() = default;
  PageBytes(const PageBytes&) = delete;
  PageBytes& operator=(const PageBytes&) = delete;
  ~PageBytes() { Release(); }

  // Room for at least count more bytes at the end (count is small: a line or
  // a character's text), and how much room there is in all; null when the
  // page can no longer be kept anywhere (it is then Failed). Commit says how
  // much of it was written.
  char* Reserve(size_t count, size_t* room);
  void Commit(size_t count) { size_ += count; }
  void Append(const char* bytes, size_t count);

  // Ends the writing: the whole page is in memory, or written out to its
  // file. False when it could not be kept (nothing is then held).
  bool Finish();

  bool InMemory() const { return file_ == platform::kInvalidFile; }
  const char* Bytes() const { return bytes_; }         // In memory: the whole page.
  platform::FileHandle File() const { return file_; }  // Else: its file, size Size().
  int64_t Size() const { return written_ + static_cast<int64_t>(size_); }
  bool Failed() const { return failed_; }

  // Gives the memory back to the budget and closes the file.
  void Release();

private:
  bool Grow(size_t count);
  bool Spill();
  bool Flush();
  void Fail();

  char* bytes_ = nullptr;  // In memory: the page so far; in a file: a block to flush.
  size_t capacity_ = 0;    // In memory: charged to the budget.
  size_t size_ = 0;        // Bytes in bytes_.
  int64_t written_ = 0;    // Bytes already in the file.
  platform::FileHandle file_ = platform::kInvalidFile;
  bool failed_ = false;
};

// Bytes of the budget taken by pages alive now.
size_t PageMemoryInUse();
// Lowers (or restores) the budget, so that tests can send pages to files.
void SetPageMemoryBudget(size_t bytes);

}  // namespace brimfell
