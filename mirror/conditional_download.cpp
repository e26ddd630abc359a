// The conditional download: the local copy's age against the answer's
// Last-Modified, the body staged beside the local copy and put in its place
// only once whole, and the progress and total texts of the mirror dialog.
#include "mirror/conditional_download.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "mirror/mirror_state.h"
#include "platform/staging_names.h"

namespace brimfell {

namespace {

using Clock = std::chrono::steady_clock;

// The longest progress text: "Lecture ", a URL that fills its 259-byte
// buffer, " : ", a 64-bit count and " octets".
constexpr size_t kMaxProgressText = 320;
// The staged file's name adds ".brm", 16 hexadecimal digits and ".part" to
// the local copy's folder, which may already fill a path buffer.
constexpr size_t kMaxStagingPath = platform::kMaxPath + 32;

const char kReadFailedText[] = "Erreur à la lecture des données\nConnexion active ?\n";
const char kReadFailedCaption[] = "Brimfell-Info";
const char kWriteFailedReason[] = "écriture impossible";
const char kNoRoomReason[] = "espace disque insuffisant";

std::atomic<int64_t> freeSpaceReserve{kFreeSpaceReserve};

// Texts of the two fields that came too soon after the last ones shown wait
// here for the next chance. The mirror's downloaders share them, under lock.
struct HeldText {
  MirrorField field;
  bool held = false;
  char text[kMaxProgressText] = {};
};

struct FieldTexts {
  std::mutex lock;                 // Guards everything below but intervalMs.
  MirrorReport* report = nullptr;  // Whose fields the held texts belong to.
  HeldText progress{MirrorField::Progress};
  HeldText total{MirrorField::Total};
  Clock::time_point lastShown{};
  std::atomic<int> intervalMs{kMirrorTextIntervalMs};
};

FieldTexts fieldTexts;

// Caller holds fieldTexts.lock.
void ShowHeldTextsLocked() {
  for (HeldText* field : {&fieldTexts.progress, &fieldTexts.total}) {
    if (!field->held) continue;
    field->held = false;
    if (fieldTexts.report) fieldTexts.report->SetField(field->field, field->text);
  }
  fieldTexts.lastShown = Clock::now();
}

void ShowHeldTexts() {
  std::lock_guard<std::mutex> guard(fieldTexts.lock);
  ShowHeldTextsLocked();
}

void ShowHeldTextsWhileWaiting(void*) { ShowHeldTexts(); }

void SetFieldText(MirrorReport* report, HeldText* field, const char* text) {
  std::lock_guard<std::mutex> guard(fieldTexts.lock);
  if (report != fieldTexts.report) {
    // Texts held for another report are dropped: its dialog may be gone.
    fieldTexts.progress.held = fieldTexts.total.held = false;
    fieldTexts.report = report;
    fieldTexts.lastShown = Clock::time_point();
  }
  std::snprintf(field->text, sizeof field->text, "%s", text);
  field->held = true;
  if (Clock::now() - fieldTexts.lastShown >= std::chrono::milliseconds(fieldTexts.intervalMs.load())) {
    ShowHeldTextsLocked();
  }
}

void SetProgress(MirrorReport* report, const char* text) { SetFieldText(report, &fieldTexts.progress, text); }

// While this call waits for the server, held texts are shown rather than
// left standing for the whole wait, and a cancel ends the wait.
struct WaitingShowsTexts {
  InternetHandle internet;
  explicit WaitingShowsTexts(InternetHandle session) : internet(session) {
    SetSlowWaitHandler(internet, fieldTexts.intervalMs.load(), ShowHeldTextsWhileWaiting, nullptr);
    SetCancelFlag(internet, &mirrorRunning);
  }
  ~WaitingShowsTexts() {
    SetSlowWaitHandler(internet, 0, nullptr, nullptr);
    SetCancelFlag(internet, nullptr);
  }
};

struct LocalCopy {
  bool exists = false;
  platform::FileTime lastWrite = 0;  // 0 when there is no copy: any dated answer is newer.
};

// Where the body goes until it is complete: a hidden name in the local
// copy's folder, so that the final rename replaces the copy in one step and
// nobody, the LAN server's clients included, ever reads a half-written file.
struct StagingFile {
  char path[kMaxStagingPath] = {};                     // Its name, unless unnamed.
  platform::FileHandle file = platform::kInvalidFile;  // Open while this call writes it.
  bool unnamed = false;                                // Made with no name; named once whole.
};

enum class Transfer { Complete, ReadFailed, WriteFailed, NoRoom, Cancelled };

// Length of path's folder part, without its last separator; -1 when it has none.
int FolderLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<int>(slash - path) : -1;
}

// Copies path's folder part into folder; false when it has none (or is the
// root) or it does not fit.
bool CopyFolderPart(const char* path, char (&folder)[platform::kMaxPath]) {
  int length = FolderLength(path);
  if (length <= 0 || length >= platform::kMaxPath) return false;
  std::memcpy(folder, path, static_cast<size_t>(length));
  folder[length] = '\0';
  return true;
}

// False when the path cannot hold a file: a folder sits there, or the
// folder it would go in is missing.
bool ExamineLocalCopy(const char* localPath, LocalCopy* local) {
  platform::FileAttributes attributes;
  if (platform::GetFileAttributes(localPath, &attributes)) {
    if (attributes.isDirectory) return false;
    local->exists = true;
    local->lastWrite = attributes.lastWriteTime;
    return true;
  }
  if (FolderLength(localPath) <= 0) return true;  // The current folder, or the root.
  char folder[platform::kMaxPath];
  return CopyFolderPart(localPath, folder) && platform::IsFolder(folder);
}

// A number per staged file that no other process picks by chance, so that
// creating the file (which empties one of the same name) never hits another
// run's transfer.
uint64_t NextStagingNumber() {
  static std::atomic<uint64_t> next{[] {
    std::random_device entropy;
    uint64_t seed = (static_cast<uint64_t>(entropy()) << 32) ^ entropy();
    return seed ^ static_cast<uint64_t>(Clock::now().time_since_epoch().count());
  }()};
  return next.fetch_add(1);
}

// A fresh hidden name beside localPath: a staging name in its folder.
bool MakeStagingName(const char* localPath, char (&path)[kMaxStagingPath]) {
  size_t folderLength = static_cast<size_t>(FolderLength(localPath) + 1);
  if (folderLength + platform::kStagingNameLength >= sizeof path) return false;
  std::memcpy(path, localPath, folderLength);
  return platform::FormatStagingName(path + folderLength, sizeof path - folderLength, NextStagingNumber());
}

// The lock says that the stage has a live writer, so that a later run
// removes it only once this process is gone (RemoveStaleStagingFiles).
bool CreateNamedStagingFile(const char* localPath, StagingFile* staging) {
  if (!MakeStagingName(localPath, staging->path)) return false;
  staging->file = platform::CreateAlways(staging->path);
  if (staging->file == platform::kInvalidFile) return false;
  platform::TryLockFile(staging->file);
  return true;
}

// A file that is new to the mirror is staged with no name at all, and named
// once whole: one directory entry made instead of a staged name made,
// renamed and removed, which is most of what a first run costs the file
// system. (A file that replaces a copy needs the rename, so a named stage.)
bool CreateNewFileStaging(const char* localPath, StagingFile* staging) {
  char folder[platform::kMaxPath];
  if (CopyFolderPart(localPath, folder)) {
    staging->file = platform::CreateUnnamedFile(folder);
    if (staging->file != platform::kInvalidFile) {
      staging->unnamed = true;
      platform::TryLockFile(staging->file);  // Held should it ever take a staging name.
      return true;
    }
  }
  return CreateNamedStagingFile(localPath, staging);
}

void DiscardStagingFile(StagingFile* staging) {
  if (staging->file == platform::kInvalidFile) return;
  platform::CloseFile(staging->file);
  if (!staging->unnamed) platform::DeleteFile(staging->path);  // An unnamed one goes with its descriptor.
  staging->file = platform::kInvalidFile;
}

// An unnamed stage gets the local name directly; should that name have
// appeared meanwhile, it goes through a named stage that replaces it.
bool PlaceUnnamedStagingFile(StagingFile* staging, const char* localPath) {
  if (platform::NameUnnamedFile(staging->file, localPath)) return true;
  char named[kMaxStagingPath];
  if (!MakeStagingName(localPath, named) || !platform::NameUnnamedFile(staging->file, named)) return false;
  if (platform::ReplaceFile(named, localPath)) return true;
  platform::DeleteFile(named);
  return false;
}

// Dates the staged file (all its times the server's) and puts it in place.
bool CommitStagingFile(StagingFile* staging, const char* localPath, bool dated, platform::FileTime remoteTime) {
  if (dated) platform::SetFileTimes(staging->file, remoteTime, remoteTime);
  if (!staging->unnamed) {
    // Closed before the rename: a copy whose close failed never replaces the old one.
    bool closed = platform::CloseFile(staging->file);
    staging->file = platform::kInvalidFile;
    if (closed && platform::ReplaceFile(staging->path, localPath)) return true;
    platform::DeleteFile(staging->path);
    return false;
  }
  // An unnamed file can only be named while it is open.
  bool placed = PlaceUnnamedStagingFile(staging, localPath);
  bool closed = platform::CloseFile(staging->file);
  staging->file = platform::kInvalidFile;
  if (placed && !closed) platform::DeleteFile(localPath);
  return placed && closed;
}

// Small bodies, most of a mirror, arrive whole before they are written:
// one write instead of one per piece.
constexpr size_t kBodyBuffer = 64 * 1024;

// Whether count more bytes leave the file system its reserve.
bool LeavesReserve(platform::FileHandle file, size_t count) {
  int64_t reserve = freeSpaceReserve.load();
  if (reserve <= 0) return true;
  int64_t free = platform::FreeBytesOf(file);
  return free < 0 || free - static_cast<int64_t>(count) >= reserve;  // Unknown: the write itself tells.
}

Transfer ReceiveBody(MirrorReport* report, UrlHandle request, const char* url, platform::FileHandle file,
                     int64_t* count) {
  static thread_local char buffer[kBodyBuffer];
  size_t buffered = 0;
  char text[kMaxProgressText];
  // A write that fails (a full disk) loses the body as surely as a failed
  // read; so does one that would leave the disk below its reserve, so that
  // an endless body stops well before the served folder's disk is full.
  auto flush = [&] {
    Transfer outcome = Transfer::Complete;
    if (!LeavesReserve(file, buffered)) outcome = Transfer::NoRoom;
    else if (!platform::WriteAll(file, buffer, buffered)) outcome = Transfer::WriteFailed;
    buffered = 0;
    return outcome;
  };
  while (mirrorRunning.load() != 0) {
    if (kBodyBuffer - buffered < kMaxUrlRead) {
      Transfer written = flush();
      if (written != Transfer::Complete) return written;
    }
    int64_t n = ReadUrl(request, buffer + buffered, kMaxUrlRead);
    if (n < 0) return Transfer::ReadFailed;
    if (n == 0) return flush();
    buffered += static_cast<size_t>(n);
    *count += n;
    std::snprintf(text, sizeof text, "Lecture %s : %lld octets", url, static_cast<long long>(*count));
    SetProgress(report, text);
  }
  return Transfer::Cancelled;
}

void ShowTotal(MirrorReport* report, int64_t count) {
  int64_t total = mirrorTotalBytes.fetch_add(count) + count;
  char text[64];
  std::snprintf(text, sizeof text, "%lld.%02d Ko", static_cast<long long>(total / 1024),
                static_cast<int>(total % 1024 * 100 / 1024));
  SetFieldText(report, &fieldTexts.total, text);
}

void ReportFailure(MirrorReport* report, const char* url, const char* reason) {
  if (report) report->Failure(url, reason);
}

// Why the body did not arrive whole, for the log.
const char* ReasonOf(Transfer outcome, UrlHandle request) {
  switch (outcome) {
    case Transfer::WriteFailed: return kWriteFailedReason;
    case Transfer::NoRoom: return kNoRoomReason;
    default: return DescribeFailure(request);
  }
}

// DownloadIfNewer's steps; *status is the answer's status, 0 for none.
int FetchIfNewer(MirrorReport* report, InternetHandle internet, const char* url, const char* localPath, int* status) {
  char text[kMaxProgressText];
  std::snprintf(text, sizeof text, "Ouverture : %s", url);
  SetProgress(report, text);

  LocalCopy local;
  if (!ExamineLocalCopy(localPath, &local)) {
    ReportFailure(report, url, kWriteFailedReason);
    return 0;
  }
  UrlHandle request = OpenUrl(internet, url);
  // Without a copy the staged file is made while the request travels; with
  // one it waits until the answer proves worth storing.
  StagingFile staging;
  if (!local.exists && !CreateNewFileStaging(localPath, &staging)) {
    CloseUrl(request);
    ReportFailure(report, url, kWriteFailedReason);
    return 0;
  }
  SetProgress(report, "Lecture");
  *status = QueryStatusCode(request);
  if (*status != 200) {
    const char* reason = DescribeFailure(request);
    CloseUrl(request);
    DiscardStagingFile(&staging);
    // No answer says nothing about the site; any answer but 200 says it no
    // longer offers the file.
    if (*status == 0) {
      if (mirrorRunning.load() != 0) ReportFailure(report, url, reason);
    } else if (local.exists && platform::DeleteFile(localPath) && report) {
      report->FileRemoved(localPath);
    }
    return 0;
  }

  platform::FileTime remoteTime = 0;
  bool dated = QueryLastModified(request, &remoteTime);
  if (dated && local.lastWrite >= remoteTime) {
    CloseUrl(request);
    DiscardStagingFile(&staging);
    return 0;
  }
  if (local.exists && !CreateNamedStagingFile(localPath, &staging)) {
    CloseUrl(request);
    ReportFailure(report, url, kWriteFailedReason);
    return 0;
  }

  int64_t count = 0;
  Transfer outcome = ReceiveBody(report, request, url, staging.file, &count);
  if (outcome == Transfer::Complete) {
    SetProgress(report, "Fermeture");
    bool placed = CommitStagingFile(&staging, localPath, dated, remoteTime);
    CloseUrl(request);
    if (!placed) {
      ReportFailure(report, url, kWriteFailedReason);
      return 0;
    }
    ShowTotal(report, count);
    if (report) report->FileStored(localPath, count);
    return 1;
  }
  const char* reason = ReasonOf(outcome, request);
  // Clean up before the box, which waits for the user: nothing partial stays
  // on disk meanwhile, and the connection is not held open.
  DiscardStagingFile(&staging);
  CloseUrl(request);
  if (mirrorRunning.load() != 0) {
    ShowHeldTexts();  // The box names no URL: the field above it must.
    ReportFailure(report, url, reason);
    if (report) report->ShowMessage(kReadFailedCaption, kReadFailedText, MirrorBoxIcon::Information);
  }
  return 0;
}

}  // namespace

void SetMirrorTextInterval(int milliseconds) { fieldTexts.intervalMs = milliseconds; }

void SetFreeSpaceReserve(int64_t bytes) { freeSpaceReserve = bytes; }

void FlushMirrorTexts(MirrorReport* report) {
  std::lock_guard<std::mutex> guard(fieldTexts.lock);
  if (report == fieldTexts.report) ShowHeldTextsLocked();
}

int DownloadIfNewer(MirrorReport* report, InternetHandle internet, const char* url, const char* localPath,
                    int* answerStatus) {
  WaitingShowsTexts waiting(internet);
  int status = 0;
  int stored = FetchIfNewer(report, internet, url, localPath, &status);
  if (answerStatus) *answerStatus = status;
  return stored;
}

}  // namespace brimfell
