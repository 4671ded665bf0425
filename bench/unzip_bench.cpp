// Runs the package extraction step on a download folder, as the installer
// does after a download, and reports what it unpacked. The timing is left to
// the caller, so that it is measured the same way as for other unpackers.
//
//   bench_unzip <download-folder>
#include <cstdio>

#include "install/package_extraction.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <download-folder>\n", argv[0]);
    return 2;
  }
  VodoZorezire::CPackageExtractor extractor(argv[1]);
  for (;;) {
    VodoZorezire::ExtractStep step = extractor.ExtractNextPackage();
    if (step == VodoZorezire::ExtractStep::Finished || step == VodoZorezire::ExtractStep::Failed) break;
    extractor.WaitForExtraction();
  }
  int status = 0;
  for (const VodoZorezire::PackageOutcome& o : extractor.Outcomes()) {
    std::fprintf(stderr, "%s: %d items, %d failed\n", o.name.c_str(), o.itemCount, o.failedItems);
    if (!o.Succeeded()) status = 1;
  }
  return status;
}
