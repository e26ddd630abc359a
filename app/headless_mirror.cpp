// A mirror run without a window or the HTTP server, for a box without a
// desktop or a nightly job: the same MirrorThread, its field texts and what
// it changed as lines on standard output, its message boxes and failures on
// standard error, signals as cancel, and an exit code that tells them apart.
#include "app/headless_mirror.h"

#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "config/registry_store.h"
#include "config/served_folder.h"
#include "config/stored_settings.h"
#include "mirror/conditional_download.h"
#include "mirror/mirror_address.h"
#include "mirror/mirror_report.h"
#include "mirror/mirror_run.h"
#include "mirror/mirror_state.h"
#include "platform/files.h"
#include "platform/version.h"

namespace brimfell {

namespace {

constexpr int kHeadlessRunIdentity = 1;  // The only run this process makes.
// The address must leave room for "/lodestan.tsl" in a URL buffer, or the
// run could not even fetch its catalogue.
constexpr size_t kMaxAddressLength = platform::kMaxPath - 1 - 1 - (sizeof kCatalogueName - 1);

const char kUsage[] =
    "Usage : brimfell [noserver] [--port N] [--folder DOSSIER] [--bind ADRESSE]...\n"
    "                 [--access-log FICHIER]\n"
    "        brimfell --mirror [ADRESSE] [--folder DOSSIER]\n"
    "        brimfell --help | -h\n"
    "        brimfell --version\n"
    "\n"
    "Les options se donnent dans n'importe quel ordre, chacune une fois (--bind\n"
    "se répète).\n"
    "Sans option, Brimfell publie son dossier sur le port 80 et se range dans la\n"
    "zone de notification ; \"noserver\" le lance sans serveur HTTP.\n"
    "\n"
    "--port N            écoute sur le port N (de 1 à 65535) pour ce lancement.\n"
    "--bind ADRESSE      n'écoute que sur cette adresse IPv4 ou IPv6 (fe80::1%%wlan0\n"
    "                    avec sa zone) ; se répète. Par défaut, toutes les adresses\n"
    "                    des deux familles (ou la clé \"bind\" des réglages).\n"
    "--access-log FICHIER  une ligne par requête servie (Combined Log Format, UTC)\n"
    "                    dans FICHIER, \"-\" pour la sortie standard ; SIGHUP le\n"
    "                    rouvre. Par défaut la clé \"access log\" des réglages.\n"
    "--mirror [ADRESSE]  met le dossier à jour depuis le site de mise à jour, sans\n"
    "                    fenêtre ni serveur HTTP, puis s'arrête. ADRESSE : http://\n"
    "                    ou https://, par défaut %s.\n"
    "--folder DOSSIER    le dossier publié pour ce lancement, sans l'enregistrer ;\n"
    "                    avec --mirror, le dossier à mettre à jour. Par défaut\n"
    "                    celui des réglages de Brimfell.\n"
    "--help, -h          affiche cette aide.\n"
    "--version           affiche la version.\n"
    "\n"
    "Pendant --mirror, chaque texte du dialogue de mise à jour s'affiche sur la\n"
    "sortie standard (\"Progression: ...\", \"Application: ...\", \"Fichier: ...\",\n"
    "\"Total: ...\"), avec une ligne par fichier changé (\"Reçu: CHEMIN (N octets)\",\n"
    "\"Supprimé: CHEMIN\") et pour finir \"Bilan: N reçus, M supprimés, K erreurs\".\n"
    "Chaque échec est une ligne \"Erreur: URL : RAISON\" sur la sortie d'erreur, où\n"
    "vont aussi les messages. SIGINT ou SIGTERM annule la mise à jour.\n"
    "\n"
    "Code de sortie de --mirror : 0 après \"Terminé\" sans erreur, 3 après \"Terminé\"\n"
    "avec des erreurs, 1 après \"Annulé\", 2 si la mise à jour ne peut pas\n"
    "commencer (option inconnue, en double ou incomplète, dossier, adresse).\n";

// A text from the site (a name, a path) as it may stand in a log line: bytes
// below 0x20 and 0x7F, which a terminal or a mail reader would obey, are
// written "\xHH"; every other byte stays as it is.
std::string Escaped(const char* text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += *p;
    }
  }
  return out;
}

