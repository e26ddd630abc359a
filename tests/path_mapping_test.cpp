// From request paths to names under the served folder.
#include <gtest/gtest.h>
#include <string>

#include "server/path_mapping.h"

namespace brimfell {
namespace {

struct PathCase {
  const char* root;
  const char* request;
  const char* mapped;  // Null: nothing may be served.
};

// Decoding, normalising and joining as the request handler does.
const char* Map(const char* root, const char* request, char (&out)[platform::kMaxPath]) {
  std::string path = request;
  if (!PercentDecode(path.data())) return nullptr;
  NormalizeRequestPath(path.data());
  return MapRequestPath(root, path.c_str(), out) == MapResult::Mapped ? out : nullptr;
}

TEST(PathMapping, MapsInsideTheFolder) {
  const PathCase cases[] = {
      {"/srv", "/a.txt", "/srv/a.txt"},
      {"/srv", "a.txt", "/srv/a.txt"},
      {"/srv/", "a.txt", "/srv/a.txt"},
      {"/srv", "", "/srv"},
      {"/srv", "/sub/", "/srv/sub/"},
      {"/srv", "/docs/../notes.txt", "/srv"},
      {"/srv", "/a..b.txt", "/srv"},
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

TEST(PathMapping, RefusesNamesThatDoNotFit) {
  char out[platform::kMaxPath];
  std::string root(200, 'r');
  root.insert(0, "/");
  EXPECT_EQ(MapRequestPath(root.c_str(), ("/" + std::string(57, 'x')).c_str(), out), MapResult::Mapped);
  EXPECT_EQ(std::string(out).size(), 259u);
  EXPECT_EQ(MapRequestPath(root.c_str(), ("/" + std::string(58, 'x')).c_str(), out), MapResult::TooLong);
  EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace brimfell
