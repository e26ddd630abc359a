// The catalogue files of the update site ("lodestan.tsl" and the file list
// inside each "lodestan_tsl.zip"): INI text read once into memory, then
// looked up by section and key as often as the run needs.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/files.h"

namespace brimfell {

// Reading rules, as the update client's own reader has them:
// - "[name]" opens a section; "key = value" gives a key of the current
//   section; lines before the first section, lines without "=" and lines
//   whose first non-blank character is ";" (comments) give nothing;
// - section and key names match without regard to ASCII letter case;
// - blanks (spaces, tabs) around names and values are ignored, and a value
//   enclosed in a matching pair of single or double quotes loses that pair;
// - a value longer than kMaxPath - 1 bytes is cut to that length;
// - a section or key that appears again is ignored: the first one wins, and
//   keys under a repeated section header are never found;
// - bytes are kept as they are (8-bit text; a UTF-8 byte-order mark at the
//   start of the file is dropped).
class IniFile {
public:
  // Reads and indexes the whole file; a missing or unreadable file holds
  // nothing, so every lookup gives the empty text.
  void Load(const char* path);
  // The same from a file already open (read from its start; it stays open).
  void Load(platform::FileHandle file);
  // Parses text already in memory, under the same rules.
  void Parse(const std::string& text);

  // Copies the value into out, or the empty text when the section, the key
  // or the value is missing; gives its length.
  int GetString(const char* section, const char* key, char (&out)[platform::kMaxPath]) const;

private:
  using Keys = std::unordered_map<std::string, std::string>;  // Folded key name → value.
  std::unordered_map<std::string, Keys> sections_;            // Folded section name → its keys.
};

// Number of entries of a list section: the keys "1", "2", ... counted until
// the first whose value is empty or absent.
int CountListEntries(const IniFile& file, const char* section);

// The value of key number (decimal, no leading zeros) of section.
int GetListEntry(const IniFile& file, const char* section, int number, char (&out)[platform::kMaxPath]);

}  // namespace brimfell
