#include "release/seed_file.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteFuzzInput(data, size, ".seed");
  VodoZorezire::FileInfo info;
  std::string url;
  VodoZorezire::ParseSeedFile(path, info, url);
  return 0;
}
