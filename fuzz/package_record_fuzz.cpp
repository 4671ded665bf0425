// The package record "DL/package.ini": whatever it holds, the spans it is
// read with lie inside the package, in order and apart.
#include "run/package_mode.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VodoZorezire;
  const PackageRecord record = ParsePackageRecord(std::string(reinterpret_cast<const char*>(data), size));
  int64_t previousEnd = 0;
  for (const auto& span : record.done) {
    FUZZ_CHECK(span.first >= previousEnd);
    FUZZ_CHECK(span.first < span.second);
    FUZZ_CHECK(span.second <= record.size);
    previousEnd = span.second;
  }
  FUZZ_CHECK(!record.damaged || record.done.empty());
  return 0;
}
