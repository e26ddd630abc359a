// Tests of DownloadIfNewer against a loopback site whose answers each test
// sets, with the dialog's texts and boxes taken from the recorder.
#include "mirror/conditional_download.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/served_folder.h"
#include "mirror/mirror_state.h"
#include "mirror/staging_cleanup.h"
#include "platform/folders.h"
#include "platform/staging_names.h"
#include "platform/version.h"
#include "platform/write_beneath.h"
#include "server/engine/server_state.h"
#include "shell/control_ids.h"
#include "tests/loopback_http_server.h"
#include "tests/test_support.h"
#include "toolkit/dialog.h"

namespace {

using brimfell::DownloadIfNewer;
using brimfell::DownloadOutcome;
// Runs DownloadIfNewer against a loopback server and checks the file it leaves, the texts and
// events it reports and the outcome it returns. The fixture gives each test a scratch folder, a
// table of replies and a recording interface; a typical test serves a reply, places an old copy,
// downloads, and compares the file's state before and after. The running flag, the byte total and
// the text interval are process-wide, so the fixture sets them before each test. A cancel is
// played by clearing the flag, from the progress callback or from a second thread.
constexpr DownloadOutcome kStored = DownloadOutcome::Stored;
constexpr DownloadOutcome kNotNewer = DownloadOutcome::NotNewer;
constexpr DownloadOutcome kGone = DownloadOutcome::Gone;
constexpr DownloadOutcome kFailed = DownloadOutcome::Failed;
constexpr DownloadOutcome kCancelled = DownloadOutcome::Cancelled;
using brimfell::kMirrorProgressField;
using brimfell::kMirrorTotalField;
using loopback::HttpReply;
using loopback::ReceivedRequest;

constexpr int64_t kRemoteSeconds = 1700000000;  // The site's Last-Modified, 2023-11-14 22:13:20 UTC.
const platform::FileTime kRemoteTime = platform::FileTimeFromUnix(kRemoteSeconds);
const char kBoxText[] = "Erreur à la lecture des données\nConnexion active ?\n";
const char kBoxCaption[] = "Brimfell-Info";

using testsupport::Pattern;

// Sets only the date and the body; tests that need another status, framing or pace change the
// returned copy.
HttpReply Dated(const std::string& body, int64_t seconds = kRemoteSeconds) {
  HttpReply reply;
  reply.headers = {"Last-Modified: " + loopback::HttpDate(seconds)};
  reply.body = body;
  return reply;
}

// A default-constructed state stands for a missing file and equals what StateOf gives for a path
// that does not exist.
struct FileState {
  bool exists = false;
  std::string bytes;
  platform::FileTime lastWrite = 0;
  platform::FileTime lastAccess = 0;
};

// The times are taken before the content is read, since reading may itself move the access time
// that a test wants to check.
FileState StateOf(const std::string& path) {
  FileState state;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return state;
  state.exists = true;
  state.bytes = testsupport::ReadFileBytes(path);
  state.lastWrite = platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  state.lastAccess = platform::FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  return state;
}

// The access time is left out: StateOf reads the file, so a copy nobody changed could still differ
// in it.
bool operator==(const FileState& a, const FileState& b) {
  return a.exists == b.exists && a.bytes == b.bytes && a.lastWrite == b.lastWrite;
}

// Hidden names are included, which is how a staged file left behind gets noticed. A folder that
// cannot be opened gives an empty list, just like an empty one. The order is whatever the
// enumeration yields.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  platform::FolderEnumerator folderEntries;
  platform::FolderEntry entry;
  if (!folderEntries.Open(folder.c_str())) return names;
  while (folderEntries.Next(&entry)) {
    std::string name = entry.name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

// Records the dialog's texts; can also play the user who presses "Annuler",
// or look at the folder, once the progress text shows enough bytes read.
class WatchingUi : public testsupport::RecordingUi {
public:
  // Keeps the moment and the dialog beside the text, which the pacing tests need to tell when a
  // text went out and to whom.
  struct Shown {
    std::chrono::steady_clock::time_point at;
    ui::DialogHandle dialog;
    int control;
    std::string text;
  };
  // Runs inside the download, between two reads, so it can cancel the transfer or inspect the
  // folder halfway. Left empty, it is skipped.
  std::function<void(int64_t bytesRead)> onProgress;
  std::vector<Shown> shown;                // Every text, in order (the test's thread only).
  std::vector<std::string> progressAtBox;  // The Progression text standing when each box came.

  void OnSetText(ui::DialogHandle dialog, int control, const char* text) override {
    RecordingUi::OnSetText(dialog, control, text);
    shown.push_back({std::chrono::steady_clock::now(), dialog, control, text});
    long long count = 0;
    if (control == kMirrorProgressField && onProgress && std::sscanf(text, "Lecture %*s : %lld octets", &count) == 1) {
      onProgress(count);
    }
  }

  // Notes the progress text before the base class handles the box, so a test can tell what the
  // user saw behind it. An empty string means no progress text had come yet.
  bool OnMessageBox(const char* caption, const char* text, ui::MessageIcon icon) override {
    std::vector<std::string> progress = TextsOf(kMirrorProgressField);
    progressAtBox.push_back(progress.empty() ? "" : progress.back());
    return RecordingUi::OnMessageBox(caption, text, icon);
  }
};

// What DownloadIfNewer tells a log: files stored and removed, failures.
class EventLog : public brimfell::MirrorReport {
public:
  // Field texts and button changes are dropped, so events holds nothing but what happened to
  // files.
  void SetField(brimfell::MirrorField, const char*) override {}
  void EnableCloseButton(bool) override {}
  // Boxes are counted apart from events, because a refusal by the site is logged without a box
  // while a broken transfer gives both.
  void ShowMessage(const char*, const char*, brimfell::MirrorBoxIcon) override { ++boxes; }
  void FileStored(const char* localPath, int64_t bytes) override {
    events.push_back("stored " + std::string(localPath) + " " + std::to_string(bytes));
  }
  void FileRemoved(const char* localPath) override { events.push_back("removed " + std::string(localPath)); }
  void Failure(const char* url, const char* reason) override {
    events.push_back("failed " + std::string(url) + " : " + reason);
  }
  std::vector<std::string> events;
  int boxes = 0;
};

class DownloadTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A proxy named in the environment of the test run could draw the requests away from the
    // loopback server.
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) environment_.Unset(name);
    // A cleared flag means cancelled, so it must be set before any download. The total starts at
    // zero because tests compare exact sums.
    brimfell::mirrorRunning = 1;
    brimfell::mirrorTotalBytes = 0;
    brimfell::SetMirrorTextInterval(0);  // Every text reaches the recorder; pacing has a test of its own.
    internet_ = brimfell::OpenInternet();
    ASSERT_NE(internet_, nullptr);
    root_ = platform::OpenFolder(folder_.path().c_str());
    ASSERT_NE(root_, platform::kInvalidFolder);
  }

  void TearDown() override {
    brimfell::CloseInternet(internet_);
    platform::CloseFolder(root_);
    brimfell::mirrorRunning = 0;
    // The interval outlives the fixture, so the program's own value is put back for whatever runs
    // next in this process.
    brimfell::SetMirrorTextInterval(brimfell::kMirrorTextIntervalMs);
  }

  // Loops serve the same path again with another reply and rely on the new one being given from
  // then on.
  void Serve(const std::string& path, const HttpReply& reply) { replies_.Set(path, reply); }

  // One name serves both as the URL's path and as the local path relative to root_.
  DownloadOutcome Download(const std::string& name) {
    return DownloadIfNewer(testsupport::WindowlessFields(), internet_, Url(name).c_str(), root_, name.c_str());
  }
  std::string Url(const std::string& name) const { return server_.Url("/" + name); }
  std::string Local(const std::string& name) const { return folder_.path() + "/" + name; }

  // A local copy with the given content and last-write time.
  FileState Place(const std::string& name, const std::string& bytes, int64_t seconds) {
    folder_.Write(name, bytes);
    platform::FileHandle file = platform::OpenAlways(Local(name).c_str());
    // The times are set after the content, since writing would move them to the present. They are
    // whole seconds, the finest step an HTTP date can express. The returned state is the one to
    // compare with after the download.
    platform::SetFileTimes(file, platform::FileTimeFromUnix(seconds), platform::FileTimeFromUnix(seconds));
    platform::CloseFile(file);
    return StateOf(Local(name));
  }

  // Nothing but the expected names: no staged or partial file left behind.
  void ExpectOnlyEntries(std::vector<std::string> expected) {
    std::vector<std::string> found = Entries(folder_.path());
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
  }

  int RequestsFor(const std::string& name) {
    int count = 0;
    // Each match adds 1. The request line is compared whole, so another method or a longer path
    // does not count.
    for (const ReceivedRequest& r : server_.Requests()) count += r.requestLine == "GET /" + name + " HTTP/1.1";
    return count;
  }

  testsupport::ScratchFolder folder_;
  WatchingUi ui_;
  brimfell::InternetHandle internet_ = nullptr;
  platform::FolderHandle root_ = platform::kInvalidFolder;  // folder_, where every download goes.
  loopback::ReplyTable replies_;
  testsupport::ScopedEnvironment environment_;
  // Declared last and therefore destroyed first: its handler reads replies_, which must outlive
  // it.
  loopback::HttpServer server_{[this](const ReceivedRequest& r) { return replies_(r); }};
};

