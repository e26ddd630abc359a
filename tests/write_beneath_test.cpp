// Writing beneath a folder by its descriptor, on both roads: the kernel's
// (openat2) and the component walk of kernels without it, which keep to the
// same rules for links.
#include "platform/write_beneath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/resolve_beneath.h"
#include "tests/test_support.h"

namespace {

using platform::BeneathCheck;
using platform::BeneathFailure;

// Runs each test under both BeneathCheck values against one tree whose links lead inside and
// outside, and expects the same answers. SetUp chooses the check, builds the tree and opens root_;
// the tests act through that descriptor and confirm the result on disk by ordinary paths. outside_
// holds one file, precious, which must come through unchanged. TearDown puts the kernel check
// back, so that a later test does not inherit the walk.
class WriteBeneathTest : public ::testing::TestWithParam<BeneathCheck> {
protected:
  void SetUp() override {
    platform::SetBeneathCheck(GetParam());
    std::filesystem::create_directories(folder_.path() + "/in/deeper");
    outside_.Write("precious", "outside");
    std::filesystem::create_directory_symlink(outside_.path(), folder_.path() + "/out");
    std::filesystem::create_directory_symlink("in", folder_.path() + "/inward");
    // Resolved from the link's own folder, "../in" leads back to in, so a ".." that stays below
    // the root has to be accepted.
    std::filesystem::create_directory_symlink("../in", folder_.path() + "/in/again");
    // Canonical, because the temporary path may itself pass through links and the target should
    // name the real place.
    std::filesystem::create_directory_symlink(std::filesystem::canonical(folder_.path()) / "in",
                                              folder_.path() + "/absolute-in");
    // The outside folder is the mirror's sibling, so "../" reaches it.
    std::string outsideName = std::filesystem::path(outside_.path()).filename();
    std::filesystem::create_directory_symlink("../" + outsideName, folder_.path() + "/climb");
    // Goes into in, back to the root and only then above it, so looking at the first component
    // alone would not reveal the escape.
    std::filesystem::create_directory_symlink("in/../../" + outsideName, folder_.path() + "/climb-later");
    // A link in the place of a file, for the calls that work on a single entry.
    std::filesystem::create_symlink(outside_.path() + "/precious", folder_.path() + "/in/leaf");
    folder_.Write("in/file", "a file");
    root_ = platform::OpenFolder(folder_.path().c_str());
    // A failure here skips the test body, which could do nothing without the root.
    ASSERT_NE(root_, platform::kInvalidFolder);
  }
  void TearDown() override {
    platform::CloseFolder(root_);
    platform::SetBeneathCheck(BeneathCheck::Kernel);
  }

