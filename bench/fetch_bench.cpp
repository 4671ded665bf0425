// One large transfer through FetchURL: prints the seconds and MB/s, so a
// script can set it beside another client fetching the same URL.
#include <chrono>
#include <cstdio>

#include "net/fetch.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_fetch URL TARGET\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  VodoZorezire::FetchRequest request;
  request.url = argv[1];
  request.target = argv[2];
  const bool ok = VodoZorezire::FetchURL(request);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) {
    std::fprintf(stderr, "fetch of %s failed\n", argv[1]);
    return 1;
  }
  const int64_t size = platform::FileSize64(argv[2]);
  std::printf("%.3f s %.1f MB/s\n", seconds, static_cast<double>(size) / 1e6 / seconds);
  return 0;
}
