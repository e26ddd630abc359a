// The served folder's state from one open of it, as the server will open it.
#include "config/folder_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brimfell {

FolderState CheckFolderState(const char* folder) {
  if (!folder || !*folder) return FolderState::Unnamed;
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EPERM ? FolderState::Unreadable : FolderState::Missing;
  // Listing needs read, reaching the names in it search.
  bool enterable = ::faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
  ::close(fd);
  return enterable ? FolderState::Usable : FolderState::Unreadable;
}

std::string FolderStateText(FolderState state, const char* folder) {
  switch (state) {
    case FolderState::Usable: return "";
    case FolderState::Unnamed: return "Aucun dossier publié";
    case FolderState::Missing: return std::string("Dossier introuvable : ") + folder;
    case FolderState::Unreadable: return std::string("Dossier illisible : ") + folder;
  }
  return "";
}

}  // namespace brimfell
