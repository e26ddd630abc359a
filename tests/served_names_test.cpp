// Which names are served and listed: pipes, sockets and devices never,
// symbolic links only while they stay inside the folder (unless the setting
// lets them out), the mirror's staging names never.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/serving_fixture.h"

namespace brimfell {
namespace {

// Sends real requests to the engine that ServingTest starts and judges the answers by status line,
// body and the links in the folder listing. Files, links, pipes and sockets are put in the served
// folder first. Get then returns only once the server has closed the connection, so requests run
// one after another. Some tests turn on SetFollowLinksOutside, which is shared by the whole
// process; the fixture's SetUp and TearDown put it back to false.
class ServedNamesTest : public ServingTest {
protected:
  std::string Listing(const std::string& path = "/") { return BodyOf(Get(path)); }
  // Matches the whole opening tag with both quotes, so "etc" does not match a folder shown as
  // "etc/". Folders must be asked for with their slash.
  static bool Lists(const std::string& listing, const std::string& shown) {
    return listing.find("<a href=\"" + shown + "\">") != std::string::npos;
  }
  // Without a line end, find gives npos and the whole response comes back, so an empty answer
  // fails the comparison instead of throwing.
  static std::string StatusOf(const std::string& response) { return response.substr(0, response.find("\r\n")); }
  // The target is stored as written and need not exist; a relative one is resolved from the folder
  // that holds the link. A failed ASSERT leaves only this helper, and the test goes on.
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), (served.path() + "/" + name).c_str()), 0) << name;
  }
};

TEST_F(ServedNamesTest, ANamedPipeIsNotFoundAtOnceAndTheNextClientIsServed) {
  Put("after.txt", "next");
  ASSERT_EQ(::mkfifo((served.path() + "/pipe").c_str(), 0644), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(StatusOf(Get("/pipe")), "HTTP/1.1 404 OK");
  // Waiting for a writer would hold the worker for good: the bound is far above a loaded machine's answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "nothing waited for a writer";
  EXPECT_EQ(BodyOf(Get("/after.txt")), "next");
  std::string listing = Listing();
  EXPECT_FALSE(Lists(listing, "pipe"));
  EXPECT_TRUE(Lists(listing, "after.txt"));
}

TEST_F(ServedNamesTest, ASocketOrADeviceIsNeitherServedNorListed) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string path = served.path() + "/socket";
  // sun_path is a short fixed array and strcpy checks no bound. The strict less-than also leaves
  // room for the terminating zero.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  // bind alone creates the socket's entry in the folder; nothing has to listen on it.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Link("/dev/null", "device");  // What a link to a device does is what a device does.
  // With links allowed out, the 404 for /device must come from what the target is, not from where
  // it lies.
  SetFollowLinksOutside(true);
  EXPECT_EQ(StatusOf(Get("/socket")), "HTTP/1.1 404 OK");
  EXPECT_EQ(StatusOf(Get("/device")), "HTTP/1.1 404 OK");
  std::string listing = Listing();
  EXPECT_FALSE(Lists(listing, "socket"));
  EXPECT_FALSE(Lists(listing, "device"));
  ::close(fd);
}

