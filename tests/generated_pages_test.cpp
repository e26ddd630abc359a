// The folder listing and the not-found page, byte for byte, over real folders
// with fixed times; where their bytes are kept (memory, else a file without a
// name) and that nothing is left in the temporary folder, also when the
// engine sends them to clients that give up half-way.
#include "server/pages/generated_pages.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/served_folder.h"
#include "mirror/mirror_state.h"
#include "platform/sockets.h"
#include "server/engine/network.h"
#include "server/engine/server_state.h"
#include "shell/control_ids.h"
#include "tests/test_support.h"
#include "toolkit/dialog.h"

namespace brimfell {
namespace {

using platform::FileHandle;
using platform::kInvalidFile;
using platform::kMaxPath;

constexpr int kTestPort = 8080;  // Not the default, so the footer must really read it.

// 2021-03-04 05:06:59 UTC: single-digit day and month, seconds to be dropped.
constexpr time_t kMarch4th2021 = 1614834419;
// 2009-12-31 23:59:01 UTC.
constexpr time_t kNewYearsEve2009 = 1262303941;
// 2024-06-15 22:30:00 UTC.
constexpr time_t kJune15th2024 = 1718490600;

const std::string kBodyLine =
    "<body bgcolor=\"#FFFFFF\" text=\"#000000\" link=\"#000080\" vlink=\"#800080\" alink=\"#FF0000\">\r\n";
const std::string kParentLine =
    "<a href=\"../\">Parent</a>" + std::string(22, ' ') + "-" + std::string(21, ' ') + "- \r\n";

std::string Spaces(int count) { return std::string(static_cast<size_t>(count), ' '); }

std::string ListingHead(const std::string& shownPath) {
  return "<html>\r\n<head>\r\n<title>R\xE9pertoire " + shownPath + "</title>\r\n</head>" + kBodyLine +
         "<h1>R\xE9pertoire " + shownPath + "</h1>\r\n" +
         // Three columns of 23 characters, each followed by one space.
         "<pre>Nom" + Spaces(20) + " Date modification" + Spaces(6) + " Taille" + Spaces(17) + " <HR />\r\n";
}

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

std::string ListingTail() {
  return "<hr /></pre><adress>Brimfell at " + HostName() + " on port " + std::to_string(kTestPort) +
         "</adress><BR>\r\n</body>\r\n</html>\r\n";
}

std::string NotFoundPage(const std::string& shownPath) {
  return "<html>\r\n<head>\r\n<title>NOT FOUND " + shownPath + "</title>\r\n</head>" + kBodyLine +
         "<center>404 NOT FOUND <B>" + shownPath + "</B></center><BR>\r\n</body>\r\n</html>\r\n";
}

// One entry line from its parts as they must appear on the page; sizeField is
// the right-aligned size column, 8 characters or more.
std::string EntryLine(const std::string& href, const std::string& text, int fillerSpaces, const std::string& date,
                      const std::string& sizeField) {
  return "<a href=\"" + href + "\">" + text + "</a>" + Spaces(fillerSpaces) + " " + date + Spaces(8) + sizeField +
         "\r\n";
}

// The entry lines in the listing's order: "Parent", then by name. For names
// without capital letters that is their byte order, which the map keeps (the
// case rule has a test of its own); a single name may have any letters. The
// folder must hold exactly those names.
std::string EntriesInListingOrder(const std::string& folder, const std::map<std::string, std::string>& lines) {
  std::string result = kParentLine;
  DIR* dir = opendir(folder.c_str());
  EXPECT_NE(dir, nullptr) << folder;
  size_t seen = 0;
  while (dir && readdir(dir)) ++seen;
  if (dir) closedir(dir);
  EXPECT_EQ(seen, lines.size() + 2) << "the folder holds other names";
  for (const auto& [name, line] : lines) {
    if (lines.size() > 1) {
      EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << name;
    }
    result += line;
  }
  return result;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (struct dirent* d = readdir(dir)) {
      std::string name = d->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

void SetMtime(const std::string& path, time_t mtime) {
  struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A file of the given size; large ones are sparse, so they take no space.
void MakeFile(const std::string& path, int64_t size, time_t mtime) {
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(ftruncate(fd, size), 0) << path;
  close(fd);
  SetMtime(path, mtime);
}

void MakeFolder(const std::string& path, time_t mtime) {
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
  SetMtime(path, mtime);
}

class GeneratedPagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    base_ = scratch_.path();
    temp_ = base_ + "/temp/";
    root_ = base_ + "/root";
    ASSERT_EQ(mkdir(temp_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(root_.c_str(), 0755), 0);
    environment_.Set("TMPDIR", temp_);
    SetRootFolder(root_.c_str());
  }

  void TearDown() override {
    EXPECT_EQ(FolderNames(temp_), std::vector<std::string>{}) << "page files left behind";
    SetPageMemoryBudget(kPageMemoryBudget);
    SetRootFolder("");
  }

  // The bytes of a page as the request handler sends them, from memory or
  // from its file; checks that it has no name while it is held.
  std::string PageText(const PageBytes& page) {
    EXPECT_EQ(FolderNames(temp_), std::vector<std::string>{}) << "a page held has a name";
    if (page.InMemory()) return std::string(page.Bytes(), static_cast<size_t>(page.Size()));
    std::string text(static_cast<size_t>(page.Size()), '\0');
    EXPECT_EQ(platform::ReadFileAt(page.File(), text.data(), text.size(), 0), page.Size());
    EXPECT_EQ(platform::FileSize(page.File()), page.Size());
    struct stat st;
    EXPECT_EQ(fstat(page.File(), &st), 0);
    EXPECT_EQ(st.st_nlink, 0u) << "a page's file has no name";
    return text;
  }

  std::string Listing(const std::string& requestPath) {
    PageBytes page;
    EXPECT_TRUE(WriteDirectoryListing(&page, requestPath.c_str(), kTestPort));
    return PageText(page);
  }

  std::string NotFound(const std::string& requestPath) {
    PageBytes page;
    EXPECT_TRUE(WriteNotFoundPage(&page, requestPath.c_str()));
    return PageText(page);
  }

  testsupport::ScratchFolder scratch_;
  testsupport::ScopedEnvironment environment_;
  std::string base_, temp_, root_;
};

TEST_F(GeneratedPagesTest, ListsAFolderWithItsColumnsLinedUp) {
  MakeFile(root_ + "/abcdefghijklmnopqrstuv", 0, kMarch4th2021);
  MakeFile(root_ + "/abcdefghijklmnopqrstuvw", 1024, kNewYearsEve2009);
  MakeFile(root_ + "/abcdefghijklmnopqrstuvwx", 1536, kJune15th2024);
  MakeFolder(root_ + "/0123456789abcdefghijkl", kMarch4th2021);
  MakeFile(root_ + "/short.txt", 1025, kNewYearsEve2009);
  std::map<std::string, std::string> lines = {
      // 22 characters: one space of filler, then the column's own space.
      {"abcdefghijklmnopqrstuv",
       "<a href=\"abcdefghijklmnopqrstuv\">abcdefghijklmnopqrstuv</a>  04/03/2021 05:06            0   \r\n"},
      // 23 characters: no filler.
      {"abcdefghijklmnopqrstuvw",
       "<a href=\"abcdefghijklmnopqrstuvw\">abcdefghijklmnopqrstuvw</a> 31/12/2009 23:59         1024   \r\n"},
      // 24 characters: no filler, the date moves right by one.
      {"abcdefghijklmnopqrstuvwx",
       "<a href=\"abcdefghijklmnopqrstuvwx\">abcdefghijklmnopqrstuvwx</a> 15/06/2024 22:30         1.50 Ko\r\n"},
      // A 22-character folder is 23 with its "/".
      {"0123456789abcdefghijkl",
       "<a href=\"0123456789abcdefghijkl/\">0123456789abcdefghijkl/</a> 04/03/2021 05:06          -     \r\n"},
      {"short.txt", "<a href=\"short.txt\">short.txt</a>               31/12/2009 23:59         1.00 Ko\r\n"},
  };
  std::string expected = ListingHead("/") + EntriesInListingOrder(root_, lines) + ListingTail();
  EXPECT_EQ(Listing("/"), expected);
}

// The page's visible text of a line: tags dropped, each character reference
// one character, each UTF-8 sequence one character.
std::string VisibleText(const std::string& line) {
  std::string visible;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '<') {
      i = line.find('>', i);
    } else if (line[i] == '&') {
      i = line.find(';', i);
      visible += '?';
    } else if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) {
      visible += line[i];
    }
  }
  return visible;
}

TEST_F(GeneratedPagesTest, DateAndSizeStartUnderTheirHeadingsForAnyShortName) {
  // The last name has 22 characters in 23 bytes: counting bytes would take
  // its one space of filler away.
  const char* names[] = {"a", "R&D <draft> \"v2\".txt", "caf\xC3\xA9 cr\xC3\xA8me.txt", "\xE9t\xE9.txt",
                         "ccccccccccccccccccccc\xC3\xA9"};
  for (const char* name : names) MakeFile(root_ + "/" + name, 10240, kMarch4th2021);
  std::string page = Listing("/");
  size_t start = page.find("<pre>");
  ASSERT_NE(start, std::string::npos);
  std::vector<std::string> pageLines;
  for (size_t end; (end = page.find("\r\n", start)) != std::string::npos; start = end + 2)
    pageLines.push_back(VisibleText(page.substr(start, end - start)));
  const std::string& heading = pageLines[0];
  size_t dateColumn = heading.find("Date modification");
  size_t sizeColumn = heading.find("Taille");
  int entries = 0;
  for (const std::string& line : pageLines) {
    if (line.find("04/03/2021") == std::string::npos) continue;
    ++entries;
    EXPECT_EQ(line.find("04/03/2021"), dateColumn) << line;
    EXPECT_EQ(line.find("10.00 Ko"), sizeColumn) << line;
  }
  EXPECT_EQ(entries, 5);
}

struct NameCase {
  const char* name;
  bool isFolder;
  const char* href;
  const char* text;
  int fillerSpaces;
};

// Names a Linux folder can hold that a page must neither break on nor be
// broken by: each links to itself and shows as itself.
const NameCase kNameCases[] = {
    {"R&D notes.txt", false, "R%26D%20notes.txt", "R&amp;D notes.txt", 10},
    {"<script>x", false, "%3Cscript%3Ex", "&lt;script&gt;x", 14},
    {"say \"hi\".txt", false, "say%20%22hi%22.txt", "say &quot;hi&quot;.txt", 11},
    {"caf\xC3\xA9.txt", false, "caf%C3%A9.txt", "caf&#233;.txt", 15},
    {"\xF0\x9F\x93\x81 box", true, "%F0%9F%93%81%20box/", "&#128193; box/", 17},
    // Not UTF-8: the bytes of a name written in Windows-1252.
    {"\xE9t\xE9 \x80.txt", false, "%E9t%E9%20%80.txt", "&#233;t&#233; &#8364;.txt", 14},
    {"tab\there", false, "tab%09here", "tab&#65533;here", 15},
    {"50% off?#1", false, "50%25%20off%3F%231", "50% off?#1", 13},
    {"a'b=c;d,e+f(g)!", false, "a%27b%3Dc%3Bd%2Ce%2Bf%28g%29%21", "a'b=c;d,e+f(g)!", 8},
    {"~user-name_1.2", false, "~user-name_1.2", "~user-name_1.2", 9},
};

TEST_F(GeneratedPagesTest, NamesAreEscapedForTheLinkAndForTheText) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.text);
    std::string folder = root_ + "/case";
    MakeFolder(folder, kMarch4th2021);
    std::string entry = folder + "/" + c.name;
    if (c.isFolder) MakeFolder(entry, kNewYearsEve2009);
    else MakeFile(entry, 42, kNewYearsEve2009);
    std::string size = c.isFolder ? "  -     " : "   42   ";
    std::string line = EntryLine(c.href, c.text, c.fillerSpaces, "31/12/2009 23:59", size);
    EXPECT_EQ(Listing("/case/"),
              ListingHead("/case/") + EntriesInListingOrder(folder, {{c.name, line}}) + ListingTail());
    std::filesystem::remove_all(folder);
  }
}

