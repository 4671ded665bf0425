// MD5 file digest throughput: hashes one file with GetFileMD5 and prints the
// digest, the seconds and MB/s, so a script can set it beside md5sum.
#include <chrono>
#include <cstdio>

#include "release/md5.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_md5 FILE\n");
    return 2;
  }
  const int64_t size = platform::FileSize64(argv[1]);
  unsigned char digest[16];
  auto start = std::chrono::steady_clock::now();
  int rc = VodoZorezire::GetFileMD5(argv[1], digest);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 1) {
    std::fprintf(stderr, "cannot hash %s (%d)\n", argv[1], rc);
    return 1;
  }
  std::printf("%s %.3f s %.1f MB/s\n", VodoZorezire::MD5ToHexString(digest).c_str(), seconds,
              static_cast<double>(size) / 1e6 / seconds);
  return 0;
}
