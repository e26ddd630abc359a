// Tests of the catalogue files' INI reading: a table of file texts and the
// value each lookup must give, list counting, and lookups from memory.
#include "mirror/ini_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/test_support.h"

namespace {

using brimfell::IniFile;

// A lookup doesn't tell a missing key from an empty value: both are expected as the empty text.
// The label is what a failing case is recognised by.
struct LookupCase {
  const char* what;
  std::string text;
  const char* section;
  const char* key;
  std::string expected;
};

// GoogleTest finds this function by the type of its argument and uses it to print the parameter,
// so it has to stay in the same namespace as LookupCase. Without it a failure would show the raw
// bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.what; }

std::string Repeat(char c, size_t count) { return std::string(count, c); }

// The values show an order of work: blanks are trimmed, then one matching pair of quotes is
// removed, then the result is cut to 259 bytes. With 300 letters in quotes, cutting first would
// lose the closing quote and keep the opening one. Only ASCII letters are matched regardless of
// case, so bytes 0xC9 and 0xE9 stay different. The key "; key" is looked up to show that an
// indented comment isn't stored as an entry.
std::vector<LookupCase> LookupCases() {
  return {
      {"plain value", "[applications]\n1=Alpha\n", "applications", "1", "Alpha"},
      {"section in other letter case", "[Applications]\n1=Alpha\n", "applications", "1", "Alpha"},
      {"key in other letter case", "[alpha]\nPATH=alpha\n", "alpha", "path", "alpha"},
      {"looked up in other letter case", "[alpha]\npath=alpha\n", "ALPHA", "Path", "alpha"},
      {"non-ASCII letters keep their case", "[\xc9t\xe9]\nk=v\n", "\xe9t\xe9", "k", ""},
      {"blanks around key and value", "[s]\n \t key \t=  some value \t\n", "s", "key", "some value"},
      {"blanks inside kept", "[s]\nkey=a  b\n", "s", "key", "a  b"},
      {"blanks inside the brackets", "[  s  ]\nkey=v\n", "s", "key", "v"},
      {"indented section", "   [s]\nkey=v\n", "s", "key", "v"},
      {"key with a blank inside", "[f]\npacked name=file.bin\n", "f", "packed name", "file.bin"},
      {"double quotes removed", "[s]\npath=\"beta app\"\n", "s", "path", "beta app"},
      {"single quotes removed", "[s]\npath='beta'\n", "s", "path", "beta"},
      {"quotes inside blanks removed", "[s]\npath =  \"x\"  \n", "s", "path", "x"},
      {"only one pair removed", "[s]\npath=\"\"x\"\"\n", "s", "path", "\"x\""},
      {"mismatched quotes kept", "[s]\npath=\"x'\n", "s", "path", "\"x'"},
      {"a lone quote kept", "[s]\npath=\"\n", "s", "path", "\""},
      {"an opening quote only kept", "[s]\npath=\"x\n", "s", "path", "\"x"},
      {"quoted empty value", "[s]\npath=\"\"\n", "s", "path", ""},
      {"equals sign in the value", "[s]\nurl=a=b\n", "s", "url", "a=b"},
      {"empty value", "[s]\nkey=\n", "s", "key", ""},
      {"CR LF lines", "[s]\r\nkey=v\r\nother=w\r\n", "s", "key", "v"},
      {"last line without end", "[s]\nkey=v", "s", "key", "v"},
      {"byte-order mark before the first section", "\xEF\xBB\xBF[s]\nkey=v\n", "s", "key", "v"},
      {"8-bit bytes kept", "[s]\nname=Mise \xe0 jour\n", "s", "name", "Mise \xe0 jour"},
      {"comment line", "[s]\n;key=v\nkey=w\n", "s", "key", "w"},
      {"indented comment line", "[s]\n  ; key=v\n", "s", "; key", ""},
      {"semicolon inside a value kept", "[s]\nkey=a;b\n", "s", "key", "a;b"},
      {"key before any section", "key=v\n[s]\n", "s", "key", ""},
      {"line without equals sign", "[s]\njust words\nkey=v\n", "s", "just words", ""},
      {"repeated key: first wins", "[s]\nkey=first\nKEY=second\n", "s", "key", "first"},
      {"repeated section: first wins", "[s]\nkey=first\n[other]\n[S]\nkey=second\n", "s", "key", "first"},
      {"repeated section: its keys are not found", "[s]\na=1\n[s]\nb=2\n", "s", "b", ""},
      {"key of another section", "[s]\nkey=v\n[t]\n", "t", "key", ""},
      {"missing section", "[s]\nkey=v\n", "t", "key", ""},
      {"missing key", "[s]\nkey=v\n", "s", "other", ""},
      {"empty text", "", "s", "key", ""},
      {"section without closing bracket", "[s\nkey=v\n", "s", "key", "v"},
      {"text after the closing bracket", "[s] ; note\nkey=v\n", "s", "key", "v"},
      {"259 bytes kept whole", "[s]\nkey=" + Repeat('x', 259) + "\n", "s", "key", Repeat('x', 259)},
      {"260 bytes cut to 259", "[s]\nkey=" + Repeat('x', 260) + "\n", "s", "key", Repeat('x', 259)},
      {"quoted long value cut after the quotes go", "[s]\nkey=\"" + Repeat('y', 300) + "\"\n", "s", "key",
       Repeat('y', 259)},
  };
}

class IniLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IniLookupTest, GivesTheValueOrTheEmptyText) {
  const LookupCase& c = GetParam();
  IniFile file;
  file.Parse(c.text);
  char value[platform::kMaxPath];
  // The filling makes leftovers visible. A lookup that finds nothing still has to write an empty
  // text, or the "#" characters would show up in the comparison.
  std::memset(value, '#', sizeof value);
  int length = file.GetString(c.section, c.key, value);
  EXPECT_EQ(std::string(value), c.expected);
  // The length returned leaves out the terminating zero and is that of the text after cutting: 259
  // for a value of 260 bytes, 0 for a missing key.
  EXPECT_EQ(length, static_cast<int>(c.expected.size()));
}