TEST_F(GeneratedPagesTest, LongestNamesAreWrittenWhole) {
  // 255 bytes is the longest name; these give the longest link and the
  // longest text one entry can have.
  std::string quotes(255, '"');
  std::string stray(255, '\x81');
  MakeFile(root_ + "/" + quotes, 7, kMarch4th2021);
  MakeFolder(root_ + "/" + stray, kMarch4th2021);
  std::string quotesHref, quotesText, strayHref, strayText;
  for (int i = 0; i < 255; ++i) {
    quotesHref += "%22";
    quotesText += "&quot;";
    strayHref += "%81";
    strayText += "&#65533;";
  }
  std::map<std::string, std::string> lines = {
      {quotes, EntryLine(quotesHref, quotesText, 0, "04/03/2021 05:06", "    7   ")},
      {stray, EntryLine(strayHref + "/", strayText + "/", 0, "04/03/2021 05:06", "  -     ")},
  };
  EXPECT_EQ(Listing("/"), ListingHead("/") + EntriesInListingOrder(root_, lines) + ListingTail());
}

struct SizeCase {
  int64_t size;
  const char* text;
};

const SizeCase kSizeCases[] = {
    {0, "0   "},
    {1, "1   "},
    {1024, "1024   "},
    {1025, "1.00 Ko"},
    {1035, "1.01 Ko"},
    {1536, "1.50 Ko"},
    {1048575, "1023.99 Ko"},
    {1048576, "1024.00 Ko"},
    {1048577, "1.00 Mo"},
    {1059062, "1.01 Mo"},
    {1572864, "1.50 Mo"},
    {1073741823, "1023.99 Mo"},
    {1073741824, "1024.00 Mo"},
    {1073741825, "1.000 Go"},
    {1075000000, "1.001 Go"},
    {1610612736, "1.500 Go"},
    {2147483647, "1.999 Go"},
    // From 2 GiB on, the low 32 bits would show a negative or a small size.
    {2147483648, "2.000 Go"},
    {4294968832, "4.000 Go"},
    {5000000000, "4.656 Go"},
};

