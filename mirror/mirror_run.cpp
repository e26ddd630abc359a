// The mirror run: walks the catalogue and the file lists with the conditional
// download, building each URL and local path in place, and cleans up after a
// cancel so that the next run walks the interrupted application again.
#include "mirror/mirror_run.h"

#include <cstdio>
#include <memory>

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

// Every file of one list, each fetched only when newer; stops at the first
// empty entry or at a cancel. Returns once every download it started ended.
void WalkFileList(Run* run, const char* listPath) {
  IniFile list;
  list.Load(listPath);
  int count = CountListEntries(list, kFilesSection);
  char section[platform::kMaxPath];
  char name[platform::kMaxPath];
  char description[platform::kMaxPath];
  char packedName[platform::kMaxPath];
  for (int number = 1; !Cancelled(); ++number) {
    if (GetListEntry(list, kFilesSection, number, section) == 0) break;
    list.GetString(section, "name", name);
    list.GetString(section, "description", description);
    ShowFile(*run, number, count, name, description);
    list.GetString(section, "packed name", packedName);
    if (!IsContainedName(packedName) || !run->paths.SetApplicationItem(packedName)) continue;
    run->files->Add(run->paths.Url(), run->paths.Local());
  }
  run->files->WaitAll();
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

// One application: its folder, its archive, and its files when the archive
// was new and its list could be extracted.
void MirrorApplication(Run* run, const IniFile& catalogue, const char* section, int number, int count) {
  char description[platform::kMaxPath];
  char path[platform::kMaxPath];
  catalogue.GetString(section, "description", description);
  ShowApplication(*run, number, count, description);
  catalogue.GetString(section, "path", path);
  if (!IsContainedName(path) || !run->paths.SetApplication(path)) return;
  char folder[platform::kMaxPath];
  platform::CopyPath(folder, run->paths.Local());  // Fits: it came from a path buffer.
  // The folder is made only once its archive is known to have a path.
  if (!run->paths.SetApplicationItem(kArchiveName)) return;
  platform::CreateDirectory(folder);  // Most runs find it there already.
  RemoveStaleStagingFiles(folder);
  char archive[platform::kMaxPath];
  platform::CopyPath(archive, run->paths.Local());
  char archiveUrl[platform::kMaxPath];
  platform::CopyPath(archiveUrl, run->paths.Url());

  if (DownloadIfNewer(run->report, run->internet, archiveUrl, archive) != 1) return;
  char listPath[platform::kMaxPath];
  ExtractionResult extraction = ExtractFirstMember(archive, listPath);
  ShowExtractionBoxes(*run, extraction);
  if (extraction.extracted != 1) {
    ReportFailure(*run, archiveUrl, "archive refusée");
    return;
  }
  WalkFileList(run, listPath);
  platform::DeleteFile(listPath);
  // Without its archive the next run fetches the list again and visits every
  // file that this one did not reach.
  if (Cancelled()) platform::DeleteFile(archive);
}

// The catalogue on disk after trying to bring it up to date: new, old, or
// none (also when its URL or path cannot be built). A catalogue the site
// refuses is removed like any other file, but unlike a listed file's it
// means the address is wrong: a failure of the run.
void FetchCatalogue(Run* run, const char* address, const char* rootFolder, IniFile* catalogue) {
  if (!run->paths.SetBase(address, rootFolder) || !run->paths.SetTopItem(kCatalogueName)) return;
  RemoveStaleStagingFiles(rootFolder);
  int status = 0;
  DownloadIfNewer(run->report, run->internet, run->paths.Url(), run->paths.Local(), &status);
  if (status != 0 && status != 200) {
    char reason[64];
    std::snprintf(reason, sizeof reason, "le site a répondu %d", status);
    ReportFailure(*run, run->paths.Url(), reason);
  }
  catalogue->Load(run->paths.Local());
}

void EndFinished(Run& run) {
  run.files.reset();
  CloseInternet(run.internet);
  FlushMirrorTexts(run.report);
  SetField(run, MirrorField::Progress, "Terminé");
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
  if (run.report) run.report->EnableCloseButton(true);
}

}  // namespace

MirrorOutcome MirrorThread(MirrorReport* report, const char* address) {
  if (report) report->SetField(MirrorField::CloseButton, "Annuler");
  char rootFolder[platform::kMaxPath];
  GetRootFolder(rootFolder);
  Run run{report, OpenInternet(), SitePaths(), std::make_unique<DownloadPool>(report, kParallelDownloads)};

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