// The tests are named by their position in the table, because GoogleTest allows no blanks in such
// names and the labels have them. A case inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Texts, IniLookupTest, ::testing::ValuesIn(LookupCases()),
                         [](const ::testing::TestParamInfo<LookupCase>& info) { return std::to_string(info.index); });

TEST(IniListTest, CountStopsAtTheFirstEmptyOrMissingKey) {
  // The count follows the numbers 1, 2, 3 and not the lines of the file: with keys 1, 2 and 4 it
  // ends at the missing 3 and gives 2, while 3, 1, 2 in mixed order gives 3. A key written "01" is
  // not the key "1".
  struct Case {
    const char* what;
    const char* text;
    int expected;
  } cases[] = {
      {"keys 1, 2 and 4", "[Applications]\n1=a\n2=b\n4=d\n", 2},
      {"empty value ends the list", "[applications]\n1=a\n2=\n3=c\n", 1},
      {"quoted empty value ends the list", "[applications]\n1=a\n2=\"\"\n3=c\n", 1},
      {"no key 1", "[applications]\n2=b\n", 0},
      {"leading zero is another key", "[applications]\n01=a\n", 0},
      {"no section", "[other]\n1=a\n", 0},
      {"keys in any order", "[applications]\n3=c\n1=a\n2=b\n", 3},
  };
  for (const Case& c : cases) {
    IniFile file;
    file.Parse(c.text);
    EXPECT_EQ(brimfell::CountListEntries(file, "applications"), c.expected) << c.what;
  }
}

TEST(IniListTest, EntriesAreReadByNumber) {
  IniFile file;
  // Entry 10 can be read although 3 to 9 are missing. A gap ends the count but doesn't hide the
  // entries behind it.
  file.Parse("[files]\n1=first\n2 = second\n10=tenth\n");
  char value[platform::kMaxPath];
  EXPECT_EQ(brimfell::GetListEntry(file, "Files", 2, value), 6);
  EXPECT_STREQ(value, "second");
  brimfell::GetListEntry(file, "files", 10, value);
  EXPECT_STREQ(value, "tenth");
  // The buffer still holds "tenth" from the lookup before, so the empty text shows that a missing
  // entry overwrites it.
  brimfell::GetListEntry(file, "files", 3, value);
  EXPECT_STREQ(value, "");
}

TEST(IniFileTest, MissingFileHoldsNothing) {
  testsupport::ScratchFolder folder;
  IniFile file;
  // Loading a path that doesn't exist is no error for the caller; lookups then behave as they do
  // for an empty text.
  file.Load((folder.path() + "/absent.tsl").c_str());
  // Starts out filled so that the test notices a lookup which returns 0 but leaves the old text in
  // place.
  char value[platform::kMaxPath] = "stale";
  EXPECT_EQ(file.GetString("applications", "1", value), 0);
  EXPECT_STREQ(value, "");
}

// The file is read once: lookups after it has changed on disk still give
// what was loaded, which is what lets a long list be walked without
// reading the file again for every entry.
TEST(IniFileTest, LookupsComeFromWhatWasLoaded) {
  testsupport::ScratchFolder folder;
  std::string text = "[files]\n";
  for (int i = 1; i <= 20000; ++i) text += std::to_string(i) + "=file" + std::to_string(i) + "\n";
  std::string path = folder.Write("list.ini", text);
  IniFile file;
  file.Load(path.c_str());
  // If a lookup went back to the disk, the count below would be 1 and the first entry "changed".
  folder.Write("list.ini", "[files]\n1=changed\n");
  EXPECT_EQ(brimfell::CountListEntries(file, "files"), 20000);
  char value[platform::kMaxPath];
  brimfell::GetListEntry(file, "files", 1, value);
  EXPECT_STREQ(value, "file1");
  // The last entry shows that the long list was loaded whole, not just its beginning.
  brimfell::GetListEntry(file, "files", 20000, value);
  EXPECT_STREQ(value, "file20000");
}

TEST(IniFileTest, LoadReplacesTheFormerContent) {
  IniFile file;
  file.Parse("[s]\nkey=old\n");
  // The second text takes the place of the first and isn't added to it. The sections have
  // different names so that a leftover [s] would still answer with "old".
  file.Parse("[t]\nkey=new\n");
  char value[platform::kMaxPath];
  file.GetString("s", "key", value);
  EXPECT_STREQ(value, "");
  file.GetString("t", "key", value);
  EXPECT_STREQ(value, "new");
}

}  // namespace