TEST(FormatFileSizeTest, FollowsTheThresholdTable) {
  char text[kSizeTextCapacity];
  for (const SizeCase& c : kSizeCases) EXPECT_STREQ(FormatFileSize(c.size, text), c.text) << c.size;
}

TEST_F(GeneratedPagesTest, SizesAreRightAlignedAndNeverCut) {
  std::map<std::string, std::string> lines;
  for (const SizeCase& c : kSizeCases) {
    // Appended rather than "f" + std::to_string(...), which GCC 12 reports
    // falsely as an overlapping copy (-Wrestrict) in an optimised build.
    std::string name = "f";
    name += std::to_string(c.size);
    MakeFile(root_ + "/" + name, c.size, kMarch4th2021);
    std::string field = c.text;
    if (field.size() < 8) field.insert(0, 8 - field.size(), ' ');
    lines[name] = EntryLine(name, name, 23 - static_cast<int>(name.size()), "04/03/2021 05:06", field);
  }
  EXPECT_EQ(Listing("/"), ListingHead("/") + EntriesInListingOrder(root_, lines) + ListingTail());
}

TEST_F(GeneratedPagesTest, AListingLargerThanOneWriteIsWhole) {
  // Some thousand lines: far more than the writer gathers before each write.
  constexpr int kEntries = 1500;
  std::map<std::string, std::string> lines;
  for (int i = 0; i < kEntries; ++i) {
    std::string name = "entry-" + std::to_string(100000 + i) + ".dat";
    MakeFile(root_ + "/" + name, i % 1000, kMarch4th2021);
    std::string size = std::to_string(i % 1000) + "   ";
    lines[name] = EntryLine(name, name, 7, "04/03/2021 05:06", Spaces(8 - static_cast<int>(size.size())) + size);
  }
  std::string page = Listing("/");
  std::string expected = ListingHead("/") + EntriesInListingOrder(root_, lines) + ListingTail();
  // Too long to print whole: say where the two part.
  auto [pageAt, expectedAt] = std::mismatch(page.begin(), page.end(), expected.begin(), expected.end());
  EXPECT_TRUE(page == expected) << "sizes " << page.size() << " and " << expected.size() << ", first difference at "
                                << (pageAt - page.begin()) << ": "
                                << std::string(pageAt, pageAt + std::min<ptrdiff_t>(80, page.end() - pageAt));
}

