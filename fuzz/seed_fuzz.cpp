// The seed file: its servers (http and https only), the list's record and
// the signature's name.
#include "release/seed_file.h"
#include "fuzz_input.h"
#include "platform/web_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VodoZorezire;
  const std::string path = WriteFuzzInput(data, size, ".seed");
  FileInfo info;
  std::vector<std::string> urls;
  if (ParseSeedFile(path, info, urls)) {
    FUZZ_CHECK(!urls.empty());
    for (const std::string& url : urls) FUZZ_CHECK(platform::IsWebUrl(url));
  }
  SeedSignatureName(path);
  return 0;
}
