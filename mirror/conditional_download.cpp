// The conditional download: the local copy's age against the answer's
// Last-Modified, the body staged beside the local copy and put in its place
// only once whole, and the progress and total texts of the mirror dialog.
#include "mirror/conditional_download.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "app/process_state.h"

namespace brimfell {

namespace {

// The longest progress text: "Lecture ", a URL that fills its 259-byte
// buffer, " : ", a 64-bit count and " octets".
constexpr size_t kMaxProgressText = 320;
// The staged file's name adds ".brm", 16 hexadecimal digits and ".part" to
// the local copy's folder, which may already fill a path buffer.
constexpr size_t kMaxStagingPath = platform::kMaxPath + 32;

const char kReadFailedText[] = "Erreur à la lecture des données\nConnexion active ?\n";
const char kReadFailedCaption[] = "Brimfell-Info";

struct LocalCopy {
  bool exists = false;
  platform::FileTime lastWrite = 0;  // 0 when there is no copy: any dated answer is newer.
};

// Where the body goes until it is complete: a hidden name in the local
// copy's folder, so that the final rename replaces the copy in one step and
// nobody, the LAN server's clients included, ever reads a half-written file.
struct StagingFile {
  char path[kMaxStagingPath] = {};
  platform::FileHandle file = platform::kInvalidFile;  // Open while this call writes it.
};

enum class Transfer { Complete, Failed, Cancelled };

void SetProgress(ui::DialogHandle dialog, const char* text) {
  ui::SetDlgItemText(dialog, kMirrorProgressField, text);
}

// False when the path cannot hold a file: a folder sits there.
bool ExamineLocalCopy(const char* localPath, LocalCopy* local) {
  platform::FileAttributes attributes;
  if (!platform::GetFileAttributes(localPath, &attributes)) return true;
  if (attributes.isDirectory) return false;
  local->exists = true;
  local->lastWrite = attributes.lastWriteTime;
  return true;
}

// A number per staged file that no other process picks by chance, so that
// creating the file (which empties one of the same name) never hits another
// run's transfer.
uint64_t NextStagingNumber() {
  static std::atomic<uint64_t> next{[] {
    std::random_device entropy;
    uint64_t seed = (static_cast<uint64_t>(entropy()) << 32) ^ entropy();
    return seed ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }()};
  return next.fetch_add(1);
}

bool CreateStagingFile(const char* localPath, StagingFile* staging) {
  const char* slash = std::strrchr(localPath, '/');
  int folderLength = slash ? static_cast<int>(slash - localPath + 1) : 0;
  int length = std::snprintf(staging->path, sizeof staging->path, "%.*s.brm%016llx.part", folderLength, localPath,
                             static_cast<unsigned long long>(NextStagingNumber()));
  if (length < 0 || static_cast<size_t>(length) >= sizeof staging->path) return false;
  staging->file = platform::CreateAlways(staging->path);
  return staging->file != platform::kInvalidFile;
}

void DiscardStagingFile(StagingFile* staging) {
  if (staging->file == platform::kInvalidFile) return;
  platform::CloseFile(staging->file);
  platform::DeleteFile(staging->path);
  staging->file = platform::kInvalidFile;
}

// rename(2) replaces the local copy atomically; the platform layer has no
// wrapper for it yet, and the C library's call is the same one.
bool ReplaceFile(const char* from, const char* to) { return std::rename(from, to) == 0; }

// Dates the staged file (all its times the server's) and puts it in place.
bool CommitStagingFile(StagingFile* staging, const char* localPath, bool dated, platform::FileTime remoteTime) {
  if (dated) platform::SetFileTimes(staging->file, remoteTime, remoteTime);
  bool closed = platform::CloseFile(staging->file);
  staging->file = platform::kInvalidFile;
  if (closed && ReplaceFile(staging->path, localPath)) return true;
  platform::DeleteFile(staging->path);
  return false;
}

Transfer ReceiveBody(ui::DialogHandle dialog, UrlHandle request, const char* url, platform::FileHandle file,
                     int64_t* count) {
  char buffer[kMaxUrlRead];
  char text[kMaxProgressText];
  while (mirrorRunning.load() != 0) {
    int64_t n = ReadUrl(request, buffer, sizeof buffer);
    if (n < 0) return Transfer::Failed;
    if (n == 0) return Transfer::Complete;
    // A write that fails (a full disk) loses the piece as surely as a failed read.
    if (!platform::WriteAll(file, buffer, static_cast<size_t>(n))) return Transfer::Failed;
    *count += n;
    std::snprintf(text, sizeof text, "Lecture %s : %lld octets", url, static_cast<long long>(*count));
    SetProgress(dialog, text);
  }
  return Transfer::Cancelled;
}

void ShowTotal(ui::DialogHandle dialog, int64_t count) {
  int64_t total = mirrorTotalBytes.fetch_add(count) + count;
  char text[64];
  std::snprintf(text, sizeof text, "%lld.%02d Ko", static_cast<long long>(total / 1024),
                static_cast<int>(total % 1024 * 100 / 1024));
  ui::SetDlgItemText(dialog, kMirrorTotalField, text);
}

}  // namespace

int DownloadIfNewer(ui::DialogHandle dialog, InternetHandle internet, const char* url, const char* localPath) {
  char text[kMaxProgressText];
  std::snprintf(text, sizeof text, "Ouverture : %s", url);
  SetProgress(dialog, text);

  LocalCopy local;
  if (!ExamineLocalCopy(localPath, &local)) return 0;
  // Without a copy, staging now proves the path can be created before
  // anything is fetched; with one, it waits until the answer is worth storing.
  StagingFile staging;
  if (!local.exists && !CreateStagingFile(localPath, &staging)) return 0;

  UrlHandle request = OpenUrl(internet, url);
  SetProgress(dialog, "Lecture");
  int status = QueryStatusCode(request);
  if (status != 200) {
    CloseUrl(request);
    DiscardStagingFile(&staging);
    // No answer says nothing about the site; any answer but 200 says it no
    // longer offers the file.
    if (status != 0) platform::DeleteFile(localPath);
    return 0;
  }

  platform::FileTime remoteTime = 0;
  bool dated = QueryLastModified(request, &remoteTime);
  if ((dated && local.lastWrite >= remoteTime) ||
      (staging.file == platform::kInvalidFile && !CreateStagingFile(localPath, &staging))) {
    CloseUrl(request);
    DiscardStagingFile(&staging);
    return 0;
  }

  int64_t count = 0;
  Transfer outcome = ReceiveBody(dialog, request, url, staging.file, &count);
  if (outcome == Transfer::Complete) {
    SetProgress(dialog, "Fermeture");
    bool stored = CommitStagingFile(&staging, localPath, dated, remoteTime);
    CloseUrl(request);
    if (!stored) return 0;
    ShowTotal(dialog, count);
    return 1;
  }
  // Clean up before the box, which waits for the user: nothing partial stays
  // on disk meanwhile, and the connection is not held open.
  DiscardStagingFile(&staging);
  CloseUrl(request);
  if (mirrorRunning.load() != 0) {
    ui::MessageBox(dialog, kReadFailedText, kReadFailedCaption, ui::MessageIcon::Information);
  }
  return 0;
}

}  // namespace brimfell