TEST_F(GeneratedPagesTest, TimesAreShownInUtcWhateverTheLocalZone) {
  MakeFile(root_ + "/late.txt", 3, kJune15th2024);
  std::string page;
  {
    testsupport::ScopedEnvironment zone;
    zone.Set("TZ", "XXX-1");  // One hour east of UTC: 22:30 UTC is 23:30 there.
    tzset();
    page = Listing("/");
  }
  tzset();
  std::string line = EntryLine("late.txt", "late.txt", 15, "15/06/2024 22:30", "    3   ");
  EXPECT_EQ(page, ListingHead("/") + EntriesInListingOrder(root_, {{"late.txt", line}}) + ListingTail());
}

TEST_F(GeneratedPagesTest, AnEmptyFolderHasOnlyItsParentLine) {
  MakeFolder(root_ + "/empty", kMarch4th2021);
  EXPECT_EQ(Listing("/empty/"), ListingHead("/empty/") + kParentLine + ListingTail());
}

TEST_F(GeneratedPagesTest, EntriesAreSortedByNameWhateverTheLetterCase) {
  // Created in an order unlike the listing's; "_" lies between the capitals
  // and the small letters in byte order, "[" likewise.
  const char* created[] = {"zeta.txt", "Beta", "apple", "_notes", "Apple", "alpha.TXT", "B", "[x]", "10", "2", "b"};
  for (const char* name : created) MakeFile(root_ + "/" + name, 1, kMarch4th2021);
  MakeFolder(root_ + "/Docs", kMarch4th2021);
  std::string page = Listing("/");
  std::vector<std::string> order;
  for (size_t at = 0; (at = page.find("<a href=\"", at)) != std::string::npos;) {
    at += 9;
    order.push_back(page.substr(at, page.find('"', at) - at));
  }
  std::vector<std::string> expected = {"../",   "10", "2", "%5Bx%5D", "_notes", "alpha.TXT", "Apple",
                                       "apple", "B",  "b", "Beta",    "Docs/",  "zeta.txt"};
  // Names equal but for case come by their bytes: capitals first.
  EXPECT_EQ(order, expected);
}

