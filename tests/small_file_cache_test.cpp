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
  void TearDown() override {
    SetSettledAge(kSettledAgeNs);
    SetRecheckAfter(kRecheckAfterMs);
  }

  // Opens folder/name as the server does and offers it to the cache.
  static std::shared_ptr<const CachedFile> Keep(const std::string& folder, const char* name, bool mayLeave = false) {
    platform::BeneathNode node;
    platform::FileHandle file = platform::OpenBeneath(folder.c_str(), name, mayLeave, &node);
    EXPECT_NE(file, platform::kInvalidFile) << name;
    auto copy = KeepFile(folder.c_str(), name, mayLeave, file, node, kKeptAtMs);
    platform::CloseFile(file);
    return copy;
  }

  // The steady-clock time the copies are kept at; the looks come after it.
  static constexpr int64_t kKeptAtMs = 1'000'000;
  static std::shared_ptr<const CachedFile> Find(const std::string& folder, const char* name, bool mayLeave = false,
                                                int64_t nowMs = kKeptAtMs) {
    return FindCachedFile(folder.c_str(), name, mayLeave, nowMs);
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
  EXPECT_EQ(Find(served.path(), "small.bin", false), copy);
  EXPECT_EQ(Find(served.path(), "/small.bin", false), nullptr) << "names are kept as asked";
  EXPECT_EQ(Keep(served.path(), "large.bin"), nullptr);
  EXPECT_EQ(Find(served.path(), "large.bin", false), nullptr);
  ASSERT_NE(Keep(served.path(), "empty.bin"), nullptr);
  EXPECT_EQ(Find(served.path(), "empty.bin", false)->node.size, 0);
}

TEST_F(SmallFileCacheTest, ACopyIsFoundOnlyUnderTheTermsItWasKeptUnder) {
  SetSettledAge(0);
  served.Write("same.txt", "same");
  other.Write("same.txt", "same");
  ASSERT_NE(Keep(served.path(), "same.txt"), nullptr);
  EXPECT_EQ(Find(other.path(), "same.txt", false), nullptr) << "another folder";
  ASSERT_NE(Keep(served.path(), "same.txt"), nullptr);
  EXPECT_EQ(Find(served.path(), "same.txt", true), nullptr) << "links now allowed out";
  ASSERT_NE(Keep(served.path(), "same.txt", true), nullptr);
  EXPECT_EQ(Find(served.path(), "same.txt", false), nullptr) << "links no longer allowed out";
}

// Within the recheck interval of the last look, the copy is served without
// a look at the name, so a change goes unseen that long; from then on, or
// when the clock is behind the last look, the name is looked at again.
TEST_F(SmallFileCacheTest, AChangeIsSeenOnceTheRecheckIntervalHasPassed) {
  SetSettledAge(0);
  const struct {
    const char* what;
    int64_t sinceKeptMs;
    bool copyServed;
  } cases[] = {
      {"at once", 0, true},
      {"just before the interval ends", kRecheckAfterMs - 1, true},
      {"as it ends", kRecheckAfterMs, false},
      {"with the clock gone back", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    served.Write("changing.txt", "before");
    auto copy = Keep(served.path(), "changing.txt");
    ASSERT_NE(copy, nullptr);
    served.Write("changing.txt", "after, longer");
    auto found = Find(served.path(), "changing.txt", false, kKeptAtMs + c.sinceKeptMs);
    EXPECT_EQ(found, c.copyServed ? copy : nullptr);
    if (!c.copyServed) {
      EXPECT_EQ(Find(served.path(), "changing.txt"), nullptr) << "the stale copy is dropped";
    }
  }
  // A look that finds the file unchanged starts the interval anew.
  served.Write("steady.txt", "steady");
  auto copy = Keep(served.path(), "steady.txt");
  ASSERT_EQ(Find(served.path(), "steady.txt", false, kKeptAtMs + kRecheckAfterMs), copy);
  served.Write("steady.txt", "changed");
  EXPECT_EQ(Find(served.path(), "steady.txt", false, kKeptAtMs + 2 * kRecheckAfterMs - 1), copy);
  EXPECT_EQ(Find(served.path(), "steady.txt", false, kKeptAtMs + 2 * kRecheckAfterMs), nullptr);
}

// A name found absent is answered as absent, without a look, for the recheck
// interval; a kept copy's slot is never given to one, however many absent
// names come; and a file kept under the name replaces the note at once.
TEST_F(SmallFileCacheTest, AnAbsentNameIsKnownMissingForTheIntervalAndPushesNoCopyOut) {
  SetSettledAge(0);
  const std::string folder = served.path();
  NoteMissing(folder.c_str(), "later.txt", false, kKeptAtMs);
  const struct {
    const char* what;
    int64_t sinceNotedMs;
    bool known;
  } cases[] = {
      {"at once", 0, true},
      {"just before the interval ends", kRecheckAfterMs - 1, true},
      {"as it ends (and the note goes)", kRecheckAfterMs, false},
      {"then", 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KnownMissing(folder.c_str(), "later.txt", false, kKeptAtMs + c.sinceNotedMs), c.known) << c.what;
  }
  NoteMissing(folder.c_str(), "later.txt", false, kKeptAtMs);
  EXPECT_FALSE(KnownMissing(folder.c_str(), "later.txt", true, kKeptAtMs)) << "other terms for links";

  served.Write("kept.txt", "kept");
  auto copy = Keep(folder, "kept.txt");
  ASSERT_NE(copy, nullptr);
  for (int i = 0; i < 4 * static_cast<int>(kCachedFileSlots); ++i) {
    NoteMissing(folder.c_str(), ("absent-" + std::to_string(i)).c_str(), false, kKeptAtMs);
  }
  EXPECT_EQ(Find(folder, "kept.txt"), copy);

  NoteMissing(folder.c_str(), "appears.txt", false, kKeptAtMs);
  served.Write("appears.txt", "here now");
  ASSERT_NE(Keep(folder, "appears.txt"), nullptr);
  EXPECT_FALSE(KnownMissing(folder.c_str(), "appears.txt", false, kKeptAtMs));
}

}  // namespace
}  // namespace brimfell
