// ZIP first-member extraction: the backward search for the end record, the
// first central entry, and the member copied or inflated in bounded pieces
// straight to the temporary file.
#include "archive/zip_extract.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "platform/temp_files.h"

namespace brimfell {

namespace {

constexpr uint8_t kEndRecordSignature[] = {0x50, 0x4B, 0x05, 0x06};  // "PK", 5, 6.
constexpr uint32_t kCentralEntrySignature = 0x02014B50;              // "PK", 1, 2.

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
// never expands more than this; a larger uncompressed size is a lie.
constexpr uint64_t kMaxDeflateExpansion = 1032;
// The member goes through memory this many bytes at a time, in and out: large
// enough that a real list takes few reads and writes, and all the memory an
// extraction needs besides zlib's own 32 KiB window.
constexpr size_t kPieceSize = 64 * 1024;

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
bool ReadExactly(platform::FileHandle file, void* buffer, size_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    int64_t n = platform::ReadFile(file, out, count);
    if (n <= 0) return false;
    out += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool SeekTo(platform::FileHandle file, int64_t position) {
  return platform::SeekFile(file, position, platform::SeekFrom::Begin) == position;
}

bool ReadAt(platform::FileHandle file, int64_t position, void* buffer, size_t count) {
  return SeekTo(file, position) && ReadExactly(file, buffer, count);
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

std::unique_ptr<uint8_t[]> AllocatePiece() {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kPieceSize]);
}

// Position of the member's data, which follows the local header's own name
// and extra field (their lengths may differ from the central entry's); -1 when
// the header or the compressed data runs past the end of the file.
int64_t LocateMemberData(platform::FileHandle archive, int32_t archiveStartOffset, const CentralDirectoryEntry& entry) {
  uint32_t headerPosition = static_cast<uint32_t>(archiveStartOffset) + entry.localHeaderOffset;
  uint8_t header[kLocalHeaderSize];
  if (!ReadAt(archive, headerPosition, header, sizeof header)) return -1;
  uint32_t dataOffset = headerPosition + kLocalHeaderSize + Read16(header + 26) + Read16(header + 28);
  int64_t fileSize = platform::FileSize(archive);
  if (fileSize < 0 || static_cast<int64_t>(dataOffset) + entry.compressedSize > fileSize) return -1;
  return dataOffset;
}

// Each decoder reads from the member's data on and gives null on success, else
// the text of what went wrong.
const char* CopyStoredMember(platform::FileHandle archive, const CentralDirectoryEntry& entry,
                             platform::FileHandle output) {
  std::unique_ptr<uint8_t[]> piece = AllocatePiece();
  if (!piece) return kNoMemoryText;
  for (uint32_t left = entry.uncompressedSize; left > 0;) {
    size_t count = std::min<size_t>(kPieceSize, left);
    if (!ReadExactly(archive, piece.get(), count)) return kBadDataText;
    if (!platform::WriteAll(output, piece.get(), count)) return kWriteFailedText;
    left -= static_cast<uint32_t>(count);
  }
  return nullptr;
}

// Feeds the compressed bytes a piece at a time and writes every piece of
// output as it comes, stopping before the first byte past the announced size.
const char* InflatePieces(platform::FileHandle archive, const CentralDirectoryEntry& entry, platform::FileHandle output,
                          z_stream* stream, uint8_t* input, uint8_t* piece) {
  uint32_t unread = entry.compressedSize;
  uint64_t produced = 0;
  for (;;) {
    if (stream->avail_in == 0 && unread > 0) {
      size_t count = std::min<size_t>(kPieceSize, unread);
      if (!ReadExactly(archive, input, count)) return kBadDataText;
      stream->next_in = input;
      stream->avail_in = static_cast<uInt>(count);
      unread -= static_cast<uint32_t>(count);
    }
    stream->next_out = piece;
    stream->avail_out = kPieceSize;
    int status = inflate(stream, Z_NO_FLUSH);
    if (status == Z_MEM_ERROR) return kNoMemoryText;
    // Z_BUF_ERROR: no progress with all the input given, a stream cut short.
    if (status != Z_OK && status != Z_STREAM_END) return kBadDataText;
    size_t count = kPieceSize - stream->avail_out;
    // A stream that outgrows the announced size is refused before any of the
    // excess is written: that size, itself within the limit, bounds the file.
    if (produced + count > entry.uncompressedSize) return kBadDataText;
    if (!platform::WriteAll(output, piece, count)) return kWriteFailedText;
    produced += count;
    // Anything short of a finished stream of exactly the announced size would
    // hand back bytes the archive never held.
    if (status == Z_STREAM_END) return produced == entry.uncompressedSize ? nullptr : kBadDataText;
  }
}

const char* InflateMember(platform::FileHandle archive, const CentralDirectoryEntry& entry,
                          platform::FileHandle output) {
  std::unique_ptr<uint8_t[]> input = AllocatePiece();
  std::unique_ptr<uint8_t[]> piece = AllocatePiece();
  if (!input || !piece) return kNoMemoryText;
  z_stream stream{};
  if (inflateInit2(&stream, kRawDeflateWindowBits) != Z_OK) return kNoMemoryText;
  const char* fault = InflatePieces(archive, entry, output, &stream, input.get(), piece.get());
  inflateEnd(&stream);
  return fault;
}

// Sizes that no genuine member of a file list has, refused before any byte is
// read: a stored member shorter than its uncompressed size (a longer one, say
// an encrypted one, gives its first bytes), a deflated one claiming more than
// the format can expand to, and anything beyond the limit.
bool SizesArePossible(const CentralDirectoryEntry& entry) {
  bool stored = entry.compressionMethod == kMethodStored;
  uint64_t mostPossible = stored ? entry.compressedSize : entry.compressedSize * kMaxDeflateExpansion;
  return entry.uncompressedSize <= mostPossible && entry.uncompressedSize <= kMaxFileListSize;
}

void Refuse(ExtractionResult* result, const char* text, const char* caption) {
  result->boxes.push_back({text, caption, false});
  if (!result->reason) result->reason = text;
}

// ReadMemberData, with the notice of a second extraction running meanwhile.
const char* ReadMemberNoticingReentrance(platform::FileHandle archive, int32_t archiveStartOffset,
                                         const CentralDirectoryEntry& entry, platform::FileHandle output,
                                         ExtractionResult* result) {
  // Only a notice: the other extraction has its own files and buffers.
  if (extractionBusy.exchange(1) == 1) result->boxes.push_back({kReentranceText, "", true});
  const char* fault = ReadMemberData(archive, archiveStartOffset, entry, output);
  extractionBusy = 0;
  return fault;
}

// The member written to output after its entry has passed the tests; false
// after the refusal is noted in result. archive stays open; the caller closes it.
bool WriteFirstMember(platform::FileHandle archive, const char* archivePath, const char* tempFolder,
                      const char* tempName, platform::FileHandle output, ExtractionResult* result) {
  EndOfCentralDirectoryRecord record;
  if (FindEndOfCentralDirectory(archive, &record) < 0) return false;
  CentralDirectoryEntry entry;
  if (const char* fault = ReadFirstCentralEntry(archive, record, &entry)) {
    Refuse(result, fault, tempFolder);
    Refuse(result, kBadTableText, archivePath);
    return false;
  }
  const char* fault = ReadMemberNoticingReentrance(archive, record.archiveStartOffset, entry, output, result);
  if (fault) Refuse(result, fault, fault == kWriteFailedText ? tempName : archivePath);
  return !fault;
}

// output is the reserved temporary file, open; this closes it. A file that was
// only partly written must not pass for the whole list. archive is the
// caller's and stays open.
bool ExtractInto(platform::FileHandle archive, const char* archivePath, const char* tempFolder, const char* tempName,
                 platform::FileHandle output, ExtractionResult* result) {
  bool written =
      archive != platform::kInvalidFile && WriteFirstMember(archive, archivePath, tempFolder, tempName, output, result);
  if (!platform::CloseFile(output) && written) {
    Refuse(result, kWriteFailedText, tempName);
    written = false;
  }
  return written;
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
  record->archiveStartOffset = static_cast<int32_t>(static_cast<uint32_t>(position) - record->centralDirectorySize -
                                                    record->centralDirectoryOffset);
  return position;
}

const char* ReadFirstCentralEntry(platform::FileHandle archive, const EndOfCentralDirectoryRecord& record,
                                  CentralDirectoryEntry* entry) {
  uint32_t position = record.centralDirectoryOffset + static_cast<uint32_t>(record.archiveStartOffset);
  uint8_t bytes[kCentralEntrySize];
  // An archive without entries has its end record where the entry would be,
  // and too few bytes after it: that too is a missing signature.
  bool whole = ReadAt(archive, position, bytes, sizeof bytes);
  entry->signature = whole ? Read32(bytes) : 0;
  if (entry->signature != kCentralEntrySignature) return kNoMagicText;
  entry->compressionMethod = Read16(bytes + 10);
  entry->compressedSize = Read32(bytes + 20);
  entry->uncompressedSize = Read32(bytes + 24);
  entry->fileNameLength = Read16(bytes + 28);
  entry->localHeaderOffset = Read32(bytes + 42);
  if (entry->fileNameLength > kMaxFileNameLength) return kNameTooLongText;
  return nullptr;
}

const char* ReadMemberData(platform::FileHandle archive, int32_t archiveStartOffset, const CentralDirectoryEntry& entry,
                           platform::FileHandle output) {
  bool stored = entry.compressionMethod == kMethodStored;
  if (!stored && entry.compressionMethod != kMethodDeflated) return kUnknownMethodText;
  if (!SizesArePossible(entry)) return kBadDataText;
  int64_t dataOffset = LocateMemberData(archive, archiveStartOffset, entry);
  if (dataOffset < 0 || !SeekTo(archive, dataOffset)) return kBadDataText;
  return stored ? CopyStoredMember(archive, entry, output) : InflateMember(archive, entry, output);
}

ExtractionResult ExtractFirstMember(const char* archivePath, char (&tempName)[platform::kMaxPath]) {
  platform::FileHandle archive = platform::OpenExistingForRead(archivePath);
  ExtractionResult result = ExtractFirstMember(archive, archivePath, tempName);
  if (archive != platform::kInvalidFile) platform::CloseFile(archive);
  return result;
}

ExtractionResult ExtractFirstMember(platform::FileHandle archive, const char* archivePath,
                                    char (&tempName)[platform::kMaxPath]) {
  ExtractionResult result;
  char tempFolder[platform::kMaxPath];
  // The file is reserved, created empty and held open, before the archive is read.
  platform::FileHandle output = platform::kInvalidFile;
  if (platform::GetTempFolder(tempFolder)) output = platform::CreateTempFile(tempFolder, kTempPrefix, tempName);
  if (output == platform::kInvalidFile) {
    tempName[0] = '\0';
    return result;
  }
  if (ExtractInto(archive, archivePath, tempFolder, tempName, output, &result)) {
    result.extracted = 1;
    return result;
  }
  // The caller takes over only a finished file; no failed one is left behind.
  platform::DeleteFile(tempName);
  tempName[0] = '\0';
  return result;
}

}  // namespace brimfell