TEST_F(GeneratedPagesTest, TheEmptyPathListsTheServedFolder) {
  MakeFile(root_ + "/top.txt", 10, kMarch4th2021);
  std::string line = EntryLine("top.txt", "top.txt", 16, "04/03/2021 05:06", "   10   ");
  EXPECT_EQ(Listing(""), ListingHead("") + EntriesInListingOrder(root_, {{"top.txt", line}}) + ListingTail());
}

TEST_F(GeneratedPagesTest, TheFolderIsFoundWithOrWithoutItsSeparators) {
  MakeFolder(root_ + "/sub", kMarch4th2021);
  MakeFile(root_ + "/sub/inner.txt", 10, kMarch4th2021);
  // A sibling whose name is the served folder's with "sub" glued on: a
  // path without its leading "/" must not reach it.
  MakeFolder(root_ + "sub", kMarch4th2021);
  MakeFile(root_ + "sub/outside.txt", 10, kMarch4th2021);
  std::string entries = EntriesInListingOrder(
      root_ + "/sub", {{"inner.txt", EntryLine("inner.txt", "inner.txt", 14, "04/03/2021 05:06", "   10   ")}});
  for (const char* path : {"/sub/", "/sub", "sub/", "sub"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Listing(path), ListingHead(path) + entries + ListingTail());
  }
  SetRootFolder((root_ + "/").c_str());
  EXPECT_EQ(Listing("/sub/"), ListingHead("/sub/") + entries + ListingTail());
}

struct PathCase {
  const char* path;
  const char* shown;
};

// Request paths as the request handler passes them (already percent-decoded)
// and as both pages must show them.
const PathCase kPathCases[] = {
    {"/a<b/", "/a&lt;b/"},
    {"/x&y\">z'", "/x&amp;y&quot;&gt;z'"},
    {"/back\\slash", "/back\\slash"},
    {"/caf\xC3\xA9/", "/caf&#233;/"},
    {"/\xF0\x9F\x98\x80", "/&#128512;"},
    {"/\xE9t\xE9", "/&#233;t&#233;"},           // Windows-1252 bytes.
    {"/\x80\x81", "/&#8364;&#65533;"},          // 0x81 has no Windows-1252 character.
    {"/\xC0\xAF", "/&#192;&#175;"},             // An overlong "/" is two stray bytes,
    {"/\xE0\x80\xAF", "/&#224;&#8364;&#175;"},  // and so is its three-byte form.
    {"/\xED\xA0\x80", "/&#237;&#160;&#8364;"},  // A surrogate is not a character.
    {"/\xE2\x82", "/&#226;&#8218;"},            // A sequence cut short.
    {"/\xC2\x80", "/&#65533;"},                 // A C1 control, which browsers would re-read.
    {"/line\r\nbreak", "/line&#65533;&#65533;break"},
};

