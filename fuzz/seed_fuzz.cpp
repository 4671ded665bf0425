// The seed file: its servers (http and https only), the list's record and
// the signature's name.
#include "core/seed_file.h"
#include "fuzz_input.h"
#include "net/web_protocols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VodoZorezire;
  const std::string path = WriteFuzzInput(data, size, ".seed");
  FileInfo info;
  std::vector<std::string> urls;
  if (ParseSeedFile(path, info, urls)) {
    FUZZ_CHECK(!urls.empty());
    for (const std::string& url : urls) FUZZ_CHECK(IsWebUrl(url));
  }
  SeedSignatureName(path);
  return 0;
}
