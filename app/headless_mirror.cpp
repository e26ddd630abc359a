// A mirror run without a window or the HTTP server, for a box without a
// desktop or a nightly job: the same MirrorThread, its field texts as lines
// on standard output, its message boxes on standard error, signals as cancel.
#include "app/headless_mirror.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "config/served_folder.h"
#include "config/stored_settings.h"
#include "mirror/conditional_download.h"
#include "mirror/mirror_address.h"
#include "mirror/mirror_report.h"
#include "mirror/mirror_run.h"
#include "mirror/mirror_state.h"
#include "platform/files.h"

namespace brimfell {

namespace {

constexpr int kExitFinished = 0;
constexpr int kExitCancelled = 1;
constexpr int kExitUnusable = 2;
constexpr int kHeadlessRunIdentity = 1;  // The only run this process makes.
// The address must leave room for "/lodestan.tsl" in a URL buffer, or the
// run could not even fetch its catalogue.
constexpr size_t kMaxAddressLength = platform::kMaxPath - 1 - 1 - (sizeof kCatalogueName - 1);

const char kUsage[] =
    "Usage : brimfell [noserver]\n"
    "        brimfell --mirror [ADRESSE] [--folder DOSSIER]\n"
    "        brimfell --help\n"
    "\n"
    "Sans option, Brimfell publie son dossier sur le port 80 et se range dans la\n"
    "zone de notification ; \"noserver\" le lance sans serveur HTTP.\n"
    "\n"
    "--mirror [ADRESSE]  met le dossier à jour depuis le site de mise à jour, sans\n"
    "                    fenêtre ni serveur HTTP, puis s'arrête. ADRESSE : http://\n"
    "                    ou https://, par défaut %s.\n"
    "--folder DOSSIER    le dossier à mettre à jour (non enregistré) ; par défaut\n"
    "                    celui des réglages de Brimfell.\n"
    "--help              affiche cette aide.\n"
    "\n"
    "Chaque texte du dialogue de mise à jour s'affiche sur la sortie standard\n"
    "(\"Progression: ...\", \"Application: ...\", \"Fichier: ...\", \"Total: ...\"),\n"
    "chaque message sur la sortie d'erreur. SIGINT ou SIGTERM annule la mise à jour.\n"
    "Code de sortie : 0 après \"Terminé\", 1 après \"Annulé\", 2 si la mise à jour\n"
    "ne peut pas commencer.\n";

struct Command {
  bool help = false;
  const char* address = defaultMirrorAddress;
  const char* folder = nullptr;  // Null: the stored folder.
};

// The dialog's fields as lines: the label of each field and its text.
class LineWriter : public MirrorReport {
public:
  void SetField(MirrorField field, const char* text) override {
    const char* label = LabelOf(field);
    if (label) std::printf("%s: %s\n", label, text);
  }
  void EnableCloseButton(bool) override {}
  void ShowMessage(const char* caption, const char* text, MirrorBoxIcon) override {
    std::fprintf(stderr, "%s: %s\n", caption, text);
  }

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

bool ParseCommand(int argc, char** argv, Command* command) {
  if (std::strcmp(argv[1], "--mirror") != 0) {
    command->help = true;
    return argc == 2;
  }
  bool haveAddress = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      command->help = true;
    } else if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc && !command->folder) {
      command->folder = argv[++i];
    } else if (argv[i][0] != '-' && !haveAddress) {
      command->address = argv[i];
      haveAddress = true;
    } else {
      return false;
    }
  }
  return true;
}

// The folder to mirror into, checked; false after a message.
bool ChooseFolder(const Command& command, char (&folder)[platform::kMaxPath]) {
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
      std::fprintf(stderr, "brimfell: aucun dossier : Brimfell n'en a pas encore enregistré ; indiquez-le avec "
                           "--folder DOSSIER\n");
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

bool IsHeadlessCommand(int argc, char** argv) {
  if (argc < 2) return false;
  return std::strcmp(argv[1], "--mirror") == 0 || std::strcmp(argv[1], "--help") == 0 ||
         std::strcmp(argv[1], "-h") == 0;
}

int RunHeadlessCommand(int argc, char** argv) {
  Command command;
  if (!ParseCommand(argc, argv, &command)) {
    std::fprintf(stderr, kUsage, defaultMirrorAddress);
    return kExitUnusable;
  }
  if (command.help) {
    std::printf(kUsage, defaultMirrorAddress);
    return kExitFinished;
  }
  char folder[platform::kMaxPath];
  if (!CheckAddress(command.address) || !ChooseFolder(command, folder)) return kExitUnusable;

  // A line per text as it comes, even into a pipe or a log file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  SetRootFolder(folder);
  LineWriter lines;
  mirrorTotalBytes = 0;
  mirrorRunning = kHeadlessRunIdentity;  // Before a signal can clear it.
  CancelOnSignals();
  MirrorOutcome outcome = MirrorThread(&lines, command.address);
  return outcome == MirrorOutcome::Finished ? kExitFinished : kExitCancelled;
}

}  // namespace brimfell