TEST_F(GeneratedPagesTest, TheNotFoundPageShowsThePathEscaped) {
  for (const PathCase& c : kPathCases) EXPECT_EQ(NotFound(c.path), NotFoundPage(c.shown)) << c.shown;
}

TEST_F(GeneratedPagesTest, TheListingShowsThePathEscaped) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.shown);
    std::string folder = root_ + c.path;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    EXPECT_EQ(Listing(c.path), ListingHead(c.shown) + kParentLine + ListingTail());
    rmdir(folder.c_str());
  }
}

TEST_F(GeneratedPagesTest, AnOverlongFolderNameAnswersTheNotFoundPage) {
  // The served folder, "/" and the name must fit in 259 bytes: exactly the
  // names the request handler can map, so that a folder it found is listed.
  size_t longestFitting = platform::kMaxPath - 1 - root_.size() - 1;
  ASSERT_LT(longestFitting, 255u) << "the test folder's path is too short for this test";
  std::string fits(longestFitting, 'n');
  std::string tooLong(longestFitting + 1, 'n');
  MakeFolder(root_ + "/" + fits, kMarch4th2021);
  MakeFolder(root_ + "/" + tooLong, kMarch4th2021);
  EXPECT_EQ(Listing("/" + fits), ListingHead("/" + fits) + kParentLine + ListingTail());
  for (const std::string& path : {"/" + fits + "/", "/" + tooLong, "/" + tooLong + "/"})
    EXPECT_EQ(Listing(path), NotFoundPage(path));
}

TEST_F(GeneratedPagesTest, AHugePathIsShownWhole) {
  std::string path = "/", shown = "/";
  for (int i = 0; i < 30000; ++i) {
    path += "<&\xC3\xA9";
    shown += "&lt;&amp;&#233;";
  }
  EXPECT_EQ(NotFound(path), NotFoundPage(shown));
  EXPECT_EQ(Listing(path), NotFoundPage(shown));
}

TEST_F(GeneratedPagesTest, WithoutAServedFolderNothingIsListed) {
  SetRootFolder("");
  EXPECT_EQ(Listing("/"), NotFoundPage("/"));
  EXPECT_EQ(Listing(""), NotFoundPage(""));
}

TEST_F(GeneratedPagesTest, AFolderThatCannotBeReadGivesHeadingAndFooter) {
  EXPECT_EQ(Listing("/vanished/"), ListingHead("/vanished/") + ListingTail());
}

TEST_F(GeneratedPagesTest, PagesNeedNoTemporaryFolderWhileMemoryLasts) {
  std::string missing = base_ + "/no-such-folder/";
  environment_.Set("TMPDIR", missing);
  PageBytes listing, notFound;
  ASSERT_TRUE(WriteDirectoryListing(&listing, "/", kTestPort));
  ASSERT_TRUE(WriteNotFoundPage(&notFound, "/x"));
  EXPECT_TRUE(listing.InMemory());
  EXPECT_EQ(PageText(notFound), NotFoundPage("/x"));
  struct stat st;
  EXPECT_NE(stat(missing.c_str(), &st), 0);
  environment_.Set("TMPDIR", temp_);
}

TEST_F(GeneratedPagesTest, WithoutMemoryOrATemporaryFolderNoPageIsMade) {
  std::string missing = base_ + "/no-such-folder/";
  environment_.Set("TMPDIR", missing);
  SetPageMemoryBudget(PageMemoryInUse());
  PageBytes page;
  EXPECT_FALSE(WriteDirectoryListing(&page, "/", kTestPort));
  EXPECT_EQ(page.Size(), 0);
  EXPECT_FALSE(WriteNotFoundPage(&page, "/x"));
  EXPECT_EQ(page.Size(), 0);
  struct stat st;
  EXPECT_NE(stat(missing.c_str(), &st), 0);
  environment_.Set("TMPDIR", temp_);
}

