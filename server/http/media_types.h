// Media types of served files: the system's table of extensions (or a small
// built-in one where it is missing), and the charset a text file is sent with.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "platform/files.h"

namespace brimfell {

constexpr char kSystemMediaTypes[] = "/etc/mime.types";
constexpr char kDefaultMediaType[] = "application/octet-stream";
// A text file's charset is judged by its first bytes: enough for any real
// text to show a non-ASCII character if it has one near the top, and one
// read that the page cache usually holds already.
constexpr size_t kCharsetSampleSize = 4096;

// Extension (lower case, no dot) to media type.
class MediaTypeTable {
public:
  // The file's table (lines "type ext ext ...", "#" comments; the first line
  // naming an extension wins); the built-in one when the file cannot be read.
  static MediaTypeTable FromFile(const char* path);
  static MediaTypeTable BuiltIn();

  // The type of a path's last component by its extension in any letter case;
  // kDefaultMediaType when it has none or the table does not know it. A
  // leading dot (".profile") starts no extension.
  const char* TypeOfName(const char* path) const;

private:
  std::unordered_map<std::string, std::string> types_;
};

// The process's table: the system's, read once on first use (thread-safe).
const char* MediaTypeOfName(const char* path);

// "utf-8" when the bytes are valid UTF-8 (a sequence cut by the end of a
// sample of the full kCharsetSampleSize counts as valid), else "windows-1252", the code page the server's own
// pages use; null for a type that is not text/*.
const char* TextCharset(const char* mediaType, const char* sample, size_t count);
// The same for a file's first kCharsetSampleSize bytes, read without moving
// its position; a read error counts as an empty sample.
const char* TextCharsetOfFile(const char* mediaType, platform::FileHandle file);

}  // namespace brimfell
