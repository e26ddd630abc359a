// The listing writer alone, for bench/listing.sh: writes the listing of
// FOLDER/large/ RUNS times into page files and prints the times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "config/served_folder.h"
#include "server/generated_pages.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  brimfell::SetRootFolder(argv[1]);
  int runs = std::atoi(argv[2]);
  std::vector<double> milliseconds;
  long long bytes = 0;
  for (int i = 0; i < runs; ++i) {
    char path[platform::kMaxPath];
    auto start = std::chrono::steady_clock::now();
    platform::FileHandle page = brimfell::WriteDirectoryListing(path, "/large/");
    auto end = std::chrono::steady_clock::now();
    if (page == platform::kInvalidFile) return 1;
    bytes = platform::FileSize(page);
    platform::CloseFile(page);
    platform::DeleteFile(path);
    milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(milliseconds.begin(), milliseconds.end());
  std::printf("%.1f ms median, %.1f ms best, %.1f ms worst of %d; %lld bytes\n", milliseconds[milliseconds.size() / 2],
              milliseconds.front(), milliseconds.back(), runs, bytes);
}