TEST_F(ServedNamesTest, LinksServeOnlyWhatStaysInsideTheFolder) {
  Put("real.txt", "inside");
  Put("docs/page.txt", "page");
  Link("real.txt", "relative.txt");
  Link(served.path() + "/real.txt", "absolute.txt");
  Link("docs", "docs-link");
  // Resolved from docs, ".." is the served folder itself, so this link stays inside although its
  // text climbs.
  Link("../real.txt", "docs/up.txt");
  Link("/etc/passwd", "passwd");
  Link("/etc", "etc");
  Link("/", "top");
  Link("..", "parent");
  Link("missing.txt", "dangling");
  const struct {
    const char* path;
    const char* status;
  } cases[] = {
      {"/relative.txt", "HTTP/1.1 200 OK"}, {"/absolute.txt", "HTTP/1.1 200 OK"},
      {"/docs-link/", "HTTP/1.1 200 OK"},   {"/docs-link/page.txt", "HTTP/1.1 200 OK"},
      {"/docs/up.txt", "HTTP/1.1 200 OK"},  {"/passwd", "HTTP/1.1 404 OK"},
      {"/etc/", "HTTP/1.1 404 OK"},         {"/etc/passwd", "HTTP/1.1 404 OK"},
      {"/top/", "HTTP/1.1 404 OK"},         {"/top/etc/passwd", "HTTP/1.1 404 OK"},
      {"/parent/", "HTTP/1.1 404 OK"},      {"/dangling", "HTTP/1.1 404 OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusOf(Get(c.path)), c.status) << c.path;
  EXPECT_EQ(BodyOf(Get("/docs/up.txt")), "inside");
  std::string listing = Listing();
  for (const char* shown : {"relative.txt", "absolute.txt", "docs-link/"}) EXPECT_TRUE(Lists(listing, shown)) << shown;
  for (const char* name : {"passwd", "etc", "top", "parent", "dangling"}) {
    // Only the opening quote is part of the search, so both "etc" and "etc/" would be caught.
    EXPECT_EQ(listing.find(std::string("\"") + name), std::string::npos) << name;
  }
  EXPECT_TRUE(Lists(Listing("/docs/"), "up.txt"));
}

TEST_F(ServedNamesTest, TheSettingLetsLinksLeadOut) {
  Link("/etc/passwd", "passwd");
  Link("/etc", "etc");
  SetFollowLinksOutside(true);
  EXPECT_EQ(BodyOf(Get("/passwd")), testsupport::ReadFileBytes("/etc/passwd"));
  EXPECT_EQ(StatusOf(Get("/etc/")), "HTTP/1.1 200 OK");
  std::string listing = Listing();
  EXPECT_TRUE(Lists(listing, "passwd"));
  EXPECT_TRUE(Lists(listing, "etc/"));
  // Paths still cannot climb out by themselves.
  EXPECT_EQ(StatusOf(Get("/etc/../../x")), "HTTP/1.1 200 OK") << "'..' empties the path: the root listing";
}

// Only the whole pattern is hidden: ".brm", sixteen hex digits, ".part". Four digits or a
// character in front makes an ordinary file, and the rule holds in subfolders too.
TEST_F(ServedNamesTest, StagingNamesAreNeitherListedNorServed) {
  Put(".brm0123456789abcdef.part", "half");
  Put("a/.brmfedcba9876543210.part", "half");
  Put(".brm0123.part", "not a staging name");
  Put("x.brm0123456789abcdef.part", "nor this");
  EXPECT_EQ(StatusOf(Get("/.brm0123456789abcdef.part")), "HTTP/1.1 404 OK");
  EXPECT_EQ(StatusOf(Get("/a/.brmfedcba9876543210.part")), "HTTP/1.1 404 OK");
  EXPECT_EQ(BodyOf(Get("/.brm0123.part")), "not a staging name");
  EXPECT_EQ(BodyOf(Get("/x.brm0123456789abcdef.part")), "nor this");
  std::string listing = Listing();
  EXPECT_FALSE(Lists(listing, ".brm0123456789abcdef.part"));
  EXPECT_TRUE(Lists(listing, ".brm0123.part"));
  EXPECT_TRUE(Lists(listing, "x.brm0123456789abcdef.part"));
  EXPECT_FALSE(Lists(Listing("/a/"), ".brmfedcba9876543210.part"));
}

// The server run as a user who may not read some entries: as root, the
// effective user (every thread's) becomes nobody for the test, and the
// fixtures are root's; as anyone else, the fixtures have no permission at
// all for their owner. Either way the kernel refuses the open a request
// would make, and the listing leaves out what cannot be fetched.
class ServedAsAnotherUserTest : public ServedNamesTest {
protected:
  static constexpr uid_t kNobody = 65534;
  void SetUp() override {
    ServedNamesTest::SetUp();
    asRoot = ::geteuid() == 0;
    ASSERT_EQ(::chmod(served.path().c_str(), 0755), 0);
    Put("open.txt", "open");
    Put("open/inner.txt", "inner");
    Put("closed.txt", "closed");
    Put("locked/inner.txt", "inner");
    ASSERT_EQ(::chmod((served.path() + "/open.txt").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((served.path() + "/open").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((served.path() + "/open/inner.txt").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((served.path() + "/closed.txt").c_str(), asRoot ? 0600 : 0), 0);
    ASSERT_EQ(::chmod((served.path() + "/locked").c_str(), asRoot ? 0700 : 0), 0);
    if (asRoot) {
      ASSERT_EQ(::setegid(kNobody), 0);
      ASSERT_EQ(::seteuid(kNobody), 0);
    }
  }
  void TearDown() override {
    if (asRoot) {
      EXPECT_EQ(::seteuid(0), 0);
      EXPECT_EQ(::setegid(0), 0);
    }
    ::chmod((served.path() + "/locked").c_str(), 0700);  // So that the scratch folder can go.
    ServedNamesTest::TearDown();
  }
  bool asRoot = false;
};

TEST_F(ServedAsAnotherUserTest, AListingShowsOnlyWhatTheServerMayOpen) {
  const struct {
    const char* path;
    const char* status;
  } cases[] = {
      {"/open.txt", "HTTP/1.1 200 OK"},         {"/open/", "HTTP/1.1 200 OK"},
      {"/closed.txt", "HTTP/1.1 404 OK"},       {"/locked/", "HTTP/1.1 404 OK"},
      {"/locked/inner.txt", "HTTP/1.1 404 OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusOf(Get(c.path)), c.status) << c.path;
  std::string listing = Listing();
  EXPECT_TRUE(Lists(listing, "open.txt"));
  EXPECT_TRUE(Lists(listing, "open/"));
  EXPECT_FALSE(Lists(listing, "closed.txt"));
  EXPECT_FALSE(Lists(listing, "locked/"));
  EXPECT_TRUE(Lists(Listing("/open/"), "inner.txt"));
}

// A name swapped, again and again by a second thread, between what it was
// and a link of each shape (renameat2's exchange, as an attacker with write
// access to the folder would): every answer is what one side of the swap
// gives beneath the folder, never what lies outside it.
TEST_F(ServedNamesTest, ANameSwappedWithALinkNeverServesWhatIsOutside) {
  testsupport::ScratchFolder outside;
  outside.Write("secret.txt", "outside");
  outside.Write("sw/secret.txt", "outside");
  Put("sw/secret.txt", "inside");
  Put("other/secret.txt", "other");
  Put("file.txt", "inside");
  std::string outsideName = outside.path().substr(outside.path().rfind('/') + 1);
  const struct {
    const char* name;     // The name the requests give, swapped with the link.
    std::string target;   // The link's shape.
    const char* request;  // The path asked for.
    const char* other;    // The body the link gives when it works, or "" (not found).
  } cases[] = {
      {"sw", outside.path(), "/sw/secret.txt", ""},                   // Absolute, to a folder outside.
      {"sw", "../" + outsideName, "/sw/secret.txt", ""},              // Relative, to a folder outside.
      {"sw", served.path() + "/other", "/sw/secret.txt", "other"},    // Absolute, to a folder inside.
      {"sw", "other", "/sw/secret.txt", "other"},                     // Relative, to a folder inside.
      {"file.txt", outside.path() + "/secret.txt", "/file.txt", ""},  // Absolute, to a file outside.
      {"file.txt", "../" + outsideName + "/secret.txt", "/file.txt", ""},
      {"file.txt", served.path() + "/other/secret.txt", "/file.txt", "other"},
  };
  constexpr int kRequestsPerShape = 300;
  for (const auto& c : cases) {
    std::string name = served.path() + "/" + c.name;
    std::string swapped = served.path() + "/swapped";
    ASSERT_EQ(::symlink(c.target.c_str(), swapped.c_str()), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
      while (!stop.load()) {
        if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
      }
    });
    int outsideAnswers = 0, wrongAnswers = 0, served = 0;
    EXPECT_TRUE(testsupport::RunBesideEventLoop(
        [&] {
          for (int i = 0; i < kRequestsPerShape; ++i) {
            int fd = testsupport::ConnectLoopback(port);
            testsupport::SendAll(fd, std::string("GET ") + c.request + " HTTP/1.1\r\n\r\n");
            std::string response = testsupport::ReceiveAnswer(fd);
            ::close(fd);
            std::string body = BodyOf(response);
            if (body == "outside") ++outsideAnswers;
            else if (StatusOf(response) == "HTTP/1.1 200 OK" && body != "inside" && body != c.other) ++wrongAnswers;
            else if (StatusOf(response) == "HTTP/1.1 200 OK") ++served;
          }
        },
        60000));
    stop = true;
    swapper.join();
    EXPECT_EQ(outsideAnswers, 0) << c.request << " swapped with a link to " << c.target;
    EXPECT_EQ(wrongAnswers, 0) << c.request << " swapped with a link to " << c.target;
    EXPECT_GT(served, 0) << c.request << ": what is inside is still served";
    EXPECT_GT(swaps.load(), 0);
    // Back to the name as it was, for the next shape.
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      ASSERT_EQ(::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE), 0);
    }
    ASSERT_EQ(::unlink(swapped.c_str()), 0);
  }
}

// A listing asked for while its folder is swapped with a link to a folder
// outside lists the folder inside or nothing, never the outside names.
TEST_F(ServedNamesTest, AListingOfASwappedFolderNeverShowsWhatIsOutside) {
  testsupport::ScratchFolder outside;
  outside.Write("outside-only.txt", "outside");
  Put("sw/inside-only.txt", "inside");
  Link(outside.path(), "swapped");
  std::string name = served.path() + "/sw", swapped = served.path() + "/swapped";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load()) ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE);
  });
  int leaks = 0, listed = 0;
  EXPECT_TRUE(testsupport::RunBesideEventLoop(
      [&] {
        for (int i = 0; i < 300; ++i) {
          int fd = testsupport::ConnectLoopback(port);
          testsupport::SendAll(fd, "GET /sw/ HTTP/1.1\r\n\r\n");
          std::string listing = BodyOf(testsupport::ReceiveAnswer(fd));
          ::close(fd);
          if (Lists(listing, "outside-only.txt")) ++leaks;
          if (Lists(listing, "inside-only.txt")) ++listed;
        }
      },
      60000));
  stop = true;
  swapper.join();
  EXPECT_EQ(leaks, 0);
  EXPECT_GT(listed, 0);
}

