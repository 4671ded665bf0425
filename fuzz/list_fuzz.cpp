#include "run/download_context.h"
#include "release/file_list.h"
#include "fuzz_input.h"

// The list as fetched: gzip or plain, then parsed into a context.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteFuzzInput(data, size, ".list.gz");
  const std::string plain = path + ".xml";
  VodoZorezire::CDownloadContext context;
  if (VodoZorezire::InflateFileList(path, plain)) VodoZorezire::ParseFileList(plain, &context);
  return 0;
}
