// The completion record "DL/download.ini": read, asked about, appended to.
#include "run/download_context.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VodoZorezire;
  const std::string path = WriteFuzzInput(data, size, ".download.ini");
  CDownloadStateFile record;
  record.SetPath(path);
  FileInfo file;
  file.name = "a.bin";
  file.size = 7;
  std::snprintf(file.md5, sizeof file.md5, "%s", "0123456789ABCDEF0123456789ABCDEF");
  const RecordMark mark = record.Mark(file.name);
  FUZZ_CHECK(!mark.described || mark.md5.size() == 32);
  record.DisagreesWith(file);
  record.MarkFilesDone({file});
  // What was just marked reads back as marked, whatever stood there before.
  CDownloadStateFile again;
  again.SetPath(path);
  FUZZ_CHECK(again.IsFileDone(file.name));
  return 0;
}