// A kept copy is checked against what its name resolves to beneath the
// folder, not against where a link leads: once the copy's folder is swapped
// for a link to a folder outside that holds the very same file (a hard link,
// so device, inode, size and times all match), the copy is no longer served.
TEST_F(ServedNamesTest, AKeptFileWhoseNameNowLeadsOutIsNotServedFromTheCopy) {
  SetSettledAge(0);
  SetRecheckAfter(0);  // The swap is to be seen by the very next request.
  testsupport::ScratchFolder outside;
  std::string kept = Put("dir/kept.txt", "kept bytes");
  ASSERT_EQ(::mkdir((outside.path() + "/dir").c_str(), 0755), 0);
  ASSERT_EQ(::link(kept.c_str(), (outside.path() + "/dir/kept.txt").c_str()), 0);
  Link(outside.path() + "/dir", "swapped");
  ASSERT_EQ(BodyOf(Get("/dir/kept.txt")), "kept bytes");
  ASSERT_EQ(BodyOf(Get("/dir/kept.txt")), "kept bytes");  // From the copy now.
  ASSERT_EQ(::renameat2(AT_FDCWD, (served.path() + "/dir").c_str(), AT_FDCWD, (served.path() + "/swapped").c_str(),
                        RENAME_EXCHANGE),
            0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(StatusOf(Get("/dir/kept.txt")), "HTTP/1.1 404 OK") << i;
  SetFollowLinksOutside(true);  // The owner's choice: then the link leads out.
  EXPECT_EQ(BodyOf(Get("/dir/kept.txt")), "kept bytes");
}

}  // namespace
}  // namespace brimfell
