// The first member of a ZIP archive, stored or deflated, streamed to a new
// temporary file: the small subset of the format that a file list needs.
// Refusals are reported to the caller, who shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace brimfell {

// A file list is a small INI text, at most a few hundred bytes per listed file:
// 16 MiB holds tens of thousands of entries, far beyond any real list, and
// bounds what a hostile archive can make us write, whatever sizes it declares.
constexpr uint32_t kMaxFileListSize = 16 * 1024 * 1024;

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

// A message box the extraction leaves to its caller, to be shown as it stands
// (no owner window, one OK button).
struct ExtractionBox {
  const char* text;  // One of the extraction's own texts, never null.
  std::string caption;
  bool information = false;  // The information icon; else the error icon.
};

// What one extraction did, and what its caller is to show.
struct ExtractionResult {
  int extracted = 0;                 // 1: the file named in tempName holds the member; 0: nothing is left behind.
  std::vector<ExtractionBox> boxes;  // In the order they are to be shown.
  // Why the archive was refused: the text of its first error box, the most
  // specific one. Null after a 1, and after a 0 that shows no box (an archive
  // that cannot be opened, or has no end record).
  const char* reason = nullptr;
};

// Searches the end of the file backwards for the end record; the occurrence
// nearest the end wins. Gives its position and fills record, or -1 when no
// whole record begins within reach of the longest comment.
int64_t FindEndOfCentralDirectory(platform::FileHandle archive, EndOfCentralDirectoryRecord* record);

// Reads and checks the first central-directory entry. Null when it passed,
// else the text of the error box that refuses it.
const char* ReadFirstCentralEntry(platform::FileHandle archive, const EndOfCentralDirectoryRecord& record,
                                  CentralDirectoryEntry* entry);

// Streams the member's data, exactly entry.uncompressedSize bytes, to output
// in bounded pieces; memory does not grow with any size the archive declares.
// Null once the whole member is written, else the text of the error box that
// refuses it: "Écriture impossible" when output could not be written, else a
// fault of the member itself. Output may then hold part of the member.
const char* ReadMemberData(platform::FileHandle archive, int32_t archiveStartOffset, const CentralDirectoryEntry& entry,
                           platform::FileHandle output);

// Writes the first member of the archive at archivePath to a new "brm*.TMP"
// file in the temporary folder. extracted 1: tempName holds that file's full
// path and the caller owns the file and removes it. 0: nothing is left behind
// and tempName is empty. Either way the caller shows the result's boxes.
ExtractionResult ExtractFirstMember(const char* archivePath, char (&tempName)[platform::kMaxPath]);
// The same from an archive already open (read from its start whatever its
// position; it stays open); archivePath only names it in the boxes.
ExtractionResult ExtractFirstMember(platform::FileHandle archive, const char* archivePath,
                                    char (&tempName)[platform::kMaxPath]);

}  // namespace brimfell
