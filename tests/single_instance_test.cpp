// Where the one-instance lock and socket live without a runtime folder: in a
// folder of the user's own, never in one that others may write to.
#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/test_support.h"

namespace brimfell {
namespace {

bool IsPrivate(const std::string& folder) {
  struct stat info;
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

class InstanceFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    environment_.Unset("XDG_RUNTIME_DIR");
    environment_.Set("TMPDIR", temp_.path());
  }

  std::string usual() const { return temp_.path() + "/brimfell-" + std::to_string(::getuid()); }

  testsupport::ScratchFolder temp_;
  testsupport::ScopedEnvironment environment_;
};

TEST_F(InstanceFolderTest, IsMadeOnceAndKept) {
  std::string first = InstanceFolder();
  EXPECT_EQ(first, usual());
  EXPECT_TRUE(IsPrivate(first));
  EXPECT_EQ(InstanceFolder(), first) << "a later start looks in the same folder";
}

// A folder of that name that anyone may write to (as another user could have
// made it first) is not taken.
TEST_F(InstanceFolderTest, AFolderOthersMayWriteToIsNotUsed) {
  ASSERT_EQ(::mkdir(usual().c_str(), 0700), 0);
  ASSERT_EQ(::chmod(usual().c_str(), 0777), 0);
  std::string folder = InstanceFolder();
  EXPECT_NE(folder, usual());
  EXPECT_TRUE(IsPrivate(folder)) << folder;
  EXPECT_EQ(folder.rfind(temp_.path() + "/", 0), 0u) << "still in the temporary folder";
}

TEST_F(InstanceFolderTest, TheRuntimeFolderComesFirst) {
  testsupport::ScratchFolder runtime;
  environment_.Set("XDG_RUNTIME_DIR", runtime.path());
  EXPECT_EQ(InstanceFolder(), runtime.path());
}

}  // namespace
}  // namespace brimfell
