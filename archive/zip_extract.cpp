// ZIP first-member extraction: the backward search for the end record, the
// first central entry, and the member decoded whole in memory with zlib.
#include "archive/zip_extract.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/temp_files.h"
#include "toolkit/controls.h"

namespace brimfell {

namespace {

constexpr uint8_t kEndRecordSignature[] = {0x50, 0x4B, 0x05, 0x06};  // "PK", 5, 6.
constexpr uint32_t kCentralEntrySignature = 0x02014B50;               // "PK", 1, 2.

constexpr int kEndRecordSize = 22;
constexpr int kCentralEntrySize = 46;
constexpr int kLocalHeaderSize = 30;

// The search reads the tail in windows that overlap by one signature's length,
// so a signature cut by a window's edge lies whole in the next window.
constexpr int kSearchWindowSize = 256;
constexpr int kSignatureSize = sizeof kEndRecordSignature;
constexpr int kSearchWindowStep = kSearchWindowSize - kSignatureSize;
// An end record sits before a comment of at most this many bytes, so the search
// can stop once it has looked that far back.
constexpr int64_t kMaxCommentLength = 0xFFFF;

// Every position in the archive is a 32-bit field; a larger file cannot be
// addressed by them, and ZIP64 records are not read.
constexpr int64_t kMaxArchiveSize = 0xFFFFFFFF;
// The length of a path buffer: a longer name says the table is not one we
// can trust.
constexpr uint16_t kMaxFileNameLength = 260;
// Deflate spends at least two bits on 258 bytes of output, so a genuine stream
// never expands more than this; a larger uncompressed size is a lie that would
// only have us allocate for it.
constexpr uint64_t kMaxDeflateExpansion = 1032;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr int kRawDeflateWindowBits = -15;  // Raw deflate: no zlib header, no check value.

constexpr const char* kTempPrefix = "brm";

constexpr const char* kNoMagicText = "Pas de nombre magique";
constexpr const char* kNameTooLongText = "Nom de fichier trop long";
constexpr const char* kBadTableText = "Table incorrecte";
constexpr const char* kReentranceText = "reentrance";
constexpr const char* kUnknownMethodText = "Méthode inconnue";
constexpr const char* kBadDataText = "Données incorrectes";
constexpr const char* kNoMemoryText = "Mémoire insuffisante";
constexpr const char* kWriteFailedText = "Écriture impossible";

// Set while a member is being read; only there to notice two extractions at
// once (two overlapping mirror runs), which then go on independently.
std::atomic<int> extractionBusy{0};

uint16_t Read16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t Read32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A read cut short by the end of the file is a failure: the sizes come from
// the archive and are not to be trusted.
bool ReadAt(platform::FileHandle file, int64_t position, void* buffer, size_t count) {
  if (platform::SeekFile(file, position, platform::SeekFrom::Begin) != position) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    int64_t n = platform::ReadFile(file, out, count);
    if (n <= 0) return false;
    out += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Offset of the last signature that begins within the window, or -1.
int LastSignatureIn(const uint8_t* window, int length) {
  for (int offset = length - kSignatureSize; offset >= 0; --offset) {
    if (std::memcmp(window + offset, kEndRecordSignature, kSignatureSize) == 0) return offset;
  }
  return -1;
}

int64_t FindEndRecordSignature(platform::FileHandle archive, int64_t fileSize) {
  uint8_t window[kSearchWindowSize];
  int64_t windowStart = std::max<int64_t>(fileSize - kSearchWindowSize, 0);
  for (;;) {
    int length = static_cast<int>(std::min<int64_t>(kSearchWindowSize, fileSize - windowStart));
    if (!ReadAt(archive, windowStart, window, length)) return -1;
    int hit = LastSignatureIn(window, length);
    if (hit >= 0) return windowStart + hit;
    if (windowStart == 0 || fileSize - (windowStart + kSignatureSize) >= kMaxCommentLength) return -1;
    windowStart = std::max<int64_t>(windowStart - kSearchWindowStep, 0);
  }
}

std::unique_ptr<uint8_t[]> Allocate(uint32_t size) {
  // Never null for size 0, so an empty member still counts as read.
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

// Position of the member's data, which follows the local header's own name
// and extra field (their lengths may differ from the central entry's); -1 when
// the header or the compressed data runs past the end of the file.
int64_t LocateMemberData(platform::FileHandle archive, int32_t archiveStartOffset,
                         const CentralDirectoryEntry& entry) {
  uint32_t headerPosition = static_cast<uint32_t>(archiveStartOffset) + entry.localHeaderOffset;
  uint8_t header[kLocalHeaderSize];
  if (!ReadAt(archive, headerPosition, header, sizeof header)) return -1;
  uint32_t dataOffset = headerPosition + kLocalHeaderSize + Read16(header + 26) + Read16(header + 28);
  int64_t fileSize = platform::FileSize(archive);
  if (fileSize < 0 || static_cast<int64_t>(dataOffset) + entry.compressedSize > fileSize) return -1;
  return dataOffset;
}

// Each decoder gives null on success, else the text of what went wrong.
const char* CopyStoredMember(platform::FileHandle archive, int64_t dataOffset, const CentralDirectoryEntry& entry,
                             uint8_t* output) {
  return ReadAt(archive, dataOffset, output, entry.uncompressedSize) ? nullptr : kBadDataText;
}

const char* InflateMember(platform::FileHandle archive, int64_t dataOffset, const CentralDirectoryEntry& entry,
                          uint8_t* output) {
  std::unique_ptr<uint8_t[]> input = Allocate(entry.compressedSize);
  if (!input) return kNoMemoryText;
  if (!ReadAt(archive, dataOffset, input.get(), entry.compressedSize)) return kBadDataText;
  z_stream stream{};
  if (inflateInit2(&stream, kRawDeflateWindowBits) != Z_OK) return kNoMemoryText;
  stream.next_in = input.get();
  stream.avail_in = entry.compressedSize;
  stream.next_out = output;
  stream.avail_out = entry.uncompressedSize;
  int status = inflate(&stream, Z_FINISH);
  uLong produced = stream.total_out;
  inflateEnd(&stream);
  if (status == Z_MEM_ERROR) return kNoMemoryText;
  // Anything short of a finished stream of exactly the announced size would
  // hand back bytes the archive never held.
  return status == Z_STREAM_END && produced == entry.uncompressedSize ? nullptr : kBadDataText;
}

std::unique_ptr<uint8_t[]> DecodeMember(platform::FileHandle archive, int32_t archiveStartOffset,
                                        const CentralDirectoryEntry& entry, const char** fault) {
  bool stored = entry.compressionMethod == kMethodStored;
  if (!stored && entry.compressionMethod != kMethodDeflated) {
    *fault = kUnknownMethodText;
    return nullptr;
  }
  int64_t dataOffset = LocateMemberData(archive, archiveStartOffset, entry);
  // A stored member longer than its uncompressed size (an encrypted one) gives
  // its first bytes; a shorter one, or a deflated one claiming more than the
  // format can expand to, cannot fill the output.
  uint64_t mostPossible = stored ? entry.compressedSize : entry.compressedSize * kMaxDeflateExpansion;
  if (dataOffset < 0 || entry.uncompressedSize > mostPossible) {
    *fault = kBadDataText;
    return nullptr;
  }
  std::unique_ptr<uint8_t[]> output = Allocate(entry.uncompressedSize);
  if (!output) {
    *fault = kNoMemoryText;
    return nullptr;
  }
  *fault = stored ? CopyStoredMember(archive, dataOffset, entry, output.get())
                  : InflateMember(archive, dataOffset, entry, output.get());
  return *fault ? nullptr : std::move(output);
}

// The member's data after the entry has passed its tests; null after a
// message box. archive stays open; the caller closes it.
std::unique_ptr<uint8_t[]> ReadFirstMember(platform::FileHandle archive, const char* archivePath,
                                           const char* tempFolder, CentralDirectoryEntry* entry) {
  EndOfCentralDirectoryRecord record;
  if (FindEndOfCentralDirectory(archive, &record) < 0) return nullptr;
  if (!ReadFirstCentralEntry(archive, record, entry, tempFolder)) {
    ui::MessageBox(nullptr, kBadTableText, archivePath, ui::MessageIcon::Error);
    return nullptr;
  }
  return ReadMemberData(archive, record.archiveStartOffset, *entry, archivePath);
}

// A file that was only partly written must not pass for the whole list.
int WriteMember(const char* tempName, const uint8_t* data, uint32_t size) {
  platform::FileHandle output = platform::CreateAlways(tempName);
  bool written = output != platform::kInvalidFile && platform::WriteAll(output, data, size);
  if (output != platform::kInvalidFile && !platform::CloseFile(output)) written = false;
  if (!written) ui::MessageBox(nullptr, kWriteFailedText, tempName, ui::MessageIcon::Error);
  return written ? 1 : 0;
}

int ExtractInto(const char* archivePath, const char* tempFolder, const char* tempName) {
  platform::FileHandle archive = platform::OpenExistingForRead(archivePath);
  if (archive == platform::kInvalidFile) return 0;
  CentralDirectoryEntry entry;
  std::unique_ptr<uint8_t[]> data = ReadFirstMember(archive, archivePath, tempFolder, &entry);
  platform::CloseFile(archive);
  return data ? WriteMember(tempName, data.get(), entry.uncompressedSize) : 0;
}

}  // namespace

int64_t FindEndOfCentralDirectory(platform::FileHandle archive, EndOfCentralDirectoryRecord* record) {
  int64_t fileSize = platform::FileSize(archive);
  if (fileSize < 0 || fileSize > kMaxArchiveSize) return -1;
  int64_t position = FindEndRecordSignature(archive, fileSize);
  uint8_t bytes[kEndRecordSize];
  // A signature in the last 21 bytes cannot begin a whole record.
  if (position < 0 || !ReadAt(archive, position, bytes, sizeof bytes)) return -1;
  record->centralDirectorySize = Read32(bytes + 12);
  record->centralDirectoryOffset = Read32(bytes + 16);
  record->archiveStartOffset = static_cast<int32_t>(static_cast<uint32_t>(position) -
                                                    record->centralDirectorySize - record->centralDirectoryOffset);
  return position;
}

int ReadFirstCentralEntry(platform::FileHandle archive, const EndOfCentralDirectoryRecord& record,
                          CentralDirectoryEntry* entry, const char* caption) {
  uint32_t position = record.centralDirectoryOffset + static_cast<uint32_t>(record.archiveStartOffset);
  uint8_t bytes[kCentralEntrySize];
  // An archive without entries has its end record where the entry would be,
  // and too few bytes after it: that too is a missing signature.
  bool whole = ReadAt(archive, position, bytes, sizeof bytes);
  entry->signature = whole ? Read32(bytes) : 0;
  if (entry->signature != kCentralEntrySignature) {
    ui::MessageBox(nullptr, kNoMagicText, caption, ui::MessageIcon::Error);
    return 0;
  }
  entry->compressionMethod = Read16(bytes + 10);
  entry->compressedSize = Read32(bytes + 20);
  entry->uncompressedSize = Read32(bytes + 24);
  entry->fileNameLength = Read16(bytes + 28);
  entry->localHeaderOffset = Read32(bytes + 42);
  if (entry->fileNameLength > kMaxFileNameLength) {
    ui::MessageBox(nullptr, kNameTooLongText, caption, ui::MessageIcon::Error);
    return 0;
  }
  return 1;
}

std::unique_ptr<uint8_t[]> ReadMemberData(platform::FileHandle archive, int32_t archiveStartOffset,
                                          const CentralDirectoryEntry& entry, const char* caption) {
  // Only a notice: the other extraction has its own files and buffers.
  if (extractionBusy.exchange(1) == 1) ui::MessageBox(nullptr, kReentranceText, "", ui::MessageIcon::Information);
  const char* fault = nullptr;
  std::unique_ptr<uint8_t[]> data = DecodeMember(archive, archiveStartOffset, entry, &fault);
  if (!data) ui::MessageBox(nullptr, fault, caption, ui::MessageIcon::Error);
  extractionBusy = 0;
  return data;
}

int ExtractFirstMember(const char* archivePath, char (&tempName)[platform::kMaxPath]) {
  char tempFolder[platform::kMaxPath];
  // The name is reserved (the file created empty) before the archive is read.
  if (!platform::GetTempFolder(tempFolder) || !platform::GetTempFileName(tempFolder, kTempPrefix, tempName)) {
    tempName[0] = '\0';
    return 0;
  }
  if (ExtractInto(archivePath, tempFolder, tempName)) return 1;
  // The caller takes over only a finished file; no failed one is left behind.
  platform::DeleteFile(tempName);
  tempName[0] = '\0';
  return 0;
}

}  // namespace brimfell
