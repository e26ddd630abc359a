// The mirror run: walks the catalogue and the file lists with the conditional
// download, building each URL and local path in place, and puts an
// application's new archive in place only once its list is complete, so that
// the next run walks an interrupted or failed application again.
#include "mirror/mirror_run.h"

#include <cstdio>
#include <memory>
#include <string>

#include "archive/zip_extract.h"
#include "config/served_folder.h"
#include "mirror/conditional_download.h"
#include "mirror/display_text.h"
#include "mirror/download_pool.h"
#include "mirror/ini_reader.h"
#include "mirror/mirror_state.h"
#include "mirror/site_paths.h"
#include "mirror/staging_cleanup.h"

namespace brimfell {

namespace {

constexpr char kApplicationsSection[] = "applications";
constexpr char kFilesSection[] = "files";

// "(%d/%d) %s [%s]" with two display texts at their longest and two counts.
constexpr size_t kMaxItemText = 2 * kMaxDisplayText + 32;

struct Run {
  MirrorReport* report;     // Not owned; may be null.
  InternetHandle internet;  // Catalogue and archives, one at a time.
  SitePaths paths;
  platform::FolderHandle root;          // The served folder; everything is written beneath it.
  std::unique_ptr<DownloadPool> files;  // The listed files, several at a time.
};

bool Cancelled() { return mirrorRunning.load() == 0; }

void SetField(const Run& run, MirrorField field, const char* text) {
  if (run.report) run.report->SetField(field, text);
}

void ReportFailure(const Run& run, const char* url, const char* reason) {
  if (run.report) run.report->Failure(url, reason);
}

void ShowApplication(const Run& run, int number, int count, const char* description) {
  char shown[kMaxDisplayText];
  ToDisplayText(description, shown);
  char text[kMaxItemText];
  std::snprintf(text, sizeof text, "(%d/%d) %s", number, count, shown);
  SetField(run, MirrorField::Application, text);
}

void ShowFile(const Run& run, int number, int count, const char* name, const char* description) {
  char shownName[kMaxDisplayText];
  char shownDescription[kMaxDisplayText];
  ToDisplayText(name, shownName);
  ToDisplayText(description, shownDescription);
  char text[kMaxItemText];
  std::snprintf(text, sizeof text, "(%d/%d) %s [%s]", number, count, shownName, shownDescription);
  SetField(run, MirrorField::File, text);
}

// Whether listed files are there: regular files in a folder reached
// without leaving the served folder. The folder last looked in is kept, since
// a list's files mostly share their application's folder.
class PresenceCheck {
public:
  explicit PresenceCheck(platform::FolderHandle root) : root_(root) {}
  ~PresenceCheck() { platform::CloseFolder(folder_); }
  PresenceCheck(const PresenceCheck&) = delete;
  PresenceCheck& operator=(const PresenceCheck&) = delete;

