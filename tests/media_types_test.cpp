// Media types by extension, from a real table file and from the built-in
// one, and the charset a text file is sent with.
#include "server/http/media_types.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/test_support.h"

namespace brimfell {
namespace {

// Checks the lookup from file name to media type and the choice of charset for text. The type
// tests build a table from a file written on the spot, from a path that does not exist, or through
// the shared lookup, then compare answers by content. The charset tests judge bytes in memory
// first, then the same rule through an open file handle.
struct TypeCase {
  const char* name;
  const char* type;
};

TEST(MediaTypes, ReadsATableFile) {
  testsupport::ScratchFolder scratch;
  std::string path = scratch.path() + "/mime.types";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the table is read back. The lines mix tabs, runs of spaces, leading blanks, a trailing
  // comment, a type without extensions and a CRLF ending, which must not become part of "css".
  std::ofstream(path) << "# comment text/plain txt\n"
                         "text/plain\t\ttxt text\n"
                         "image/x-Mixed  MiX\n"
                         "text/x-second txt other   # a later line loses\n"
                         "\n"
                         "application/x-none\n"
                         "   text/css css\r\n";
  MediaTypeTable table = MediaTypeTable::FromFile(path.c_str());
  // The text after the last dot of the last path component decides: "notes..v2.text" gives "text",
  // while the dot in "dir.txt/file" belongs to a folder. A name that merely starts with its dot
  // has no extension. Extensions match in either case, but the type keeps its spelling, as in
  // "image/x-Mixed".
  const TypeCase cases[] = {
      {"/srv/a.txt", "text/plain"},          {"/srv/A.TXT", "text/plain"},
      {"/srv/notes..v2.text", "text/plain"}, {"/srv/pic.mix", "image/x-Mixed"},
      {"/srv/x.other", "text/x-second"},     {"/srv/s.css", "text/css"},
      {"/srv/a.png", kDefaultMediaType},  // The file's table alone counts.
      {"/srv/.txt", kDefaultMediaType},      {"/srv/noext", kDefaultMediaType},
      {"/srv/dot.", kDefaultMediaType},      {"/srv/dir.txt/file", kDefaultMediaType},
  };
  for (const TypeCase& c : cases) EXPECT_STREQ(table.TypeOfName(c.name), c.type) << c.name;
}

TEST(MediaTypes, FallsBackToTheBuiltInTable) {
  // A file that cannot be opened is no error to the caller: the table returned still answers.
  MediaTypeTable table = MediaTypeTable::FromFile("/nonexistent/mime.types");
  const TypeCase cases[] = {
      {"index.html", "text/html"},
      {"a.HTM", "text/html"},
      {"r.txt", "text/plain"},
      {"s.css", "text/css"},
      {"app.js", "text/javascript"},
      {"d.json", "application/json"},
      {"p.png", "image/png"},
      {"p.JPG", "image/jpeg"},
      {"p.jpeg", "image/jpeg"},
      {"g.gif", "image/gif"},
      {"v.svg", "image/svg+xml"},
      {"doc.pdf", "application/pdf"},
      {"a.zip", "application/zip"},
      {"f.xml", "application/xml"},
      {"favicon.ico", "image/vnd.microsoft.icon"},
      {"setup.exe", kDefaultMediaType},
      {"lodestan.tsl", kDefaultMediaType},
  };
  for (const TypeCase& c : cases) EXPECT_STREQ(table.TypeOfName(c.name), c.type) << c.name;
}

TEST(MediaTypes, TheSystemTableIsUsedWhenPresent) {
  // deps.sh installs it; these are the answers it gives.
  EXPECT_STREQ(MediaTypeOfName("/srv/index.html"), "text/html");
  EXPECT_STREQ(MediaTypeOfName("/srv/photo.JPEG"), "image/jpeg");
  EXPECT_STREQ(MediaTypeOfName("/srv/setup.bin"), kDefaultMediaType);
  EXPECT_STREQ(MediaTypeOfName("/srv/book.epub"), "application/epub+zip");  // Not in the built-in table.
}

struct CharsetCase {
  // A std::string carries its length, which the call needs beside the pointer.
  std::string sample;
  const char* charset;
};

TEST(MediaTypes, ATextFileIsUtf8OnlyWhenItsStartIsValid) {
  // In the full-sample case, kCharsetSampleSize - 2 letters and two bytes fill the sample exactly.
  // E2 announces three bytes, so the missing third may lie beyond it.
  const CharsetCase cases[] = {
      {"plain ASCII\r\n", "utf-8"},
      {"", "utf-8"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81", "utf-8"},
      // A full sample may end inside a character; a whole file may not.
      {std::string(kCharsetSampleSize - 2, 'a') + "\xE2\x82", "utf-8"},
      {"cut at the end \xE2\x82", "windows-1252"},
      {"caf\xE9", "windows-1252"},
      {"\x80 euro", "windows-1252"},
      {"\xC0\xAF", "windows-1252"},          // Overlong "/".
      {"\xED\xA0\x80", "windows-1252"},      // A surrogate.
      {"\xF4\x90\x80\x80", "windows-1252"},  // Past U+10FFFF.
      {"\xC3\x28", "windows-1252"},          // A lead byte without its continuation.
      {"\xFF", "windows-1252"},
  };
  for (const CharsetCase& c : cases) {
    EXPECT_STREQ(TextCharset("text/plain", c.sample.data(), c.sample.size()), c.charset) << c.sample;
  }
  // A null result means no charset is sent, even for "{}", which is valid UTF-8.
  EXPECT_EQ(TextCharset("image/png", "\x89PNG", 4), nullptr);
  EXPECT_EQ(TextCharset("application/json", "{}", 2), nullptr);
}

TEST(MediaTypes, OnlyTheSampleOfAFileIsJudgedAndItsPositionStays) {
  testsupport::ScratchFolder scratch;
  std::string path = scratch.path() + "/late.txt";
  // Valid for the first kCharsetSampleSize bytes, a Windows-1252 byte after.
  std::ofstream(path, std::ios::binary) << std::string(kCharsetSampleSize, 'a') << "\xE9";
  std::string early = scratch.path() + "/early.txt";
  // E9 is the last byte but one of the sample and the space the last, so the sequence is broken,
  // not cut off.
  std::ofstream(early, std::ios::binary) << std::string(kCharsetSampleSize - 2, 'a') << "\xE9 ";
  platform::FileHandle file = platform::OpenExistingForRead(path.c_str());
  ASSERT_NE(file, platform::kInvalidFile);
  // A position other than 0 shows both that sampling starts at the beginning and that the old
  // position is restored. Read from 7, the sample would reach the E9.
  platform::SeekFile(file, 7, platform::SeekFrom::Begin);
  EXPECT_STREQ(TextCharsetOfFile("text/plain", file), "utf-8");
  // Seeking by 0 from the current position reports it without moving.
  EXPECT_EQ(platform::SeekFile(file, 0, platform::SeekFrom::Current), 7);
  platform::CloseFile(file);
  file = platform::OpenExistingForRead(early.c_str());
  ASSERT_NE(file, platform::kInvalidFile);
  EXPECT_STREQ(TextCharsetOfFile("text/plain", file), "windows-1252");
  platform::CloseFile(file);
}

}  // namespace
}  // namespace brimfell