TEST_F(DownloadTest, FetchesOnlyWhenTheSiteCopyIsNewer) {
  std::string remote = Pattern(20000, 1);
  Serve("/file.bin", Dated(remote));
  struct Case {
    const char* what;
    std::optional<int64_t> localSeconds;  // None: no local copy.
    DownloadOutcome expected;
  } cases[] = {
      {"no local copy", std::nullopt, kStored},
      {"local copy older", kRemoteSeconds - 1, kStored},
      {"local copy as old", kRemoteSeconds, kNotNewer},
      {"local copy newer", kRemoteSeconds + 3600, kNotNewer},
  };
  // One second older is the smallest difference an HTTP date can show, and it is enough to fetch;
  // an equal time is not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left, so that the case without a local copy really has none.
    platform::DeleteFile(Local("file.bin").c_str());
    FileState before;
    if (c.localSeconds) before = Place("file.bin", "old local copy", *c.localSeconds);
    ASSERT_EQ(Download("file.bin"), c.expected);
    FileState after = StateOf(Local("file.bin"));
    if (c.expected == kNotNewer) {
      EXPECT_TRUE(after == before) << "untouched";
      // The bare "Lecture" is the last text when the body is not wanted; a stored file goes on to
      // "Fermeture".
      EXPECT_EQ(ui_.TextsOf(kMirrorProgressField).back(), "Lecture");
    } else {
      EXPECT_TRUE(after.bytes == remote);
      EXPECT_EQ(after.lastWrite, kRemoteTime);
      // The access time takes the site's date as well, not the moment of the download.
      EXPECT_EQ(after.lastAccess, kRemoteTime);
      EXPECT_EQ(ui_.TextsOf(kMirrorProgressField).back(), "Fermeture");
    }
    ExpectOnlyEntries({"file.bin"});
  }
  // Once stored with the site's time, the next run finds nothing newer.
  platform::DeleteFile(Local("file.bin").c_str());
  // This store gives the copy the site's own date, which the second call then finds equal.
  ASSERT_EQ(Download("file.bin"), kStored);
  EXPECT_EQ(Download("file.bin"), kNotNewer);
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(DownloadTest, ANewBodyReplacesTheOldCopyExactly) {
  struct Case {
    const char* what;
    size_t oldSize, newSize;
  } cases[] = {{"shorter", 50000, 1234}, {"longer", 10, 30000}, {"empty", 9000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = std::string(c.what) + ".dat";
    // Writing 1234 bytes over these 50000 in place would leave the old tail behind; the size and
    // content checks would show it.
    Place(name, Pattern(c.oldSize, 2), kRemoteSeconds - 100);
    Serve("/" + name, Dated(Pattern(c.newSize, 3)));
    ASSERT_EQ(Download(name), kStored);
    FileState after = StateOf(Local(name));
    EXPECT_EQ(after.bytes.size(), c.newSize);
    EXPECT_TRUE(after.bytes == Pattern(c.newSize, 3));
    EXPECT_EQ(after.lastWrite, kRemoteTime);
  }
}

TEST_F(DownloadTest, AnEmptyBodyWritesTheTotalAgainUnchanged) {
  Serve("/first", Dated(Pattern(1024, 4)));
  Serve("/empty", Dated(""));
  ASSERT_EQ(Download("first"), kStored);
  ASSERT_EQ(Download("empty"), kStored);
  EXPECT_EQ(StateOf(Local("empty")).bytes, "");
  EXPECT_EQ(StateOf(Local("empty")).lastWrite, kRemoteTime);
  // 1024 bytes make 1.00 Ko. The empty file adds nothing, yet its completion still sends the field
  // a text, hence the same value twice.
  EXPECT_EQ(ui_.TextsOf(kMirrorTotalField), (std::vector<std::string>{"1.00 Ko", "1.00 Ko"}));
}

TEST_F(DownloadTest, TheProgressTextsFollowTheTransfer) {
  const size_t size = 30000;
  Serve("/progress.bin", Dated(Pattern(size, 5)));
  ASSERT_EQ(Download("progress.bin"), kStored);
  std::vector<std::string> texts = ui_.TextsOf(kMirrorProgressField);
  std::string url = Url("progress.bin");
  // Two opening texts, at least one per read of up to 8192 bytes, and the closing one: for 30000
  // bytes that is 2 + 4 + 1 = 7. Smaller reads give more texts, so this is only a lower bound.
  ASSERT_GE(texts.size(), 2u + (size + 8191) / 8192 + 1);
  EXPECT_EQ(texts.front(), "Ouverture : " + url);
  EXPECT_EQ(texts[1], "Lecture");
  EXPECT_EQ(texts.back(), "Fermeture");
  long long previous = 0;
  // Skips "Ouverture" and "Lecture" at the front and "Fermeture" at the end, leaving the texts
  // that carry a count.
  for (size_t i = 2; i + 1 < texts.size(); ++i) {
    std::string prefix = "Lecture " + url + " : ";
    ASSERT_EQ(texts[i].rfind(prefix, 0), 0u) << texts[i];
    long long count = std::atoll(texts[i].c_str() + prefix.size());
    // Rebuilding the whole text from the parsed count also catches anything unexpected after the
    // number.
    EXPECT_EQ(texts[i], prefix + std::to_string(count) + " octets");
    EXPECT_GT(count, previous);
    // The count is cumulative, so each step is the size of one read and cannot exceed 8192.
    EXPECT_LE(count - previous, 8192);
    previous = count;
  }
  EXPECT_EQ(previous, static_cast<long long>(size));
  // 30000 / 1024 is 29.296..., shown as 29.29: the decimals are cut, not rounded. The field gets
  // one text for the file, not one per read.
  EXPECT_EQ(ui_.TextsOf(kMirrorTotalField), std::vector<std::string>{"29.29 Ko"});
}

TEST_F(DownloadTest, TheTotalCountsEveryStoredByteSinceTheDialogOpened) {
  Serve("/a", Dated(Pattern(1024, 6)));
  Serve("/b", Dated(Pattern(512, 7)));
  ASSERT_EQ(Download("a"), kStored);
  ASSERT_EQ(Download("b"), kStored);
  EXPECT_EQ(ui_.TextsOf(kMirrorTotalField), (std::vector<std::string>{"1.00 Ko", "1.50 Ko"}));
  // 1024 + 512 = 1536 bytes, the 1.50 Ko of the second text.
  EXPECT_EQ(brimfell::mirrorTotalBytes.load(), 1536);

  // Past 2 GiB the total goes on counting.
  brimfell::mirrorTotalBytes = 3LL << 30;
  Serve("/c", Dated(Pattern(512, 8)));
  ASSERT_EQ(Download("c"), kStored);
  // 3 GiB is 3145728 Ko, and 512 more bytes add the .50. A 32-bit total could not hold this sum.
  EXPECT_EQ(ui_.TextsOf(kMirrorTotalField).back(), "3145728.50 Ko");
}

// Only 404 and 410 say the site no longer offers a file: they remove the
// copy. Any other refusal may pass (a server error, a login, a redirection)
// and keeps the copy exactly as it was, a failure of the run.
TEST_F(DownloadTest, OnlyGoneRemovesTheCopyAndAnyOtherRefusalKeepsIt) {
  struct Case {
    const char* status;
    DownloadOutcome expected;
  } cases[] = {
      {"404 Not Found", kGone},
      {"410 Gone", kGone},
      {"302 Found", kFailed},
      {"301 Moved Permanently", kFailed},
      {"401 Unauthorized", kFailed},
      {"403 Forbidden", kFailed},
      {"500 Internal Server Error", kFailed},
      {"503 Service Unavailable", kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    HttpReply reply = Dated("answer");
    reply.status = c.status;
    // The header goes out with every status, so a client that followed redirections would ask for
    // /moved, which is served and would be counted.
    reply.headers.push_back("Location: /moved");
    Serve("/gone", reply);
    Serve("/moved", Dated("moved here"));
    // The copy is older than the site's date, so its age alone would call for a download; only the
    // status can decide the outcome.
    FileState before = Place("gone", "the local copy", kRemoteSeconds - 100);
    EventLog log;
    EXPECT_EQ(DownloadIfNewer(&log, internet_, Url("gone").c_str(), root_, "gone"), c.expected);
    EXPECT_EQ(RequestsFor("moved"), 0) << "redirection not followed";
    // Keeps the three digits: "503 Service Unavailable" gives "503", which the logged reason must
    // end with.
    std::string code = std::string(c.status).substr(0, 3);
    if (c.expected == kGone) {
      EXPECT_FALSE(StateOf(Local("gone")).exists);
      // The report names the file relative to root_, without the folder's path.
      EXPECT_EQ(log.events, std::vector<std::string>{"removed gone"});
      ExpectOnlyEntries({});
    } else {
      EXPECT_TRUE(StateOf(Local("gone")) == before) << "byte for byte, time and all";
      EXPECT_EQ(log.events, std::vector<std::string>{"failed " + Url("gone") + " : le site a répondu " + code});
      ExpectOnlyEntries({"gone"});
      platform::DeleteFile(Local("gone").c_str());
    }
    // Without a local copy nothing is created either.
    EXPECT_EQ(Download("gone"), c.expected);
    ExpectOnlyEntries({});
    // A refusal goes to the log alone; the box is kept for transfers that break.
    EXPECT_EQ(log.boxes, 0);
  }
  EXPECT_TRUE(ui_.Boxes().empty());
}

// The copy's time goes out as If-Modified-Since, and the answer 304 leaves
// it untouched; a site that ignores the header and sends the copy again
// with the same date is not newer either. Every request names the mirror.
TEST_F(DownloadTest, TheCopysTimeGoesOutAndA304LeavesItUntouched) {
  // This reply carries neither date nor body, so the status alone must be enough to keep the copy.
  HttpReply notModified;
  notModified.status = "304 Not Modified";
  Serve("/kept", notModified);
  Serve("/ignored", Dated("the site's copy again"));
  for (const char* name : {"kept", "ignored"}) {
    SCOPED_TRACE(name);
    FileState before = Place(name, "the local copy", kRemoteSeconds);
    EXPECT_EQ(Download(name), kNotNewer);
    EXPECT_TRUE(StateOf(Local(name)) == before);
    // The newest request is the last one, here the one the download just made.
    ReceivedRequest request = server_.Requests().back();
    EXPECT_TRUE(request.HasHeader("If-Modified-Since")) << testing::PrintToString(request.headers);
    // The header must hold the copy's own last-write time in the HTTP date form, not merely be
    // present.
    EXPECT_NE(std::find(request.headers.begin(), request.headers.end(),
                        "If-Modified-Since: " + loopback::HttpDate(kRemoteSeconds)),
              request.headers.end());
  }
  ExpectOnlyEntries({"ignored", "kept"});
  // Without a copy there is no time to send.
  Serve("/new", Dated("new"));
  ASSERT_EQ(Download("new"), kStored);
  ReceivedRequest first = server_.Requests().back();
  EXPECT_FALSE(first.HasHeader("If-Modified-Since"));
  EXPECT_NE(std::find(first.headers.begin(), first.headers.end(),
                      std::string("User-Agent: brimfell/") + platform::kVersionText),
            first.headers.end())
      << testing::PrintToString(first.headers);
  // The copy now bears the date stored by the first download, and that date is what the second
  // request sends.
  EXPECT_EQ(Download("new"), kNotNewer);
  EXPECT_TRUE(server_.Requests().back().HasHeader("If-Modified-Since"));
}

TEST_F(DownloadTest, NoAnswerLeavesTheLocalCopyAsItWas) {
  // Nothing listens on this port, so the connection fails before any answer comes.
  std::string closed = "http://127.0.0.1:" + std::to_string(loopback::ClosedPort()) + "/kept";
  FileState before = Place("kept", "the local copy", kRemoteSeconds);
  EXPECT_EQ(DownloadIfNewer(testsupport::WindowlessFields(), internet_, closed.c_str(), root_, "kept"), kFailed);
  EXPECT_TRUE(StateOf(Local("kept")) == before);
  EXPECT_EQ(DownloadIfNewer(testsupport::WindowlessFields(), internet_, closed.c_str(), root_, "never"), kFailed);
  // The failed download of "never" must leave neither that name nor a staged file.
  ExpectOnlyEntries({"kept"});
  // Without an answer the texts stop at "Lecture" and no box appears, unlike a transfer that
  // breaks once the answer has begun.
  EXPECT_EQ(ui_.TextsOf(kMirrorProgressField).back(), "Lecture");
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(DownloadTest, ABrokenTransferKeepsTheOldCopyAndTellsTheUser) {
  struct Case {
    const char* what;
    HttpReply::Framing framing;
    size_t cutAfter;
  } cases[] = {
      {"dropped mid-body", HttpReply::Framing::Length, 40000},
      {"dropped before the body", HttpReply::Framing::Length, 0},
      {"chunks cut off", HttpReply::Framing::Chunked, 24576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpReply reply = Dated(Pattern(100000, 9));
    reply.framing = c.framing;
    // The chunked case is cut after 24576 bytes, exactly three pieces, so the body ends between
    // pieces and only the missing end tells that it is incomplete.
    reply.pieceSize = 8192;
    reply.cutAfter = c.cutAfter;
    Serve("/broken", reply);
    Serve("/fresh", reply);
    FileState before = Place("broken", Pattern(70000, 10), kRemoteSeconds - 100);
    // The recorder keeps the boxes of earlier cases, so each case checks that exactly one was
    // added.
    size_t boxes = ui_.Boxes().size();
    EXPECT_EQ(Download("broken"), kFailed);
    EXPECT_TRUE(StateOf(Local("broken")) == before) << "byte for byte, time and all";
    ASSERT_EQ(ui_.Boxes().size(), boxes + 1);
    EXPECT_EQ(ui_.Boxes().back().caption, kBoxCaption);
    EXPECT_EQ(ui_.Boxes().back().text, kBoxText);
    // Without an old copy nothing partial is left either.
    EXPECT_EQ(Download("fresh"), kFailed);
    ExpectOnlyEntries({"broken"});
  }
  // Bytes that arrived before the break do not count: the total grows only with stored files, and
  // its field is never written here.
  EXPECT_EQ(brimfell::mirrorTotalBytes.load(), 0);
  EXPECT_TRUE(ui_.TextsOf(kMirrorTotalField).empty());
}

TEST_F(DownloadTest, CancelDuringASlowBodyKeepsTheOldCopySilently) {
  const size_t size = 4 * 1024 * 1024;
  HttpReply reply = Dated(Pattern(size, 11));
  reply.pieceSize = 8192;
  reply.pieceDelayMs = 2;  // About a second for the whole body.
  Serve("/large.bin", reply);
  FileState before = Place("large.bin", Pattern(5000, 12), kRemoteSeconds - 100);
  int64_t readWhenCancelled = 0;
  ui_.onProgress = [&](int64_t count) {
    // Acts from 24576 bytes on, when the transfer is well under way. Testing the flag keeps the
    // first such count; a later call would otherwise overwrite it.
    if (count >= 3 * 8192 && brimfell::mirrorRunning != 0) {
      readWhenCancelled = count;
      brimfell::mirrorRunning = 0;  // What "Annuler" does.
    }
  };
  EXPECT_EQ(Download("large.bin"), kCancelled);
  EXPECT_GT(readWhenCancelled, 0);
  EXPECT_TRUE(StateOf(Local("large.bin")) == before);
  EXPECT_TRUE(ui_.Boxes().empty());
  ExpectOnlyEntries({"large.bin"});
  // The transfer stopped at the cancel: nothing was read after it.
  std::vector<std::string> texts = ui_.TextsOf(kMirrorProgressField);
  // The text that triggered the cancel is the last one: no further count and no "Fermeture" follow
  // it.
  EXPECT_EQ(texts.back(), "Lecture " + Url("large.bin") + " : " + std::to_string(readWhenCancelled) + " octets");
  // No file was stored, so the total has nothing to show.
  EXPECT_TRUE(ui_.TextsOf(kMirrorTotalField).empty());
}

TEST_F(DownloadTest, WhileTheBodyArrivesTheOldCopyIsStillServed) {
  HttpReply reply = Dated(Pattern(60000, 13));
  reply.pieceSize = 8192;
  Serve("/served.bin", reply);
  FileState before = Place("served.bin", "old", kRemoteSeconds - 100);
  std::vector<std::string> midway;
  FileState seen;
  ui_.onProgress = [&](int64_t count) {
    // The empty list makes this run once. At 16384 of 60000 bytes the new body is still
    // incomplete, so the staged file must exist.
    if (midway.empty() && count >= 16384) {
      midway = Entries(folder_.path());
      seen = StateOf(Local("served.bin"));
    }
  };
  ASSERT_EQ(Download("served.bin"), kStored);
  EXPECT_TRUE(seen == before) << "the real name still holds the old copy";
  ASSERT_EQ(midway.size(), 2u);
  // The folder may be listed in either order, so the staged file is whichever name is not the real
  // one.
  std::string staged = midway[0] == "served.bin" ? midway[1] : midway[0];
  EXPECT_EQ(staged[0], '.') << "a hidden name: " << staged;
  // The temporary name must not reveal or contain the real one.
  EXPECT_EQ(staged.find("served.bin"), std::string::npos) << staged;
  ExpectOnlyEntries({"served.bin"});
}

TEST_F(DownloadTest, AnAnswerWithoutADateIsFetchedEveryTime) {
  for (const char* header : {"", "Last-Modified: not a date"}) {
    SCOPED_TRACE(header);
    HttpReply reply;
    // The empty string stands for a reply with no Last-Modified header at all, the other value for
    // one that cannot be parsed.
    if (*header) reply.headers = {header};
    reply.body = "undated";
    Serve("/undated", reply);
    Place("undated", "old", kRemoteSeconds + 100000000);  // Even a copy from the future.
    // Five seconds of slack absorb the rounding to whole seconds and small differences between the
    // system clock and the file system's times.
    auto before = std::chrono::system_clock::now() - std::chrono::seconds(5);
    ASSERT_EQ(Download("undated"), kStored);
    FileState after = StateOf(Local("undated"));
    EXPECT_EQ(after.bytes, "undated");
    EXPECT_GT(after.lastWrite, platform::FileTimeFromUnix(std::chrono::system_clock::to_time_t(before)))
        << "the local clock's time";
    // The copy just stored is newer than anything the site has, yet without a date to compare it
    // is fetched again.
    EXPECT_EQ(Download("undated"), kStored);
  }
}

TEST_F(DownloadTest, AnUnusableLocalPathFetchesNothing) {
  // The site would answer this URL normally, so a failure can only come from the local path.
  Serve("/x", Dated("body"));
  struct Case {
    const char* what;
    std::string relative;
  } cases[] = {
      {"missing folder", "no-such-folder/x"},
      {"a folder in the way", "sub"},
  };
  platform::CreateDirectory((folder_.path() + "/sub").c_str());
  for (const Case& c : cases) {
    EXPECT_EQ(DownloadIfNewer(testsupport::WindowlessFields(), internet_, Url("x").c_str(), root_, c.relative.c_str()),
              kFailed)
        << c.what;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // Time for the server to see a connection.
  // The local path is examined before the network is used, so neither case may reach the server.
  EXPECT_EQ(server_.Connections(), 0) << "not even a connection";
  EXPECT_EQ(RequestsFor("x"), 0);
  ExpectOnlyEntries({"sub"});
  EXPECT_TRUE(Entries(folder_.path() + "/sub").empty());
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(DownloadTest, AFailedWriteIsAFailedTransfer) {
  FileState before = Place("big.bin", "old copy", kRemoteSeconds - 100);
  Serve("/big.bin", Dated(Pattern(256 * 1024, 14)));
  // A file size limit stands in for a full disk: writes past it fail.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // Only the soft limit is lowered. Lowering the hard one could not be undone without privileges.
  struct rlimit limited = saved;
  limited.rlim_cur = 64 * 1024;
  // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write return an error instead, as a full disk would.
  auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limited);
  DownloadOutcome result = Download("big.bin");
  // The limit covers every file the process writes, so it is lifted before the checks, which may
  // print or write themselves.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(result, kFailed);
  EXPECT_TRUE(StateOf(Local("big.bin")) == before);
  ExpectOnlyEntries({"big.bin"});
  // A failed write counts as a broken transfer, so the user gets the same single box.
  EXPECT_EQ(ui_.Boxes().size(), 1u);
}

}  // namespace

namespace {

// A dialog of its own, so that the pacing starts afresh for it.
struct OwnDialog {
  // Must stay ahead of fields, which is built from it: members are initialised in the order they
  // are declared.
  ui::DialogHandle handle = ui::CreateDialogFromTemplate(301);
  brimfell::MirrorFields fields{handle};
  ~OwnDialog() { delete handle; }
};

TEST_F(DownloadTest, FieldTextsArePacedAndTheLastOnesAlwaysShown) {
  for (int i = 0; i < 5; ++i) Serve("/f" + std::to_string(i), Dated(Pattern(1024, i)));
  // A minute is far longer than the test takes, so no held text goes out merely because time has
  // passed.
  brimfell::SetMirrorTextInterval(60000);
  OwnDialog dialog;
  for (int i = 0; i < 5; ++i) {
    std::string name = "f" + std::to_string(i);
    ASSERT_EQ(DownloadIfNewer(&dialog.fields, internet_, Url(name).c_str(), root_, name.c_str()), kStored);
  }
  // Within one interval only the first text is shown; the rest are held.
  EXPECT_EQ(ui_.TextsOf(kMirrorProgressField), std::vector<std::string>{"Ouverture : " + Url("f0")});
  EXPECT_TRUE(ui_.TextsOf(kMirrorTotalField).empty());
  // Sends only the newest held text of each field: "Fermeture" for the progress, and 5 x 1024
  // bytes = 5.00 Ko for the total. The four smaller totals are never shown.
  brimfell::FlushMirrorTexts(&dialog.fields);
  EXPECT_EQ(ui_.TextsOf(kMirrorProgressField).back(), "Fermeture");
  EXPECT_EQ(ui_.TextsOf(kMirrorTotalField), std::vector<std::string>{"5.00 Ko"});
  brimfell::FlushMirrorTexts(&dialog.fields);
  EXPECT_EQ(ui_.TextsOf(kMirrorTotalField).size(), 1u) << "nothing held twice";

  // A box shows the texts held before it, so the failing URL stands above it.
  HttpReply broken = Dated(Pattern(50000, 9));
  // The cut after 20000 of 50000 bytes breaks the transfer midway, which brings up the box and
  // with it the held texts.
  broken.cutAfter = 20000;
  Serve("/broken", broken);
  EXPECT_EQ(DownloadIfNewer(&dialog.fields, internet_, Url("broken").c_str(), root_, "broken"), kFailed);
  ASSERT_EQ(ui_.progressAtBox.size(), 1u);
  EXPECT_EQ(ui_.progressAtBox[0].rfind("Lecture " + Url("broken") + " : ", 0), 0u) << ui_.progressAtBox[0];

  // Texts held for one dialog never reach another, nor it once another is
  // written; the other's first text goes out at once.
  ASSERT_EQ(DownloadIfNewer(&dialog.fields, internet_, Url("f0").c_str(), root_, "again"), kStored);
  // The first dialog still holds texts from the download just above when this one comes into use.
  OwnDialog other;
  size_t before = ui_.shown.size();
  // No reply was set for this path, and the download ends as Gone. It still produces two texts,
  // the first shown at once and "Lecture" held.
  EXPECT_EQ(DownloadIfNewer(&other.fields, internet_, Url("missing").c_str(), root_, "missing"), kGone);
  ASSERT_EQ(ui_.shown.size(), before + 1);
  EXPECT_EQ(ui_.shown.back().text, "Ouverture : " + Url("missing"));
  // Flushing the first dialog must add nothing, since its held texts were dropped when the other
  // dialog was written. The one new text comes from the second flush.
  brimfell::FlushMirrorTexts(&dialog.fields);
  brimfell::FlushMirrorTexts(&other.fields);
  ASSERT_EQ(ui_.shown.size(), before + 2);
  EXPECT_EQ(ui_.shown.back().text, "Lecture") << "only the other dialog's own texts";
  for (size_t i = before; i < ui_.shown.size(); ++i) EXPECT_EQ(ui_.shown[i].dialog, other.handle);
}

TEST_F(DownloadTest, AHeldTextIsShownWhileTheServerKeepsUsWaiting) {
  HttpReply late = Dated("late");
  // The wait of 1500 ms is several times the 200 ms interval set below, so the held text falls due
  // long before the server answers.
  late.headDelayMs = 1500;
  Serve("/late", late);
  brimfell::SetMirrorTextInterval(200);
  OwnDialog dialog;
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(DownloadIfNewer(&dialog.fields, internet_, Url("late").c_str(), root_, "late"), kStored);
  auto end = std::chrono::steady_clock::now();
  // "Ouverture" goes out at once; "Lecture", held behind it, goes out once the
  // wait has lasted the interval, long before the answer.
  bool shownWhileWaiting = false;
  // Compares with the bare "Lecture", not the texts with a byte count. Due after about 200 ms, it
  // must appear within 1000 ms of the start and over 500 ms before the end, which leaves room for
  // a slow machine and still rules out a text sent only with the answer.
  for (const WatchingUi::Shown& s : ui_.shown) {
    if (s.text == "Lecture")
      shownWhileWaiting = s.at - start < std::chrono::milliseconds(1000) && end - s.at > std::chrono::milliseconds(500);
  }
  EXPECT_TRUE(shownWhileWaiting);
}

}  // namespace

namespace {

// The disk as the endless case sees it: kSeenFreeBytes free before the
// download, less what the staged file holds, whatever else the real disk
// holds or frees meanwhile.
constexpr int64_t kSeenFreeBytes = 1LL << 40;
// With 1 MiB staged it reports 2^40 - 2^20 bytes, so the outcome depends on the download alone.
int64_t SeenFreeBytes(platform::FileHandle file) { return kSeenFreeBytes - platform::FileSize(file); }

// Bodies that would hold the run or fill the disk: each ends as a failed
// transfer, named in the log, with the old copy kept and nothing staged left.
TEST_F(DownloadTest, AnEndlessOrDrippingBodyIsAFailedTransfer) {
  brimfell::HttpTimeouts quick;
  quick.stallSeconds = 2;  // Shortened from half a minute; the drip is far below the low speed.
  struct Case {
    const char* what;
    HttpReply reply;
    int64_t reserve;  // Free-space reserve for the case; 0: none.
    const char* reason;
  };
  // Announces 1000 bytes and sends up to 200000, so the client must notice the excess itself.
  HttpReply longer = Dated(Pattern(200000, 20));
  longer.declaredLength = 1000;
  HttpReply drip = Dated(Pattern(100, 21));
  // At this pace the 100 bytes would take about 50 seconds, so the limit of two seconds ends the
  // transfer long before the body does.
  drip.pieceSize = 1;
  drip.pieceDelayMs = 500;  // 2 bytes a second.
  // Eight megabytes suffice to play an endless body, since the reserve stops the download soon
  // after the first.
  HttpReply endless = Dated(Pattern(8 * 1024 * 1024, 22));
  endless.framing = HttpReply::Framing::Close;  // No length: only the disk would end it.
  endless.pieceSize = 1024 * 1024;
  // Reserves relative to the free space the seam reports (kSeenFreeBytes,
  // less what this download wrote).
  constexpr int64_t kMegabyte = 1024 * 1024;
  brimfell::SetFreeSpaceReader(SeenFreeBytes);
  Case cases[] = {
      {"longer than its Content-Length", longer, 0, "corps plus long que sa longueur annoncée"},
      {"a drip", drip, 0, "transfert trop lent"},
      {"endless, the disk a megabyte above its reserve", endless, -kMegabyte, "espace disque insuffisant"},
      {"the disk already below its reserve", Dated(Pattern(100, 23)), kSeenFreeBytes, "espace disque insuffisant"},
  };
  // The fixture's session has the default timeouts, so this test opens one of its own with the
  // short limit.
  brimfell::InternetHandle internet = brimfell::OpenInternet(quick);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table gives the reserve relative to the reported free space. With -1 MiB the space runs
    // short once more than a megabyte is staged; with kSeenFreeBytes the reserve is twice what is
    // free, so it is short from the start. Zero stays zero and sets no reserve.
    brimfell::SetFreeSpaceReserve(c.reserve == 0 ? 0 : kSeenFreeBytes + c.reserve);
    Serve("/body", c.reply);
    FileState before = Place("body", "old copy", kRemoteSeconds - 100);
    EventLog log;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DownloadIfNewer(&log, internet, Url("body").c_str(), root_, "body"), kFailed);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: failed after %.2f s\n", c.what, seconds);
    EXPECT_TRUE(StateOf(Local("body")) == before);
    ExpectOnlyEntries({"body"});
    EXPECT_EQ(log.events, std::vector<std::string>{"failed " + Url("body") + " : " + c.reason});
    EXPECT_EQ(log.boxes, 1);
  }
  brimfell::CloseInternet(internet);
  // The reserve and the reader are process-wide, so both go back to normal for the tests that
  // follow.
  brimfell::SetFreeSpaceReserve(brimfell::kFreeSpaceReserve);
  brimfell::SetFreeSpaceReader(nullptr);
}

// A cancel while the client connects, waits for the status line, or waits
// for the next piece of the body: each took until the half-minute stall
// limit before the cancel was checked in every wait.
TEST_F(DownloadTest, ACancelIsHeardWithinASecondWhateverTheTransferWaitsFor) {
  // A listener that never accepts, its one-place queue taken: a connection
  // to it waits for its handshake.
  uint16_t fullPort = 0;
  int full = testsupport::ListenOnFreePort(0, &fullPort);
  ASSERT_GE(full, 0);
  // Takes the only place in the queue and is kept open until the cases are done.
  int queued = testsupport::ConnectLoopback(fullPort);
  HttpReply silent;
  silent.silent = true;
  Serve("/silent", silent);
  HttpReply stalled = Dated(Pattern(100000, 24));
  stalled.pieceSize = 10000;
  // Twenty seconds between pieces is far beyond the one second allowed below, so only the cancel
  // can end this wait in time.
  stalled.pieceDelayMs = 20000;
  Serve("/stalled", stalled);
  struct Case {
    const char* what;
    std::string url;
  } cases[] = {
      {"connecting", "http://127.0.0.1:" + std::to_string(fullPort) + "/x"},
      {"waiting for the headers", Url("silent")},
      {"waiting for the body", Url("stalled")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case cleared the flag; left so, this download would be cancelled from the
    // start.
    brimfell::mirrorRunning = 1;
    FileState before = Place("cancelled", "old copy", kRemoteSeconds - 100);
    EventLog log;
    // Written by the user thread and read here only after join, which orders the two accesses
    // without a lock.
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread user([&] {
      // Half a second gives the download time to reach the wait under test before the cancel
      // comes.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      cancelledAt = std::chrono::steady_clock::now();
      brimfell::mirrorRunning = 0;  // What "Annuler" and SIGTERM do.
    });
    EXPECT_EQ(DownloadIfNewer(&log, internet_, c.url.c_str(), root_, "cancelled"), kCancelled);
    // Taken before join, so the time spent ending the thread is not counted as latency.
    auto returnedAt = std::chrono::steady_clock::now();
    user.join();
    double latency = std::chrono::duration<double>(returnedAt - cancelledAt).count();
    std::printf("cancel while %s: heard after %.3f s\n", c.what, latency);
    // A value of zero or less means the download returned by itself, and the case would have shown
    // nothing about cancelling.
    EXPECT_GT(latency, 0.0) << "the download ended before the cancel";
    EXPECT_LT(latency, 1.0);
    EXPECT_TRUE(StateOf(Local("cancelled")) == before);
    EXPECT_TRUE(log.events.empty()) << "a cancel is no failure";
    EXPECT_EQ(log.boxes, 0);
  }
  ::close(queued);
  ::close(full);
}

// A match needs ".brm", exactly 16 lowercase hexadecimal digits and ".part", with nothing before
// or after. The false cases each break one of these: capitals, 15 digits, 17 digits, a "g", a
// missing dot, a cut or extended ending.
TEST(StagingNames, OnlyTheMirrorsOwnStagesMatch) {
  struct Case {
    const char* name;
    bool staging;
  } cases[] = {
      {".brm0123456789abcdef.part", true},
      {".brm0000000000000000.part", true},
      {".brm0123456789ABCDEF.part", false},
      {".brm0123456789abcde.part", false},
      {".brm0123456789abcdef0.part", false},
      {"brm0123456789abcdef.part", false},
      {".brm0123456789abcdeg.part", false},
      {".brm0123456789abcdef.par", false},
      {".brm0123456789abcdef.part.x", false},
      {"file.part", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::IsStagingName(c.name), c.staging) << c.name;
  // One more than the name's length, for the terminating null.
  char name[platform::kStagingNameLength + 1];
  ASSERT_TRUE(platform::FormatStagingName(name, sizeof name, 0xfedcba9876543210ULL));
  // The value uses all 16 digits and has its top bit set, so a signed or shortened conversion
  // would show.
  EXPECT_STREQ(name, ".brmfedcba9876543210.part");
  // One byte less leaves no place for the null, and the call must refuse rather than give a cut
  // name.
  EXPECT_FALSE(platform::FormatStagingName(name, sizeof name - 1, 1));
}

// A stage nobody writes any more goes; one a live download holds stays, be
// it this process's or another's.
TEST_F(DownloadTest, StaleStagesGoAndLiveOnesStay) {
  folder_.Write(".brm00000000000000aa.part", "left by a killed run");
  folder_.Write(".brm00000000000000bb.part", "held by a live run");
  // Begins and ends like a stage but lacks the 16 digits, so the cleanup must leave it alone.
  folder_.Write(".brmnot-a-stage.part", "some file");
  folder_.Write("kept.bin", "a mirrored file");
  platform::FileHandle held = platform::OpenAlways(Local(".brm00000000000000bb.part").c_str());
  // The lock is what marks a stage as live; its content and age play no part.
  ASSERT_TRUE(platform::TryLockFile(held));
  EXPECT_EQ(brimfell::RemoveStaleStagingFiles(root_), 1);
  ExpectOnlyEntries({".brm00000000000000bb.part", ".brmnot-a-stage.part", "kept.bin"});
  // Closing the file gives up the lock, so this stage becomes stale and is the one the cleanup
  // during the download finds.
  platform::CloseFile(held);

  // A download in progress holds its own stage.
  HttpReply reply = Dated(Pattern(60000, 25));
  reply.pieceSize = 8192;
  Serve("/replaced.bin", reply);
  Place("replaced.bin", "old", kRemoteSeconds - 100);
  // -1 means the cleanup has not run yet, which also keeps the callback to a single run, since the
  // result is a count of zero or more.
  int removedMidway = -1;
  ui_.onProgress = [&](int64_t count) {
    if (removedMidway < 0 && count >= 16384) removedMidway = brimfell::RemoveStaleStagingFiles(root_);
  };
  ASSERT_EQ(Download("replaced.bin"), kStored);
  EXPECT_EQ(removedMidway, 1) << "only the stage left unlocked above";
  // The complete new body shows that the download's own stage survived the cleanup that ran in the
  // middle of it.
  EXPECT_EQ(StateOf(Local("replaced.bin")).bytes, Pattern(60000, 25));
}

}  // namespace