  // TearDown closes root_ before these members' destructors delete the trees.
  testsupport::ScratchFolder folder_, outside_;
  platform::FolderHandle root_ = platform::kInvalidFolder;
};

// The same answers on both roads: a link that stays inside is followed, one
// that leads out is refused.
TEST_P(WriteBeneathTest, FoldersAreReachedOnlyWithoutLeaving) {
  // An empty path stands for the root itself. "out/anything" expects Outside although no such name
  // exists there: the link is refused before what lies behind it matters. "in/file" exists but is
  // no folder, and counts as Missing.
  struct Case {
    const char* relative;
    BeneathFailure expected;
  } cases[] = {
      {"", BeneathFailure::None},
      {"in/deeper", BeneathFailure::None},
      {"out", BeneathFailure::Outside},
      {"out/anything", BeneathFailure::Outside},
      {"inward/deeper", BeneathFailure::None},
      {"in/again/deeper", BeneathFailure::None},
      {"absolute-in/deeper", BeneathFailure::None},
      {"climb", BeneathFailure::Outside},
      {"climb-later", BeneathFailure::Outside},
      {"missing", BeneathFailure::Missing},
      {"in/file", BeneathFailure::Missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    // No case expects Other, so a call that leaves why unwritten fails the comparison, on success
    // too.
    BeneathFailure why = BeneathFailure::Other;
    platform::FolderHandle folder = platform::OpenFolderBeneath(root_, c.relative, &why);
    EXPECT_EQ(why, c.expected);
    EXPECT_EQ(folder != platform::kInvalidFolder, c.expected == BeneathFailure::None);
    platform::CloseFolder(folder);
  }
}

TEST_P(WriteBeneathTest, NothingOutsideIsMadeRenamedOrRemoved) {
  BeneathFailure why = BeneathFailure::None;
  EXPECT_EQ(platform::MakeFolderBeneath(root_, "out/made", &why), platform::kInvalidFolder);
  EXPECT_EQ(why, BeneathFailure::Outside);
  // The link itself already leads to an existing folder, which must not pass for one made or found
  // beneath the root.
  EXPECT_EQ(platform::MakeFolderBeneath(root_, "out", &why), platform::kInvalidFolder);
  EXPECT_EQ(why, BeneathFailure::Outside);
  platform::FolderHandle made = platform::MakeFolderBeneath(root_, "in/new", &why);
  EXPECT_NE(made, platform::kInvalidFolder);
  platform::CloseFolder(made);
  EXPECT_TRUE(std::filesystem::is_directory(folder_.path() + "/in/new"));
  // A link that stays inside is followed when making folders too: the new one appears under in, as
  // the check by path shows.
  made = platform::MakeFolderBeneath(root_, "inward/through", &why);
  EXPECT_NE(made, platform::kInvalidFolder);
  platform::CloseFolder(made);
  EXPECT_TRUE(std::filesystem::is_directory(folder_.path() + "/in/through"));
  EXPECT_EQ(platform::MakeFolderBeneath(root_, "climb/made", &why), platform::kInvalidFolder);
  EXPECT_EQ(why, BeneathFailure::Outside);

  platform::FolderHandle in = platform::OpenFolderBeneath(root_, "in");
  ASSERT_NE(in, platform::kInvalidFolder);
  // A link at a file's name is what is examined, opened, replaced, removed.
  EXPECT_EQ(platform::ExamineEntry(in, "leaf").kind, platform::EntryKind::Link);
  EXPECT_EQ(platform::OpenEntryForRead(in, "leaf"), platform::kInvalidFile);
  // The name is taken by the link; creating through it would have opened precious for writing.
  EXPECT_EQ(platform::CreateEntry(in, "leaf"), platform::kInvalidFile);
  platform::FileHandle stage = platform::CreateEntry(in, "stage");
  ASSERT_NE(stage, platform::kInvalidFile);
  ASSERT_TRUE(platform::WriteAll(stage, "new", 3));
  platform::CloseFile(stage);
  // Rename puts the staged file in the link's place. Reading "new" by path would also succeed had
  // the bytes gone through the link, so the later look at precious is what tells the two apart.
  EXPECT_TRUE(platform::RenameEntry(in, "stage", "leaf"));
  EXPECT_EQ(testsupport::ReadFileBytes(folder_.path() + "/in/leaf"), "new");
  std::filesystem::create_symlink(outside_.path() + "/precious", folder_.path() + "/in/leaf2");
  // Removes the link and not its target, which the same later check confirms.
  EXPECT_TRUE(platform::DeleteEntry(in, "leaf2"));
  EXPECT_EQ(platform::ExamineEntry(in, "file").kind, platform::EntryKind::File);
  platform::CloseFolder(in);
  EXPECT_EQ(testsupport::ReadFileBytes(outside_.path() + "/precious"), "outside");
  EXPECT_EQ(std::filesystem::directory_iterator(outside_.path())->path().filename(), "precious");
}

// Two tests under two values make four runs; the names given here end each test's name, so a
// failure shows which road it took.
INSTANTIATE_TEST_SUITE_P(BothRoads, WriteBeneathTest, ::testing::Values(BeneathCheck::Kernel, BeneathCheck::Walk),
                         [](const ::testing::TestParamInfo<BeneathCheck>& info) {
                           return info.param == BeneathCheck::Kernel ? "Kernel" : "Walk";
                         });

}  // namespace