  // relative is below the served folder.
  bool IsPresent(const char* relative) {
    char folderPart[platform::kMaxPath];
    const char* name = nullptr;
    if (!platform::SplitFolderAndName(relative, folderPart, &name)) return false;
    if (folder_ == platform::kInvalidFolder || folderPath_ != folderPart) {
      platform::CloseFolder(folder_);
      folder_ = platform::OpenFolderBeneath(root_, folderPart);
      folderPath_ = folderPart;
    }
    return folder_ != platform::kInvalidFolder &&
           platform::ExamineEntry(folder_, name).kind == platform::EntryKind::File;
  }

private:
  platform::FolderHandle root_;
  platform::FolderHandle folder_ = platform::kInvalidFolder;  // Of folderPath_; owned.
  std::string folderPath_;
};

// The files of one list, each fetched only when newer; with missingOnly,
// only those that are not on disk. Stops at the first empty entry or at a
// cancel, and returns once every download it started ended, with how many
// of them failed.
int WalkFileList(Run* run, const char* listPath, bool missingOnly) {
  IniFile list;
  list.Load(listPath);
  int count = CountListEntries(list, kFilesSection);
  char section[platform::kMaxPath];
  char name[platform::kMaxPath];
  char description[platform::kMaxPath];
  char packedName[platform::kMaxPath];
  PresenceCheck presence(run->root);
  for (int number = 1; !Cancelled(); ++number) {
    if (GetListEntry(list, kFilesSection, number, section) == 0) break;
    list.GetString(section, "name", name);
    list.GetString(section, "description", description);
    list.GetString(section, "packed name", packedName);
    bool usable = IsContainedName(packedName) && run->paths.SetApplicationItem(packedName);
    if (missingOnly && (!usable || presence.IsPresent(run->paths.Relative()))) continue;
    ShowFile(*run, number, count, name, description);
    if (usable) run->files->Add(run->paths.Url(), run->paths.Relative());
  }
  return run->files->WaitAll();
}

// The extraction's boxes, in its order: an error box for each reason it
// refused the archive, the notice of a second extraction running meanwhile.
void ShowExtractionBoxes(const Run& run, const ExtractionResult& extraction) {
  if (!run.report) return;
  for (const ExtractionBox& box : extraction.boxes) {
    run.report->ShowMessage(box.caption.c_str(), box.text,
                            box.information ? MirrorBoxIcon::Information : MirrorBoxIcon::Error);
  }
}

// The list of an archive walked: every file, or with missingOnly those not
// on disk. Gives the number of failures, a refused archive counting one
// (and setting *refused).
int WalkArchive(Run* run, platform::FileHandle archive, const char* archivePath, const char* archiveUrl,
                bool missingOnly, bool* refused) {
  char listPath[platform::kMaxPath];
  ExtractionResult extraction = ExtractFirstMember(archive, archivePath, listPath);
  ShowExtractionBoxes(*run, extraction);
  *refused = extraction.extracted != 1;
  if (*refused) {
    ReportFailure(*run, archiveUrl, "archive refusée");
    return 1;
  }
  int failures = WalkFileList(run, listPath, missingOnly);
  platform::DeleteFile(listPath);
  return failures;
}

// One application: its folder, its archive, and its files. The copy is
// known complete while its archive is: a new archive is held, not put in
// place, until every file of its list has been brought up to date without a
// failure or a cancel, so that a run that failed, was cancelled or killed
// leaves the older archive (or none), which the next run finds older than
// the site's and walks again. An archive that is not newer has its list
// read from the copy in place, and the files of that list missing on disk
// (removed by hand, refused one night, cut short) are fetched again.
void MirrorApplication(Run* run, const IniFile& catalogue, const char* section, int number, int count) {
  char description[platform::kMaxPath];
  char path[platform::kMaxPath];
  catalogue.GetString(section, "description", description);
  ShowApplication(*run, number, count, description);
  catalogue.GetString(section, "path", path);
  if (!IsContainedName(path) || !run->paths.SetApplication(path)) return;
  char folderPath[platform::kMaxPath];
  platform::CopyPath(folderPath, run->paths.Relative());  // Fits: it came from a path buffer.
  // The folder is made only once its archive is known to have a path.
  if (!run->paths.SetApplicationItem(kArchiveName)) return;
  char archive[platform::kMaxPath];
  platform::CopyPath(archive, run->paths.Local());
  char archiveRelative[platform::kMaxPath];
  platform::CopyPath(archiveRelative, run->paths.Relative());
  char archiveUrl[platform::kMaxPath];
  platform::CopyPath(archiveUrl, run->paths.Url());

  platform::BeneathFailure why = platform::BeneathFailure::None;
  platform::FolderHandle folder = platform::MakeFolderBeneath(run->root, folderPath, &why);
  if (folder == platform::kInvalidFolder) {
    ReportFailure(*run, archiveUrl,
                  why == platform::BeneathFailure::Outside ? kOutsideFolderReason : kWriteFailedReason);
    return;
  }
  RemoveStaleStagingFiles(folder);
  HeldCopy held;
  DownloadOptions options;
  options.maxBytes = kMaxArchiveSize;
  options.hold = &held;
  DownloadOutcome outcome =
      DownloadIfNewer(run->report, run->internet, archiveUrl, run->root, archiveRelative, options);
  bool refused = false;
  if (outcome == DownloadOutcome::Stored) {
    int failures = WalkArchive(run, held.File(), archive, archiveUrl, /*missingOnly=*/false, &refused);
    if (failures == 0 && !Cancelled()) held.PutInPlace(run->report);
  } else if (outcome == DownloadOutcome::NotNewer) {
    platform::FileHandle local = platform::OpenEntryForRead(folder, kArchiveName);
    if (local != platform::kInvalidFile) {
      WalkArchive(run, local, archive, archiveUrl, /*missingOnly=*/true, &refused);
      platform::CloseFile(local);
      // A copy in place that no longer reads goes, so that the next run fetches it.
      if (refused) platform::DeleteEntry(folder, kArchiveName);
    }
  }
  platform::CloseFolder(folder);
}

// The catalogue on disk after trying to bring it up to date: new, old, or
// none (also when its URL or path cannot be built). A catalogue the site
// refuses, whatever the status, is kept and walked, and the refusal is a
// failure of the run: it means the address is wrong or the site is down.
void FetchCatalogue(Run* run, const char* address, const char* rootFolder, IniFile* catalogue) {
  if (!run->paths.SetBase(address, rootFolder) || !run->paths.SetTopItem(kCatalogueName)) return;
  if (run->root == platform::kInvalidFolder) {
    ReportFailure(*run, run->paths.Url(), kWriteFailedReason);
    return;
  }
  RemoveStaleStagingFiles(run->root);
  DownloadOptions options;
  options.maxBytes = kMaxCatalogueSize;
  options.removeWhenGone = false;
  DownloadIfNewer(run->report, run->internet, run->paths.Url(), run->root, run->paths.Relative(), options);
  platform::FileHandle file = platform::OpenEntryForRead(run->root, kCatalogueName);
  catalogue->Load(file);
  if (file != platform::kInvalidFile) platform::CloseFile(file);
}

void EndFinished(Run& run) {
  run.files.reset();
  CloseInternet(run.internet);
  platform::CloseFolder(run.root);
  FlushMirrorTexts(run.report);
  SetField(run, MirrorField::Progress, "Terminé");
  if (run.report) run.report->RunEnded(true);
  SetField(run, MirrorField::CloseButton, "Fermer");
  // Cleared before the button comes back, so a click on it finds the run over.
  mirrorRunning = 0;
  if (run.report) run.report->EnableCloseButton(true);
}

void EndCancelled(Run& run) {
  run.files.reset();
  SetField(run, MirrorField::CloseButton, "Fermer");
  FlushMirrorTexts(run.report);
  SetField(run, MirrorField::Progress, "Annulé");
  CloseInternet(run.internet);
  platform::CloseFolder(run.root);
  if (run.report) run.report->RunEnded(false);
  if (run.report) run.report->EnableCloseButton(true);
}

}  // namespace

MirrorOutcome MirrorThread(MirrorReport* report, const char* address) {
  if (report) report->RunStarted();
  if (report) report->SetField(MirrorField::CloseButton, "Annuler");
  char rootFolder[platform::kMaxPath];
  GetRootFolder(rootFolder);
  platform::FolderHandle root = rootFolder[0] ? platform::OpenFolder(rootFolder) : platform::kInvalidFolder;
  Run run{report, OpenInternet(), SitePaths(), root, std::make_unique<DownloadPool>(report, kParallelDownloads, root)};

  IniFile catalogue;
  FetchCatalogue(&run, address, rootFolder, &catalogue);
  int count = CountListEntries(catalogue, kApplicationsSection);
  char section[platform::kMaxPath];
  for (int number = 1; !Cancelled(); ++number) {
    if (GetListEntry(catalogue, kApplicationsSection, number, section) == 0) {
      EndFinished(run);
      return MirrorOutcome::Finished;
    }
    MirrorApplication(&run, catalogue, section, number, count);
  }
  EndCancelled(run);
  return MirrorOutcome::Cancelled;
}

}  // namespace brimfell
