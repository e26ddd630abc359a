// Fuzz target of the ZIP extraction: any bytes as a downloaded archive. Besides
// the sanitizers' findings it stops on a result other than 1/0, on a temporary
// file left behind after a 0, on a 1 without its file or with one beyond the
// limit, and on a refusal without its reason.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/zip_extract.h"

namespace {

// One folder per fuzzing process, given to the extraction as its temporary
// folder so that whatever it leaves there can be seen.
struct Workspace {
  std::string folder;
  std::string archivePath;
};

void RemoveWorkspace();

// Never destroyed, so that the removal at exit still finds it.
const Workspace& TheWorkspace() {
  static const Workspace* workspace = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brimfell-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    setenv("TMPDIR", pattern.c_str(), 1);
    std::atexit(RemoveWorkspace);
    return new Workspace{pattern, pattern + "/archive.zip"};
  }();
  return *workspace;
}

void RemoveWorkspace() {
  const Workspace& workspace = TheWorkspace();
  unlink(workspace.archivePath.c_str());
  rmdir(workspace.folder.c_str());
}

bool IsTempName(const char* name) {
  size_t length = std::strlen(name);
  return std::strncmp(name, "brm", 3) == 0 && length >= 4 && std::strcmp(name + length - 4, ".TMP") == 0;
}

bool AnyTempFileLeft(const std::string& folder) {
  bool found = false;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) found = found || IsTempName(entry->d_name);
    closedir(dir);
  }
  return found;
}

// The boxes the caller would show: their texts are read through so that a bad
// pointer among them is found; a refusal names its reason, a 1 none.
bool BoxesAreWhole(const brimfell::ExtractionResult& result) {
  volatile size_t length = 0;
  bool anyError = false;
  for (const brimfell::ExtractionBox& box : result.boxes) {
    length = length + std::strlen(box.text) + box.caption.size();
    anyError = anyError || !box.information;
  }
  if (result.reason) length = length + std::strlen(result.reason);
  return anyError == (result.reason != nullptr) && (result.extracted == 0 || !anyError);
}

void WriteArchive(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Workspace& workspace = TheWorkspace();
  WriteArchive(workspace.archivePath, data, size);
  char tempName[platform::kMaxPath];
  brimfell::ExtractionResult result = brimfell::ExtractFirstMember(workspace.archivePath.c_str(), tempName);
  if (!BoxesAreWhole(result)) std::abort();
  if (result.extracted == 1) {
    struct stat st;
    if (stat(tempName, &st) != 0 || st.st_size > brimfell::kMaxFileListSize) std::abort();
    unlink(tempName);
  } else if (result.extracted != 0 || tempName[0] != '\0') {
    std::abort();
  }
  if (AnyTempFileLeft(workspace.folder)) std::abort();
  return 0;
}