TEST_F(GeneratedPagesTest, APageBeyondTheMemoryLeftGoesOnInAFileWithoutAName) {
  // Far more than the little memory left: the page moves to its file part-way.
  constexpr int kEntries = 400;
  std::map<std::string, std::string> lines;
  for (int i = 0; i < kEntries; ++i) {
    std::string name = "entry-" + std::to_string(1000 + i) + ".dat";
    MakeFile(root_ + "/" + name, 5, kMarch4th2021);
    lines[name] = EntryLine(name, name, 9, "04/03/2021 05:06", Spaces(4) + "5   ");
  }
  size_t before = PageMemoryInUse();
  SetPageMemoryBudget(before + 8192);
  {
    PageBytes listing;
    ASSERT_TRUE(WriteDirectoryListing(&listing, "/", kTestPort));
    EXPECT_FALSE(listing.InMemory());
    EXPECT_EQ(PageMemoryInUse(), before) << "a page in its file keeps no memory";
    EXPECT_EQ(PageText(listing), ListingHead("/") + EntriesInListingOrder(root_, lines) + ListingTail());
    // A small page still fits what is left.
    PageBytes notFound;
    ASSERT_TRUE(WriteNotFoundPage(&notFound, "/x"));
    EXPECT_TRUE(notFound.InMemory());
    EXPECT_GT(PageMemoryInUse(), before);
  }
  EXPECT_EQ(PageMemoryInUse(), before) << "freed pages give their memory back";
}

TEST_F(GeneratedPagesTest, EachPageHasBytesOfItsOwn) {
  // Pages of several responses in progress at once never share their bytes,
  // in memory or in files.
  MakeFile(root_ + "/a.txt", 1, kMarch4th2021);
  for (size_t budget : {kPageMemoryBudget, PageMemoryInUse()}) {
    SetPageMemoryBudget(budget);
    PageBytes a, b;
    ASSERT_TRUE(WriteNotFoundPage(&a, "/a"));
    ASSERT_TRUE(WriteDirectoryListing(&b, "/", kTestPort));
    EXPECT_EQ(a.InMemory(), budget == kPageMemoryBudget);
    EXPECT_EQ(PageText(a), NotFoundPage("/a"));
    EXPECT_EQ(PageText(b).rfind(ListingHead("/"), 0), 0u);
  }
}

// The pages through the real engine over loopback: what a client receives,
// and that no page file outlives its response, however the client leaves.
using HostDialog = testsupport::EngineHostDialog;

int ConnectTo(uint16_t port, int receiveBuffer) { return testsupport::ConnectLoopback(port, receiveBuffer); }
std::string Receive(int fd, size_t limit) { return testsupport::ReceiveUpTo(fd, limit); }

class PagesOverLoopbackTest : public ::testing::Test {
protected:
  static constexpr int kSmallBuffer = 4096;         // Makes the engine's sends wait on the client.
  static constexpr int kLargeFolderEntries = 3000;  // A listing far larger than both socket buffers.

  void SetUp() override {
    environment_.Set("TMPDIR", pages.path());
    oldPort_ = listenPort.load();
    listenPort = kTestPort;
    SetRootFolder(served.path().c_str());
    ASSERT_EQ(mkdir((served.path() + "/large").c_str(), 0755), 0);
    for (int i = 0; i < kLargeFolderEntries; ++i)
      MakeFile(served.path() + "/large/entry-" + std::to_string(i) + ".bin", i, kMarch4th2021);
    dialog = std::make_unique<HostDialog>();
    ASSERT_TRUE(engine.Start(dialog.get()));
    int small = kSmallBuffer;
    ::setsockopt(engine.listener->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    port = engine.port;
    memoryBefore = PageMemoryInUse();
  }

  void TearDown() override {
    engine.Stop();
    SetPageMemoryBudget(kPageMemoryBudget);
    SetRootFolder("");
    listenPort = oldPort_;
  }

  // Pages kept in memory, or (with no memory left for them) sent from files.
  enum class Keep { Memory, File };
  void KeepPagesIn(Keep keep) { SetPageMemoryBudget(keep == Keep::Memory ? kPageMemoryBudget : PageMemoryInUse()); }

  // Pages alive now: memory they hold, or open files of the temporary
  // folder (which, having no names, show only among the descriptors).
  size_t PagesHeld() {
    size_t held = PageMemoryInUse() > memoryBefore ? 1 : 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      std::string target = std::filesystem::read_symlink(fd.path(), error).string();
      if (!error && target.rfind(pages.path() + "/", 0) == 0) ++held;
    }
    return held;
  }

  // Runs client on its own thread while this thread serves the window.
  void RunClient(const std::function<void()>& client) { ASSERT_TRUE(testsupport::RunBesideEventLoop(client)); }

