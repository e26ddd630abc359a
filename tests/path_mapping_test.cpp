// From request paths to names under the served folder.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

#include "server/http/path_mapping.h"

namespace brimfell {
namespace {

// Drives the path functions over tables of inputs and expected results, in both directions.
// Request paths go through Map, which joins them to a root, and names go back out through
// PercentEncode and FolderLocation. The last two tests pin the exact sizes at which encoding and
// mapping stop succeeding.
struct PathCase {
  const char* root;
  const char* request;
  const char* mapped;  // Null: nothing may be served.
};

// Decoding, normalising and joining as the request handler does.
const char* Map(const char* root, const char* request, char (&out)[platform::kMaxPath]) {
  // The copy is changed in place and its size is not updated, so what counts afterwards is the
  // text up to the first null.
  std::string path = request;
  // Decoding comes first so that escaped dots and separators are judged like plain ones:
  // /a%2F..%2Fb is /a/../b by the time it is joined. An encoded null fails here.
  if (!PercentDecode(path.data())) return nullptr;
  NormalizeRequestPath(path.data());
  return MapRequestPath(root, path.c_str(), out) == MapResult::Mapped ? out : nullptr;
}

TEST(PathMapping, MapsInsideTheFolder) {
  // A .. segment gives the root itself, not the resolved path: /docs/../notes.txt maps to /srv.
  // Dots within a longer name, as in a..b.txt, are kept.
  const PathCase cases[] = {
      {"/srv", "/a.txt", "/srv/a.txt"},
      {"/srv", "a.txt", "/srv/a.txt"},
      {"/srv/", "a.txt", "/srv/a.txt"},
      {"/srv", "", "/srv"},
      {"/srv", "/sub/", "/srv/sub/"},
      {"/srv", "/docs/../notes.txt", "/srv"},
      {"/srv", "/a..b.txt", "/srv/a..b.txt"},
      {"/srv", "/notes..v2.txt", "/srv/notes..v2.txt"},
      {"/srv", "/..hidden/x..", "/srv/..hidden/x.."},
      {"/srv", "/.../a", "/srv/.../a"},
      {"/srv", "/./a.txt", "/srv/./a.txt"},
      {"/srv", "..", "/srv"},
      {"/srv", "/..", "/srv"},
      {"/srv", "/../", "/srv"},
      {"/srv", "/sub/..", "/srv"},
      {"/srv", "../a.txt", "/srv"},
      {"/srv", "/sub/%2e%2E/a.txt", "/srv"},
      {"/srv", "/sub\\..", "/srv"},
      {"/srv", "/a%2F..%2Fb", "/srv"},
      {"/srv", "//x", "/srv"},
      {"/srv", "/%2e%2e/etc/passwd", "/srv"},
      {"/srv", "/%2E%2E%2fsecret", "/srv"},
      {"/srv", "/a\\..\\b", "/srv"},
      {"/srv", "\\sub\\f.txt", "/srv/sub/f.txt"},
      {"/srv", "/a%20b.txt", "/srv/a b.txt"},
      {"/srv", "/%C3%A9t%c3%a9.txt", "/srv/\xC3\xA9t\xC3\xA9.txt"},
      {"/srv", "/100%", "/srv/100%"},
      {"/srv", "/bad%zz", "/srv/bad%zz"},
      {"/srv", "/index.html?x=1", "/srv/index.html?x=1"},
      {"/srv", "/nul%00.txt", nullptr},
      {"", "/etc/passwd", nullptr},
      {"", "", nullptr},
  };
  for (const PathCase& c : cases) {
    char out[platform::kMaxPath];
    const char* mapped = Map(c.root, c.request, out);
    if (!c.mapped) {
      EXPECT_EQ(mapped, nullptr) << c.request;
    } else {
      ASSERT_NE(mapped, nullptr) << c.request;
      EXPECT_STREQ(mapped, c.mapped) << c.request;
    }
  }
}

struct EncodeCase {
  const char* path;
  const char* link;      // PercentEncode.
  const char* location;  // FolderLocation.
};

TEST(PathMapping, EncodesLinksAndFolderLocations) {
  const EncodeCase cases[] = {
      {"/sub", "/sub", "/sub/"},
      {"sub", "sub", "/sub/"},
      {"/a b/c&d", "/a%20b/c%26d", "/a%20b/c%26d/"},
      {"/caf\xC3\xA9", "/caf%C3%A9", "/caf%C3%A9/"},
      {"/q?x=1#f", "/q%3Fx%3D1%23f", "/q%3Fx%3D1%23f/"},
      {"/100%", "/100%25", "/100%25/"},
      {"/~u-1_.x", "/~u-1_.x", "/~u-1_.x/"},
      {"/\r\nX: y", "/%0D%0AX%3A%20y", "/%0D%0AX%3A%20y/"},
  };
  for (const EncodeCase& c : cases) {
    char out[64];
    EXPECT_TRUE(PercentEncode(c.path, out, sizeof out)) << c.path;
    EXPECT_STREQ(out, c.link);
    // Overwrites the link in the same buffer, so the link is compared first. A missing leading
    // slash is supplied here: sub gives /sub/.
    EXPECT_TRUE(FolderLocation(c.path, out, sizeof out)) << c.path;
    EXPECT_STREQ(out, c.location);
    // What the link says decodes to the name it came from.
    std::string decoded = c.link;
    ASSERT_TRUE(PercentDecode(decoded.data()));
    EXPECT_STREQ(decoded.c_str(), c.path);
  }
}

TEST(PathMapping, EncodingSaysWhenItDoesNotFit) {
  std::string path(259, '\xFF');
  // Each 0xFF byte becomes %FF, so 259 bytes take 777 characters; two added slashes and the
  // terminating null make 780.
  std::vector<char> out(3 * path.size() + 3);
  EXPECT_TRUE(FolderLocation(path.c_str(), out.data(), out.size()));
  EXPECT_EQ(std::strlen(out.data()), 3 * path.size() + 2);
  EXPECT_FALSE(FolderLocation(path.c_str(), out.data(), out.size() - 1));
  EXPECT_TRUE(PercentEncode(path.c_str(), out.data(), 3 * path.size() + 1));
  EXPECT_FALSE(PercentEncode(path.c_str(), out.data(), 3 * path.size()));
  EXPECT_FALSE(PercentEncode("a", out.data(), 0));
}

TEST(PathMapping, RefusesNamesThatDoNotFit) {
  char out[platform::kMaxPath];
  std::string root(200, 'r');
  root.insert(0, "/");
  // The root is 201 characters, so a slash and 57 letters reach 259; one letter more is refused.
  EXPECT_EQ(MapRequestPath(root.c_str(), ("/" + std::string(57, 'x')).c_str(), out), MapResult::Mapped);
  EXPECT_EQ(std::string(out).size(), 259u);
  EXPECT_EQ(MapRequestPath(root.c_str(), ("/" + std::string(58, 'x')).c_str(), out), MapResult::TooLong);
  // The buffer still held the previous name, so this shows that a refusal empties it.
  EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace brimfell
