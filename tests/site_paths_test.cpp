// Tests of the mirror's URL and local path building: a table of names and
// the URL and path each gives, the names refused, and names that do not fit.
#include "mirror/site_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mirror/mirror_address.h"

namespace {

using brimfell::IsContainedName;
using brimfell::SitePaths;

// Only a whole component equal to ".." makes a name climb out, with either slash as separator:
// "a\..\b" is refused, while "..." and "x.." are plain names. An empty name and a leading slash of
// either kind are refused too. Nothing is decoded first, so "%2e%2e" passes as ordinary text.
TEST(SitePathsTest, ContainedNames) {
  struct Case {
    const char* name;
    bool contained;
  } cases[] = {
      {"alpha", true},  {"beta app", true}, {"a/b", true},     {"a\\b", true},      {"..", false},
      {"../x", false},  {"x/..", false},    {"a/../b", false}, {"a\\..\\b", false}, {"a/..\\b", false},
      {"..\\x", false}, {"", false},        {"/etc", false},   {"\\share", false},  {"...", true},
      {"..x", true},    {"x..", true},      {"a/.../b", true}, {".", true},         {"%2e%2e", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsContainedName(c.name), c.contained) << c.name;
}

// One object is reused for many names, so each setter must cut the text back to its own level
// before it appends.
TEST(SitePathsTest, EachLevelIsWrittenOverTheOneBefore) {
  SitePaths paths;
  ASSERT_TRUE(paths.SetBase("http://site/lodestan", "/srv/mirror"));
  ASSERT_TRUE(paths.SetTopItem("lodestan.tsl"));
  EXPECT_STREQ(paths.Url(), "http://site/lodestan/lodestan.tsl");
  EXPECT_STREQ(paths.Local(), "/srv/mirror/lodestan.tsl");
  // The application takes the place of the top item: both hang directly below the base.
  ASSERT_TRUE(paths.SetApplication("alpha"));
  EXPECT_STREQ(paths.Url(), "http://site/lodestan/alpha");
  EXPECT_STREQ(paths.Local(), "/srv/mirror/alpha");
  ASSERT_TRUE(paths.SetApplicationItem("lodestan_tsl.zip"));
  EXPECT_STREQ(paths.Url(), "http://site/lodestan/alpha/lodestan_tsl.zip");
  // The shorter name follows a longer one on purpose: a tail left from "lodestan_tsl.zip" would
  // show here.
  ASSERT_TRUE(paths.SetApplicationItem("x.bin"));
  EXPECT_STREQ(paths.Url(), "http://site/lodestan/alpha/x.bin");
  EXPECT_STREQ(paths.Local(), "/srv/mirror/alpha/x.bin");
  // A new application drops the old item as well, so the next item lands below "b" and not below
  // "alpha/x.bin".
  ASSERT_TRUE(paths.SetApplication("b"));
  ASSERT_TRUE(paths.SetApplicationItem("y"));
  EXPECT_STREQ(paths.Url(), "http://site/lodestan/b/y");
  EXPECT_STREQ(paths.Local(), "/srv/mirror/b/y");
}

// The URL is percent-encoded byte by byte, with no regard to the character set: the single byte E9
// gives %E9, and the two bytes C3 A9 give %C3%A9. The local path keeps the bytes as they are,
// except that a backslash becomes "/" in both.
TEST(SitePathsTest, NamesInTheUrlAndOnDisk) {
  struct Case {
    const char* packedName;
    const char* url;    // After "http://h/l/app/".
    const char* local;  // After "/m/app/".
  } cases[] = {
      {"plain.bin", "plain.bin", "plain.bin"},
      {"read me.txt", "read%20me.txt", "read me.txt"},
      {"sub\\file.dll", "sub/file.dll", "sub/file.dll"},
      {"sub/file.dll", "sub/file.dll", "sub/file.dll"},
      {"50%.txt", "50%25.txt", "50%.txt"},
      {"a#b?c", "a%23b%3Fc", "a#b?c"},
      {"q\"<>[]^`{|}", "q%22%3C%3E%5B%5D%5E%60%7B%7C%7D", "q\"<>[]^`{|}"},
      {"keep-._~!$&'()*+,;=:@", "keep-._~!$&'()*+,;=:@", "keep-._~!$&'()*+,;=:@"},
      {"caf\xe9.txt", "caf%E9.txt", "caf\xe9.txt"},
      {"caf\xc3\xa9.txt", "caf%C3%A9.txt", "caf\xc3\xa9.txt"},
      {"tab\there", "tab%09here", "tab\there"},
  };
  for (const auto& c : cases) {
    SitePaths paths;
    ASSERT_TRUE(paths.SetBase("http://h/l", "/m"));
    ASSERT_TRUE(paths.SetApplication("app"));
    ASSERT_TRUE(paths.SetApplicationItem(c.packedName)) << c.packedName;
    EXPECT_EQ(std::string(paths.Url()), std::string("http://h/l/app/") + c.url) << c.packedName;
    EXPECT_EQ(std::string(paths.Local()), std::string("/m/app/") + c.local) << c.packedName;
  }
}

TEST(SitePathsTest, ApplicationPathsAreEncodedToo) {
  SitePaths paths;
  ASSERT_TRUE(paths.SetBase("http://h/l/", "/m/"));
  ASSERT_TRUE(paths.SetApplication("beta app\\v2"));
  ASSERT_TRUE(paths.SetApplicationItem("lodestan_tsl.zip"));
  // The address and the folder are taken as they are, a final "/" included.
  EXPECT_STREQ(paths.Url(), "http://h/l//beta%20app/v2/lodestan_tsl.zip");
  EXPECT_STREQ(paths.Local(), "/m//beta app/v2/lodestan_tsl.zip");
}

// The longest text that fits is 259 bytes; one more and the item is refused.
TEST(SitePathsTest, WhatDoesNotFitIsRefusedNotCut) {
  const std::string address = "http://h/l";  // 10 bytes.
  const std::string root = "/m";             // 2 bytes.
  SitePaths paths;
  ASSERT_TRUE(paths.SetBase(address.c_str(), root.c_str()));
  ASSERT_TRUE(paths.SetApplication("app"));  // URL 14 bytes, path 6.
  // The item's slash brings the URL to 15 bytes, which leaves 244 for the name: 15 + 244 = 259.
  std::string fits(259 - 15, 'x');
  ASSERT_TRUE(paths.SetApplicationItem(fits.c_str()));
  EXPECT_EQ(std::strlen(paths.Url()), 259u);
  EXPECT_FALSE(paths.SetApplicationItem((fits + "x").c_str()));
  // A space takes three bytes in the URL: the encoded form decides.
  EXPECT_FALSE(paths.SetApplicationItem((std::string(259 - 17, 'x') + " ").c_str()));
  // With the space the URL needs 15 + 242 + 3 = 260 bytes; with "y" it needs 15 + 243 = 258 and
  // fits.
  EXPECT_TRUE(paths.SetApplicationItem((std::string(259 - 17, 'x') + "y").c_str()));
  // The local path alone may be what does not fit.
  SitePaths deep;
  // The folder is 251 bytes and "/application" adds 12, so the path would be 263 bytes while the
  // URL is only 20.
  ASSERT_TRUE(deep.SetBase("http://h", ("/" + std::string(250, 'r')).c_str()));
  EXPECT_FALSE(deep.SetApplication("application"));
  EXPECT_FALSE(deep.SetApplicationItem("x")) << "an item below an application that did not fit";
  // Neither does an address or a folder that fills the buffer.
  EXPECT_FALSE(paths.SetBase(("http://" + std::string(260, 'h')).c_str(), "/m"));
  // The earlier base, which had worked, must not remain in use after a failed SetBase.
  EXPECT_FALSE(paths.SetTopItem("lodestan.tsl"));
}

// The address is good here, so the empty folder alone causes the refusal, and the items below it
// are refused as well.
TEST(SitePathsTest, EmptyFolderIsRefused) {
  SitePaths paths;
  EXPECT_FALSE(paths.SetBase("http://h/l", ""));
  EXPECT_FALSE(paths.SetTopItem("lodestan.tsl"));
}

TEST(MirrorAddressTest, HttpAddressesOnly) {
  struct Case {
    const char* address;
    bool http;
  } cases[] = {
      {brimfell::defaultMirrorAddress, true},
      {"http://h/lodestan", true},
      {"HTTPS://h", true},
      {"https://127.0.0.1:8080/x", true},
      {"ftp://h/x", false},
      {"http://", false},
      {"http:///x", false},
      {"h/lodestan", false},
      {"", false},
      {"file:///etc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(brimfell::IsHttpAddress(c.address), c.http) << c.address;
}

}  // namespace
