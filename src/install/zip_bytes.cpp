// Exact reads at an offset of a zip archive.
#include "install/zip_bytes.h"

namespace VodoZorezire::zip {

bool ReadAt(platform::File& file, int64_t offset, uint8_t* buffer, size_t size) {
  if (!file.Seek(offset)) return false;
  size_t done = 0;
  while (done < size) {
    long long got = file.Read(buffer + done, size - done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace VodoZorezire::zip
