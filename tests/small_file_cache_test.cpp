// The small-file cache on its own: which files it keeps, and that a copy is
// found only under the terms it was kept under. What a client is sent after a
// kept file changes is in the exchange tests.
#include "server/engine/small_file_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"

namespace brimfell {
namespace {

class SmallFileCacheTest : public ::testing::Test {
protected:
  void TearDown() override { SetSettledAge(kSettledAgeNs); }

  // Opens folder/name as the server does and offers it to the cache.
  static std::shared_ptr<const CachedFile> Keep(const std::string& folder, const char* name, bool mayLeave = false) {
    platform::BeneathNode node;
    platform::FileHandle file = platform::OpenBeneath(folder.c_str(), name, mayLeave, &node);
    EXPECT_NE(file, platform::kInvalidFile) << name;
    auto copy = KeepFile(folder.c_str(), name, mayLeave, file, node);
    platform::CloseFile(file);
    return copy;
  }

  testsupport::ScratchFolder served;
  testsupport::ScratchFolder other;
};

TEST_F(SmallFileCacheTest, KeepsASettledSmallFileWhole) {
  served.Write("small.bin", std::string(kMaxCachedFileSize, 's'));
  served.Write("large.bin", std::string(kMaxCachedFileSize + 1, 'l'));
  served.Write("empty.bin", "");
  EXPECT_EQ(Keep(served.path(), "small.bin"), nullptr) << "just written: a second change could pass unseen";
  SetSettledAge(0);
  auto copy = Keep(served.path(), "small.bin");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy->bytes.get(), kMaxCachedFileSize), std::string(kMaxCachedFileSize, 's'));
  EXPECT_EQ(FindCachedFile(served.path().c_str(), "small.bin", false), copy);
  EXPECT_EQ(FindCachedFile(served.path().c_str(), "/small.bin", false), nullptr) << "names are kept as asked";
  EXPECT_EQ(Keep(served.path(), "large.bin"), nullptr);
  EXPECT_EQ(FindCachedFile(served.path().c_str(), "large.bin", false), nullptr);
  ASSERT_NE(Keep(served.path(), "empty.bin"), nullptr);
  EXPECT_EQ(FindCachedFile(served.path().c_str(), "empty.bin", false)->node.size, 0);
}

TEST_F(SmallFileCacheTest, ACopyIsFoundOnlyUnderTheTermsItWasKeptUnder) {
  SetSettledAge(0);
  served.Write("same.txt", "same");
  other.Write("same.txt", "same");
  ASSERT_NE(Keep(served.path(), "same.txt"), nullptr);
  EXPECT_EQ(FindCachedFile(other.path().c_str(), "same.txt", false), nullptr) << "another folder";
  ASSERT_NE(Keep(served.path(), "same.txt"), nullptr);
  EXPECT_EQ(FindCachedFile(served.path().c_str(), "same.txt", true), nullptr) << "links now allowed out";
  ASSERT_NE(Keep(served.path(), "same.txt", true), nullptr);
  EXPECT_EQ(FindCachedFile(served.path().c_str(), "same.txt", false), nullptr) << "links no longer allowed out";
}

}  // namespace
}  // namespace brimfell
