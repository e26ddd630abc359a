// The first member of a ZIP archive, stored or deflated, written to a new
// temporary file: the small subset of the format that a file list needs.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/files.h"

namespace brimfell {

// The fields of the end-of-central-directory record that are used; the disk
// numbers, entry counts and comment length are not examined.
struct EndOfCentralDirectoryRecord {
  uint32_t centralDirectorySize = 0;
  uint32_t centralDirectoryOffset = 0;
  // Length of whatever precedes the archive in the file (a self-extracting
  // stub); 0 for a plain archive. Every position read from the archive is
  // shifted by it, in 32-bit arithmetic.
  int32_t archiveStartOffset = 0;
};

// The fields of the fixed part of a central-directory entry that are used.
struct CentralDirectoryEntry {
  uint32_t signature = 0;
  uint16_t compressionMethod = 0;  // 0 stored, 8 deflated; nothing else is read.
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t fileNameLength = 0;
  uint32_t localHeaderOffset = 0;  // Counted from the archive's own start.
};

// Searches the end of the file backwards for the end record; the occurrence
// nearest the end wins. Gives its position and fills record, or -1 when no
// whole record begins within reach of the longest comment.
int64_t FindEndOfCentralDirectory(platform::FileHandle archive, EndOfCentralDirectoryRecord* record);

// Reads and checks the first central-directory entry. 1, or 0 after a message
// box captioned with caption.
int ReadFirstCentralEntry(platform::FileHandle archive, const EndOfCentralDirectoryRecord& record,
                          CentralDirectoryEntry* entry, const char* caption);

// The member's data, entry.uncompressedSize bytes, decoded whole in memory.
// The caller owns the buffer. Null after a message box captioned with caption
// when the member cannot be decoded exactly.
std::unique_ptr<uint8_t[]> ReadMemberData(platform::FileHandle archive, int32_t archiveStartOffset,
                                          const CentralDirectoryEntry& entry, const char* caption);

// Writes the first member of the archive at archivePath to a new "brm*.TMP"
// file in the temporary folder. 1: tempName holds that file's full path and
// the caller owns the file and removes it. 0: nothing is left behind and
// tempName is empty.
int ExtractFirstMember(const char* archivePath, char (&tempName)[platform::kMaxPath]);

}  // namespace brimfell
