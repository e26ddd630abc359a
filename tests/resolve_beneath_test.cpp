// Resolution beneath a folder, by the kernel and by the walk that stands in
// for it on older kernels: the same answers for every kind of link.
#include "platform/resolve_beneath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/test_support.h"

namespace platform {
namespace {

// Builds a served folder full of links, with a second folder beside it, and checks what each
// relative path resolves to. Every test here runs once per BeneathCheck value, and both runs are
// held to the same expected answers. Opened turns a result into a short string, either the file's
// body or a word in parentheses for what was found instead, so one table can state what happens
// while links must stay inside and when they may lead out.
class ResolveBeneathTest : public ::testing::TestWithParam<BeneathCheck> {
protected:
  void SetUp() override {
    SetBeneathCheck(GetParam());
    outside.Write("secret.txt", "secret");
    served.Write("real.txt", "inside");
    served.Write("docs/page.txt", "page");
    Link("real.txt", "relative.txt");
    Link(served.path() + "/real.txt", "absolute.txt");
    Link("docs", "docs-link");
    Link("../real.txt", "docs/up.txt");
    Link(outside.path() + "/secret.txt", "secret.txt");
    // The last component of the outside path is enough here, because a relative target is resolved
    // from the folder that holds the link: for /tmp/abc the target is ../abc.
    Link("../" + outside.path().substr(outside.path().rfind('/') + 1), "sibling");
    Link("/", "top");
    Link("missing", "dangling");
    Link(served.path() + "/docs", "absolute-docs");
    Link(served.path() + "//docs/./page.txt", "absolute-odd.txt");
    // The target begins with the served path yet leaves it through the .. that follows, so
    // matching the prefix alone would wrongly count it as inside.
    Link(served.path() + "/../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret.txt",
         "absolute-up.txt");
    Link(served.path() + "/docs/../real.txt", "absolute-dotdot.txt");
    Link(served.path(), "absolute-self");
    Link("relative.txt", "chain.txt");
    // symlink does not look at its target, so loop-a can be made before loop-b exists, just as
    // dangling can name nothing.
    Link("loop-b", "loop-a");
    Link("loop-a", "loop-b");
    // Entering docs and taking the first .. comes back to the served folder; only the second ..
    // steps out of it.
    Link("docs/../../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret.txt", "climb.txt");
    Link("real.txt/", "through-file");
    ASSERT_EQ(::mkfifo((served.path() + "/pipe").c_str(), 0644), 0);
  }
  // The check is set through a free function and would outlast the fixture, so later tests in the
  // same process get Kernel back.
  void TearDown() override { SetBeneathCheck(BeneathCheck::Kernel); }
  // A failed ASSERT returns from Link only and SetUp goes on, but gtest then skips the test body
  // because a fatal failure was recorded.
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), (served.path() + "/" + name).c_str()), 0) << name;
  }
  // The body of what OpenBeneath opened, or what it found instead.
  std::string Opened(const char* relative, bool mayLeave) {
    BeneathNode node;
    FileHandle file = OpenBeneath(served.path().c_str(), relative, mayLeave, &node);
    if (file == kInvalidFile) {
      // The kind in node is read even though no file was opened, which is how a folder or a pipe
      // is told from a missing name.
      return node.kind == NodeKind::Folder ? "(folder)" : node.kind == NodeKind::Other ? "(other)" : "(missing)";
    }
    char buffer[64];
    int64_t n = ReadFile(file, buffer, sizeof buffer);
    CloseFile(file);
    // Compares the size reported at opening with the bytes really read. The buffer's 64 bytes
    // exceed every fixture body, so one read can take the whole file.
    EXPECT_EQ(node.size, n);
    return std::string(buffer, static_cast<size_t>(std::max<int64_t>(0, n)));
  }

  // The outside folder is the served one's sibling, so "../" reaches it.
  testsupport::ScratchFolder served, outside;
};

