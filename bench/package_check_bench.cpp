// Reads a package archive as tarvo-get checks one it leaves packed (the
// structure, every entry inflated and its CRC-32 compared) and prints the
// time it took.
//
//   bench_package_check <archive>
#include <chrono>
#include <cstdio>

#include "install/package_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <archive>\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const VodoZorezire::ArchiveCheck check = VodoZorezire::CheckArchive(argv[1]);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", seconds);
  if (!check.Sound()) std::fprintf(stderr, "not sound: %s\n", check.problem.c_str());
  return check.Sound() ? 0 : 1;
}