  std::string Fetch(const std::string& path) {
    std::string response;
    RunClient([&] {
      int fd = ConnectTo(port, 1 << 20);
      std::string request = "GET " + path + " HTTP/1.1\r\n\r\n";
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      response = testsupport::ReceiveAnswer(fd);
      ::close(fd);
    });
    return response;
  }

  // Whatever a page might leave in the temporary folder: any entry at all.
  size_t PageFiles() { return FolderNames(pages.path()).size(); }

  // No row and no connection: a row shows only once its worker's turn ends.
  bool AllConnectionsClosed() {
    return testsupport::RunEventLoopUntil(
        [&] {
          return ui::ListViewGetItemCount(dialog.get(), kConnectionList) == 0 &&
                 testsupport::LoopbackEngine::NoConnectionOpen();
        },
        10000);
  }

  testsupport::ScratchFolder served, pages;
  testsupport::ScopedEnvironment environment_;
  int oldPort_ = 80;
  std::unique_ptr<HostDialog> dialog;
  testsupport::LoopbackEngine engine;
  uint16_t port = 0;
  size_t memoryBefore = 0;
};

TEST_F(PagesOverLoopbackTest, PagesAreSentWithTheirExactLength) {
  for (Keep keep : {Keep::Memory, Keep::File}) {
    SCOPED_TRACE(static_cast<int>(keep));
    KeepPagesIn(keep);
    std::string listing = Fetch("/large/");
    size_t headerEnd = listing.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos);
    std::string body = listing.substr(headerEnd + 4);
    EXPECT_EQ(listing.substr(0, headerEnd + 4),
              "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nContent-Type: text/html; charset=windows-1252\r\n\r\n");
    EXPECT_EQ(body.rfind(ListingHead("/large/"), 0), 0u);
    EXPECT_EQ(body.substr(body.size() - ListingTail().size()), ListingTail());

    std::string page = NotFoundPage("/no such &lt;file&gt;");
    EXPECT_EQ(Fetch("/no%20such%20%3Cfile%3E"),
              "HTTP/1.1 404 OK\r\nContent-Length: " + std::to_string(page.size()) +
                  "\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nContent-Type: text/html; charset=windows-1252\r\n\r\n" +
                  page);
    EXPECT_TRUE(AllConnectionsClosed());
    EXPECT_EQ(PageFiles(), 0u);
    EXPECT_EQ(PagesHeld(), 0u);
  }
}

TEST_F(PagesOverLoopbackTest, NoPageOutlivesAnAbandonedResponse) {
  enum class Leave { Reset, Close, ShutDownSending };
  for (Keep keep : {Keep::Memory, Keep::File})
    for (Leave leave : {Leave::Reset, Leave::Close, Leave::ShutDownSending}) {
      SCOPED_TRACE(static_cast<int>(leave) + 10 * static_cast<int>(keep));
      KeepPagesIn(keep);
      RunClient([&] {
        int fd = ConnectTo(port, kSmallBuffer);
        const char request[] = "GET /large/ HTTP/1.1\r\n\r\n";
        ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        if (leave == Leave::ShutDownSending) ::shutdown(fd, SHUT_WR);
        EXPECT_EQ(Receive(fd, 1000).size(), 1000u);
        // The response now waits for the client, holding its page; a client
        // that only shut its sending side down is still owed the rest.
        EXPECT_EQ(PagesHeld(), 1u);
        EXPECT_EQ(PageFiles(), 0u);
        if (leave == Leave::Reset) {
          linger reset = {1, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(fd);
      });
      EXPECT_TRUE(AllConnectionsClosed());
      EXPECT_EQ(PageFiles(), 0u);
      EXPECT_EQ(PagesHeld(), 0u);
    }
}

TEST_F(PagesOverLoopbackTest, NoPageOutlivesTheServerStoppingMidPage) {
  KeepPagesIn(Keep::File);
  int fd = -1;
  RunClient([&] {
    fd = ConnectTo(port, kSmallBuffer);
    const char request[] = "GET /large/ HTTP/1.1\r\n\r\n";
    ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    EXPECT_EQ(Receive(fd, 1000).size(), 1000u);
  });
  EXPECT_EQ(PagesHeld(), 1u) << "the response waits for the client";
  engine.Stop();  // As the quit sequence ends the server.
  EXPECT_EQ(PagesHeld(), 0u);
  EXPECT_EQ(PageFiles(), 0u);
  ::close(fd);
}

}  // namespace
}  // namespace brimfell