// Each path is opened twice, first with links held inside and then with links free to leave. A
// leading slash still means the served folder, so /relative.txt finds the link there and not at
// the file system's root.
TEST_P(ResolveBeneathTest, LinksInsideResolveAndLinksOutDoNotUnlessAllowed) {
  const struct {
    const char* relative;
    const char* beneath;   // What is found while links must stay inside.
    const char* anywhere;  // And when they may lead out.
  } cases[] = {
      {"", "(folder)", "(folder)"},
      {"/", "(folder)", "(folder)"},
      {"real.txt", "inside", "inside"},
      {"/relative.txt", "inside", "inside"},
      {"absolute.txt", "inside", "inside"},
      {"docs-link/page.txt", "page", "page"},
      {"docs-link", "(folder)", "(folder)"},
      {"docs/up.txt", "inside", "inside"},
      {"secret.txt", "(missing)", "secret"},
      {"sibling/secret.txt", "(missing)", "secret"},
      {"top", "(missing)", "(folder)"},
      {"dangling", "(missing)", "(missing)"},
      {"pipe", "(other)", "(other)"},
      {"nothing.txt", "(missing)", "(missing)"},
      // Absolute links are followed beneath the folder only while they name it.
      {"absolute-docs/page.txt", "page", "page"},
      {"absolute-odd.txt", "page", "page"},
      {"absolute-up.txt", "(missing)", "secret"},
      {"absolute-dotdot.txt", "inside", "inside"},
      {"absolute-self/real.txt", "inside", "inside"},
      {"absolute-self", "(folder)", "(folder)"},
      {"chain.txt", "inside", "inside"},
      {"loop-a", "(missing)", "(missing)"},
      {"climb.txt", "(missing)", "secret"},
      {"docs/up.txt/", "(missing)", "(missing)"},
      {"real.txt/x", "(missing)", "(missing)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Opened(c.relative, false), c.beneath) << c.relative;
    EXPECT_EQ(Opened(c.relative, true), c.anywhere) << c.relative;
  }
  EXPECT_EQ(KindBeneath(served.path().c_str(), "docs-link", false), NodeKind::Folder);
  EXPECT_EQ(KindBeneath(served.path().c_str(), "secret.txt", false), NodeKind::Missing);
  EXPECT_EQ(KindBeneath(served.path().c_str(), "secret.txt", true), NodeKind::File);
  EXPECT_EQ(KindBeneath(served.path().c_str(), "pipe", false), NodeKind::Other);
  EXPECT_EQ(KindBeneath(served.path().c_str(), "absolute-docs", false), NodeKind::Folder);
  EXPECT_EQ(KindBeneath(served.path().c_str(), "absolute-up.txt", false), NodeKind::Missing);
  FileVersion version;
  EXPECT_TRUE(VersionBeneath(served.path().c_str(), "absolute.txt", false, &version));
  EXPECT_FALSE(VersionBeneath(served.path().c_str(), "secret.txt", false, &version));
  EXPECT_TRUE(VersionBeneath(served.path().c_str(), "secret.txt", true, &version));
  // An opened folder handle belongs to the caller and has to be closed, unlike the two refused
  // opens below.
  FileHandle listed = OpenFolderBeneath(served.path().c_str(), "absolute-docs", false);
  EXPECT_NE(listed, kInvalidFile);
  CloseFile(listed);
  EXPECT_EQ(OpenFolderBeneath(served.path().c_str(), "top", false), kInvalidFile);
  EXPECT_EQ(OpenFolderBeneath(served.path().c_str(), "real.txt", false), kInvalidFile);
}

// The lambda names the two runs. A further BeneathCheck value needs its own name here, since it
// would also come out as Walk and gtest does not accept duplicate names.
INSTANTIATE_TEST_SUITE_P(Checks, ResolveBeneathTest, ::testing::Values(BeneathCheck::Kernel, BeneathCheck::Walk),
                         [](const auto& info) { return info.param == BeneathCheck::Kernel ? "Kernel" : "Walk"; });

}  // namespace
}  // namespace platform
