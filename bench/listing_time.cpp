// The listing writer alone, for bench/listing.sh: builds the listing of
// FOLDER/large/ RUNS times and prints the times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "config/served_folder.h"
#include "config/stored_settings.h"
#include "server/pages/generated_pages.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  brimfell::SetRootFolder(argv[1]);
  int runs = std::atoi(argv[2]);
  std::vector<double> milliseconds;
  long long bytes = 0;
  for (int i = 0; i < runs; ++i) {
    brimfell::PageBytes page;
    auto start = std::chrono::steady_clock::now();
    bool made = brimfell::WriteDirectoryListing(&page, "/large/", brimfell::kDefaultPort);
    auto end = std::chrono::steady_clock::now();
    if (!made) return 1;
    bytes = page.Size();
    milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(milliseconds.begin(), milliseconds.end());
  std::printf("%.1f ms median, %.1f ms best, %.1f ms worst of %d; %lld bytes\n", milliseconds[milliseconds.size() / 2],
              milliseconds.front(), milliseconds.back(), runs, bytes);
}
