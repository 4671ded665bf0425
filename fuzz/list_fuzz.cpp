// The all-file list as fetched: gzip or plain, inflated, then parsed.
#include <vector>

#include "run/download_context.h"
#include "release/file_list.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteFuzzInput(data, size, ".list.gz");
  const std::string plain = path + ".xml";
  std::vector<VodoZorezire::FileInfo> files;
  if (VodoZorezire::InflateFileList(path, plain)) VodoZorezire::ParseFileList(plain, files);
  // The input itself as a plain list too.
  VodoZorezire::ParseFileList(path, files);
  return 0;
}