// The dialog's fields as lines: the label of each field and its text; and
// the run's changes and failures, each a line, counted for the summary.
// Files of one list are fetched side by side: the counts are shared.
class LineWriter : public MirrorReport {
public:
  void SetField(MirrorField field, const char* text) override {
    const char* label = LabelOf(field);
    if (label) std::printf("%s: %s\n", label, Escaped(text).c_str());
  }
  void EnableCloseButton(bool) override {}
  void ShowMessage(const char* caption, const char* text, MirrorBoxIcon) override {
    std::fprintf(stderr, "%s: %s\n", Escaped(caption).c_str(), text);  // The text is the program's own.
  }
  void FileStored(const char* path, int64_t bytes) override {
    ++tally_.stored;
    std::printf("Reçu: %s (%lld octets)\n", Escaped(path).c_str(), static_cast<long long>(bytes));
  }
  void FileRemoved(const char* path) override {
    ++tally_.removed;
    std::printf("Supprimé: %s\n", Escaped(path).c_str());
  }
  void Failure(const char* url, const char* reason) override {
    ++tally_.failed;
    std::fprintf(stderr, "Erreur: %s : %s\n", Escaped(url).c_str(), Escaped(reason).c_str());
  }

  void PrintSummary() const {
    char summary[128];
    tally_.Describe(summary, sizeof summary);
    std::printf("Bilan: %s\n", summary);
  }
  int Failures() const { return tally_.failed.load(); }

private:
  static const char* LabelOf(MirrorField field) {
    switch (field) {
      case MirrorField::Progress: return "Progression";
      case MirrorField::Application: return "Application";
      case MirrorField::File: return "Fichier";
      case MirrorField::Total: return "Total";
      case MirrorField::CloseButton: return nullptr;  // The button has no line.
    }
    return nullptr;
  }

  MirrorTally tally_;
};

void Cancel(int) { mirrorRunning.store(0); }

// The first signal cancels as "Annuler" does; a second one ends the process
// at once, for a run whose clean-up itself hangs.
void CancelOnSignals() {
  struct sigaction action = {};
  action.sa_handler = Cancel;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The folder to mirror into, checked; false after a message.
bool ChooseFolder(const ProgramOptions& command, char (&folder)[platform::kMaxPath]) {
  if (command.folder) {
    if (!platform::CopyPath(folder, command.folder)) {
      std::fprintf(stderr, "brimfell: dossier trop long (%d caractères au plus) : %s\n", platform::kMaxPath - 1,
                   command.folder);
      return false;
    }
  } else {
    LoadSettings();
    GetRootFolder(folder);
    if (!folder[0]) {
      // Named, since a service reads another file than the user's own.
      std::string settings = RegistryFilePath();
      bool present = ::access(settings.c_str(), F_OK) == 0;
      std::fprintf(stderr, "brimfell: aucun dossier : %s %s ; indiquez-le avec --folder DOSSIER\n", settings.c_str(),
                   present ? "n'en nomme aucun" : "n'existe pas");
      return false;
    }
  }
  if (!platform::IsFolder(folder)) {
    std::fprintf(stderr, "brimfell: %s n'est pas un dossier existant\n", folder);
    return false;
  }
  return true;
}

bool CheckAddress(const char* address) {
  if (!IsHttpAddress(address)) {
    std::fprintf(stderr, "brimfell: %s n'est pas une adresse http:// ou https://\n", address);
    return false;
  }
  if (std::strlen(address) > kMaxAddressLength) {
    std::fprintf(stderr, "brimfell: adresse trop longue (%zu caractères au plus) : %s\n", kMaxAddressLength, address);
    return false;
  }
  return true;
}

}  // namespace

void PrintUsage(bool toStandardError) { std::fprintf(toStandardError ? stderr : stdout, kUsage, defaultMirrorAddress); }

int RefuseOptions(const ProgramOptions& options) {
  std::fprintf(stderr, "brimfell: %s\n", options.error.c_str());
  PrintUsage(true);
  return kExitUnusable;
}

void PrintVersion() { std::printf("brimfell %s\n", platform::kVersionText); }

int RunHeadlessMirror(const ProgramOptions& options) {
  const char* address = options.address ? options.address : defaultMirrorAddress;
  char folder[platform::kMaxPath];
  if (!CheckAddress(address) || !ChooseFolder(options, folder)) return kExitUnusable;

  // A line per text as it comes, even into a pipe or a log file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  SetRootFolder(folder);
  LineWriter lines;
  mirrorTotalBytes = 0;
  mirrorRunning = kHeadlessRunIdentity;  // Before a signal can clear it.
  CancelOnSignals();
  MirrorOutcome outcome = MirrorThread(&lines, address);
  lines.PrintSummary();
  if (outcome == MirrorOutcome::Cancelled) return kExitCancelled;
  return lines.Failures() > 0 ? kExitWithErrors : kExitFinished;
}

}  // namespace brimfell
