// The conditional download: the local copy's age against the answer's
// Last-Modified, the body staged beside the local copy and put in its place
// only once whole, and the progress and total texts of the mirror dialog.
#include "mirror/conditional_download.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>

#include "mirror/mirror_state.h"
#include "platform/staging_names.h"
#include "platform/write_beneath.h"

namespace brimfell {

namespace {

using Clock = std::chrono::steady_clock;

// The longest progress text: "Lecture ", a URL that fills its 259-byte
// buffer, " : ", a 64-bit count and " octets".
constexpr size_t kMaxProgressText = 320;

const char kReadFailedText[] = "Erreur à la lecture des données\nConnexion active ?\n";
const char kReadFailedCaption[] = "Brimfell-Info";
const char kNoRoomReason[] = "espace disque insuffisant";
const char kTooLongReason[] = "fichier trop long";

std::atomic<int64_t> freeSpaceReserve{kFreeSpaceReserve};
std::atomic<FreeSpaceReader> freeSpaceReader{nullptr};  // Null: platform::FreeBytesOf.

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

// Where the body goes until it is complete: a hidden name in the local
// copy's folder, so that the final rename replaces the copy in one step and
// nobody, the LAN server's clients included, ever reads a half-written file.
struct StagingFile {
  platform::FolderHandle folder = platform::kInvalidFolder;  // The copy's; not owned.
  char name[platform::kMaxPath] = {};                        // Its name in folder, unless unnamed.
  platform::FileHandle file = platform::kInvalidFile;        // Open while this call writes it.
  bool unnamed = false;                                      // Made with no name; named once whole.
};

enum class Transfer { Complete, ReadFailed, WriteFailed, NoRoom, TooLong, Cancelled };

// A number per staged file that no other process picks by chance, so that
// creating the file (which must be a new one) never hits another run's.
uint64_t NextStagingNumber() {
  static std::atomic<uint64_t> next{[] {
    std::random_device entropy;
    uint64_t seed = (static_cast<uint64_t>(entropy()) << 32) ^ entropy();
    return seed ^ static_cast<uint64_t>(Clock::now().time_since_epoch().count());
  }()};
  return next.fetch_add(1);
}

// The lock says that the stage has a live writer, so that a later run
// removes it only once this process is gone (RemoveStaleStagingFiles).
bool CreateNamedStagingFile(platform::FolderHandle folder, StagingFile* staging) {
  staging->folder = folder;
  for (int attempt = 0; attempt < 4; ++attempt) {  // A name taken already: another number.
    if (!platform::FormatStagingName(staging->name, sizeof staging->name, NextStagingNumber())) return false;
    staging->file = platform::CreateEntry(folder, staging->name);
    if (staging->file != platform::kInvalidFile) {
      platform::TryLockFile(staging->file);
      return true;
    }
  }
  return false;
}

// A file that is new to the mirror is staged with no name at all, and named
// once whole: one directory entry made instead of a staged name made,
// renamed and removed, which is most of what a first run costs the file
// system. (A file that replaces a copy needs the rename, so a named stage.)
bool CreateNewFileStaging(platform::FolderHandle folder, StagingFile* staging) {
  staging->folder = folder;
  staging->file = platform::CreateUnnamedEntry(folder);
  if (staging->file != platform::kInvalidFile) {
    staging->unnamed = true;
    platform::TryLockFile(staging->file);  // Held should it ever take a staging name.
    return true;
  }
  return CreateNamedStagingFile(folder, staging);
}

void DiscardStagingFile(StagingFile* staging) {
  if (staging->file == platform::kInvalidFile) return;
  platform::CloseFile(staging->file);
  if (!staging->unnamed)
    platform::DeleteEntry(staging->folder, staging->name);  // An unnamed one goes with its descriptor.
  staging->file = platform::kInvalidFile;
}

// An unnamed stage gets the local name directly; should that name have
// appeared meanwhile (or a link stand there), it goes through a named stage
// that replaces it.
bool PlaceUnnamedStagingFile(StagingFile* staging, const char* name) {
  if (platform::NameUnnamedEntry(staging->file, staging->folder, name)) return true;
  char named[platform::kMaxPath];
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (!platform::FormatStagingName(named, sizeof named, NextStagingNumber())) return false;
    if (platform::NameUnnamedEntry(staging->file, staging->folder, named)) {
      if (platform::RenameEntry(staging->folder, named, name)) return true;
      platform::DeleteEntry(staging->folder, named);
      return false;
    }
  }
  return false;
}

// Dates the staged file (all its times the server's) and puts it in place.
bool CommitStagingFile(StagingFile* staging, const char* name, bool dated, platform::FileTime remoteTime) {
  if (dated) platform::SetFileTimes(staging->file, remoteTime, remoteTime);
  if (!staging->unnamed) {
    // Closed before the rename: a copy whose close failed never replaces the old one.
    bool closed = platform::CloseFile(staging->file);
    staging->file = platform::kInvalidFile;
    if (closed && platform::RenameEntry(staging->folder, staging->name, name)) return true;
    platform::DeleteEntry(staging->folder, staging->name);
    return false;
  }
  // An unnamed file can only be named while it is open.
  bool placed = PlaceUnnamedStagingFile(staging, name);
  bool closed = platform::CloseFile(staging->file);
  staging->file = platform::kInvalidFile;
  if (placed && !closed) platform::DeleteEntry(staging->folder, name);
  return placed && closed;
}

// Small bodies, most of a mirror, arrive whole before they are written:
// one write instead of one per piece.
constexpr size_t kBodyBuffer = 64 * 1024;

// Whether count more bytes leave the file system its reserve.
bool LeavesReserve(platform::FileHandle file, size_t count) {
  int64_t reserve = freeSpaceReserve.load();
  if (reserve <= 0) return true;
  FreeSpaceReader reader = freeSpaceReader.load();
  int64_t free = reader ? reader(file) : platform::FreeBytesOf(file);
  return free < 0 || free - static_cast<int64_t>(count) >= reserve;  // Unknown: the write itself tells.
}

Transfer ReceiveBody(MirrorReport* report, UrlHandle request, const char* url, platform::FileHandle file,
                     int64_t maxBytes, int64_t* count) {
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
    if (maxBytes >= 0 && *count > maxBytes) return Transfer::TooLong;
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

void ReportTooLong(MirrorReport* report, const char* url, int64_t maxBytes) {
  char reason[96];
  std::snprintf(reason, sizeof reason, "%s (plus de %lld octets)", kTooLongReason, static_cast<long long>(maxBytes));
  ReportFailure(report, url, reason);
}

// Why the body did not arrive whole, for the log.
const char* ReasonOf(Transfer outcome, UrlHandle request) {
  switch (outcome) {
    case Transfer::WriteFailed: return kWriteFailedReason;
    case Transfer::NoRoom: return kNoRoomReason;
    default: return DescribeFailure(request);
  }
}

// The refusal of an answer that is neither 200 nor 304, nor a 404 or 410
// that removes the copy: the copy is kept, and the run has an error.
void ReportRefusal(MirrorReport* report, const char* url, int status) {
  char reason[64];
  std::snprintf(reason, sizeof reason, "le site a répondu %d", status);
  ReportFailure(report, url, reason);
}

struct Target {
  platform::FolderHandle folder = platform::kInvalidFolder;  // Owned.
  const char* name = nullptr;                                // In folder.
  ~Target() { platform::CloseFolder(folder); }
};

}  // namespace

// Moves a complete stage, and the folder it is in, into a HeldCopy.
struct HeldCopyAccess {
  static void Take(HeldCopy* held, Target* target, StagingFile* staging, const char* relative, const char* url,
                   bool dated, platform::FileTime remoteTime, int64_t bytes) {
    held->Drop();
    held->folder_ = target->folder;
    target->folder = platform::kInvalidFolder;
    held->file_ = staging->file;
    staging->file = platform::kInvalidFile;
    held->unnamed_ = staging->unnamed;
    std::snprintf(held->stageName_, sizeof held->stageName_, "%s", staging->name);
    std::snprintf(held->name_, sizeof held->name_, "%s", target->name);
    std::snprintf(held->relative_, sizeof held->relative_, "%s", relative);
    std::snprintf(held->url_, sizeof held->url_, "%s", url);
    held->dated_ = dated;
    held->remoteTime_ = remoteTime;
    held->bytes_ = bytes;
  }
};

namespace {

// DownloadIfNewer's steps once the copy's folder is open.
DownloadOutcome FetchIfNewer(MirrorReport* report, InternetHandle internet, const char* url, Target* target,
                             const char* relative, const DownloadOptions& options) {
  platform::EntryState local = platform::ExamineEntry(target->folder, target->name);
  if (local.kind == platform::EntryKind::Other) {  // A folder, a pipe, a device in the copy's place.
    ReportFailure(report, url, kWriteFailedReason);
    return DownloadOutcome::Failed;
  }
  bool exists = local.kind == platform::EntryKind::File;  // A link there is replaced, never followed.
  UrlHandle request = OpenUrl(internet, url, exists ? local.lastWriteTime : 0);
  // Without a copy the staged file is made while the request travels; with
  // one it waits until the answer proves worth storing.
  StagingFile staging;
  if (!exists && !CreateNewFileStaging(target->folder, &staging)) {
    CloseUrl(request);
    ReportFailure(report, url, kWriteFailedReason);
    return DownloadOutcome::Failed;
  }
  SetProgress(report, "Lecture");
  int status = QueryStatusCode(request);
  if (status != 200) {
    const char* reason = DescribeFailure(request);
    CloseUrl(request);
    DiscardStagingFile(&staging);
    if (status == 304) return DownloadOutcome::NotNewer;
    if (status == 0) {
      if (mirrorRunning.load() == 0) return DownloadOutcome::Cancelled;
      ReportFailure(report, url, reason);
      return DownloadOutcome::Failed;
    }
    // Only these say that the site no longer offers the file; any other
    // status (a server error, a refused access, a redirection) may pass,
    // and the copy is kept for the night it does.
    if ((status == 404 || status == 410) && options.removeWhenGone) {
      if (local.kind != platform::EntryKind::Missing && platform::DeleteEntry(target->folder, target->name) && report) {
        report->FileRemoved(relative);
      }
      return DownloadOutcome::Gone;
    }
    ReportRefusal(report, url, status);
    return DownloadOutcome::Failed;
  }

  platform::FileTime remoteTime = 0;
  bool dated = QueryLastModified(request, &remoteTime);
  if (dated && exists && local.lastWriteTime >= remoteTime) {
    CloseUrl(request);
    DiscardStagingFile(&staging);
    return DownloadOutcome::NotNewer;
  }
  int64_t announced = QueryContentLength(request);
  if (options.maxBytes >= 0 && announced > options.maxBytes) {
    CloseUrl(request);
    DiscardStagingFile(&staging);
    ReportTooLong(report, url, options.maxBytes);
    return DownloadOutcome::Failed;
  }
  if (exists && !CreateNamedStagingFile(target->folder, &staging)) {
    CloseUrl(request);
    ReportFailure(report, url, kWriteFailedReason);
    return DownloadOutcome::Failed;
  }

  int64_t count = 0;
  Transfer outcome = ReceiveBody(report, request, url, staging.file, options.maxBytes, &count);
  if (outcome == Transfer::Complete) {
    SetProgress(report, "Fermeture");
    CloseUrl(request);
    if (options.hold) {
      HeldCopyAccess::Take(options.hold, target, &staging, relative, url, dated, remoteTime, count);
      return DownloadOutcome::Stored;
    }
    if (!CommitStagingFile(&staging, target->name, dated, remoteTime)) {
      ReportFailure(report, url, kWriteFailedReason);
      return DownloadOutcome::Failed;
    }
    ShowTotal(report, count);
    if (report) report->FileStored(relative, count);
    return DownloadOutcome::Stored;
  }
  // Clean up before the box, which waits for the user: nothing partial stays
  // on disk meanwhile, and the connection is not held open.
  DiscardStagingFile(&staging);
  const char* reason = ReasonOf(outcome, request);
  CloseUrl(request);
  if (mirrorRunning.load() == 0) return DownloadOutcome::Cancelled;
  ShowHeldTexts();  // The box names no URL: the field above it must.
  if (outcome == Transfer::TooLong) ReportTooLong(report, url, options.maxBytes);
  else ReportFailure(report, url, reason);
  if (report) report->ShowMessage(kReadFailedCaption, kReadFailedText, MirrorBoxIcon::Information);
  return DownloadOutcome::Failed;
}

}  // namespace

void SetMirrorTextInterval(int milliseconds) { fieldTexts.intervalMs = milliseconds; }

void SetFreeSpaceReserve(int64_t bytes) { freeSpaceReserve = bytes; }

void SetFreeSpaceReader(FreeSpaceReader reader) { freeSpaceReader = reader; }

void FlushMirrorTexts(MirrorReport* report) {
  std::lock_guard<std::mutex> guard(fieldTexts.lock);
  if (report == fieldTexts.report) ShowHeldTextsLocked();
}

bool HeldCopy::PutInPlace(MirrorReport* report) {
  if (!Holding()) return false;
  StagingFile staging;
  staging.folder = folder_;
  staging.file = file_;
  staging.unnamed = unnamed_;
  std::snprintf(staging.name, sizeof staging.name, "%s", stageName_);
  file_ = platform::kInvalidFile;
  bool placed = CommitStagingFile(&staging, name_, dated_, remoteTime_);
  platform::CloseFolder(folder_);
  folder_ = platform::kInvalidFolder;
  if (!placed) {
    ReportFailure(report, url_, kWriteFailedReason);
    return false;
  }
  ShowTotal(report, bytes_);
  if (report) report->FileStored(relative_, bytes_);
  return true;
}

void HeldCopy::Drop() {
  if (file_ != platform::kInvalidFile) {
    platform::CloseFile(file_);
    if (!unnamed_) platform::DeleteEntry(folder_, stageName_);
    file_ = platform::kInvalidFile;
  }
  platform::CloseFolder(folder_);
  folder_ = platform::kInvalidFolder;
}

DownloadOutcome DownloadIfNewer(MirrorReport* report, InternetHandle internet, const char* url,
                                platform::FolderHandle root, const char* relative, const DownloadOptions& options) {
  WaitingShowsTexts waiting(internet);
  char text[kMaxProgressText];
  std::snprintf(text, sizeof text, "Ouverture : %s", url);
  SetProgress(report, text);

  char folder[platform::kMaxPath];
  Target target;
  if (!platform::SplitFolderAndName(relative, folder, &target.name)) {
    ReportFailure(report, url, kWriteFailedReason);
    return DownloadOutcome::Failed;
  }
  platform::BeneathFailure why = platform::BeneathFailure::None;
  target.folder = platform::OpenFolderBeneath(root, folder, &why);
  if (target.folder == platform::kInvalidFolder) {
    // Nothing is asked of the site for a file that could not be stored.
    ReportFailure(report, url, why == platform::BeneathFailure::Outside ? kOutsideFolderReason : kWriteFailedReason);
    return DownloadOutcome::Failed;
  }
  return FetchIfNewer(report, internet, url, &target, relative, options);
}

}  // namespace brimfell
