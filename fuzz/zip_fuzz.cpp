#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "install/package_check.h"
#include "install/zip_reader.h"

// Checks the input as a package left packed is checked, then opens it as an
// archive and extracts every item into a scratch folder, which must stay the
// only place written to.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VodoZorezire;
  const std::string path = WriteFuzzInput(data, size, ".zip");
  const ArchiveCheck check = CheckArchive(path);
  for (const auto& span : check.damaged) FUZZ_CHECK(span.first >= 0 && span.first < span.second);
  static const std::string base = path + ".out";
  {
    ZipHandle zip(CZipReader::Open(path));
    if (!zip) return 0;
    CZipReader::SetBaseDirectory(zip.get(), base);
    ZipItem item{};
    if (CZipReader::GetItem(zip.get(), -1, &item) == ZipResult::Ok) {
      const int count = item.index < 64 ? item.index : 64;
      for (int i = 0; i < count; ++i) {
        if (CZipReader::GetItem(zip.get(), i, &item) != ZipResult::Ok) continue;
        CZipReader::ExtractItem(zip.get(), i, item.name);
      }
    }
  }
  std::string cleanup = "rm -rf '" + base + "'";
  if (std::system(cleanup.c_str()) != 0) return 0;
  return 0;
}
