// The rolling scan on its own: the map of one file looked for in another,
// every byte offset of it rolled, timed in CPU seconds of the one thread.
//   bench_block_scan NEW OLD   (the map is made of NEW, the scan reads OLD)
#include <cstdio>
#include <ctime>
#include <vector>

#include "release/block_map.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_block_scan NEW OLD\n");
    return 2;
  }
  VodoZorezire::BlockMap map;
  if (!VodoZorezire::MapFile(argv[1], &map)) {
    std::fprintf(stderr, "cannot map %s\n", argv[1]);
    return 1;
  }
  std::vector<int64_t> sources;
  const std::clock_t start = std::clock();
  if (!VodoZorezire::FindBlocks(map, argv[2], &sources)) {
    std::fprintf(stderr, "cannot scan %s\n", argv[2]);
    return 1;
  }
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  size_t found = 0;
  for (int64_t at : sources) found += at != VodoZorezire::kBlockAbsent;
  const double megabytes = static_cast<double>(platform::FileSize64(argv[2])) / 1e6;
  std::printf("%.1f MB scanned in %.2f s CPU: %.0f MB/s, %zu of %zu blocks found\n", megabytes, seconds,
              seconds > 0 ? megabytes / seconds : 0.0, found, sources.size());
  return 0;
}
