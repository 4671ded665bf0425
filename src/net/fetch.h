// The layer that turns a URL into a file on disk over libcurl's easy
// interface. One transfer runs on a thread of its own while the caller
// waits; the body goes through a 32 KiB buffer into "<target>.tmp", which is
// moved over the target only when the transfer ended with the expected HTTP
// status. A transfer that breaks off keeps the bytes it received in the
// ".tmp" file, so the next attempt can resume from its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace VodoZorezire {

class CDownloadContext;

// libcurl's classic progress shape: the FetchRequest as user pointer, then
// total and current download bytes, total and current upload bytes. A
// non-zero result aborts the transfer.
typedef int (*ProgressCallback)(void* clientp, double dltotal, double dlnow, double ultotal, double ulnow);

// One transfer, alive for exactly that transfer.
struct FetchRequest {
  int32_t timeout = 0;  // seconds; 0: no overall limit
  std::string url;
  std::string tempPath;
  // libcurl's range form without "bytes=": "a-b", "a-" or "-n"; empty for
  // the whole resource.
  std::string range;
  bool progressEnabled = false;
  bool resume = false;  // append to the existing temporary file
  ProgressCallback progressCallback = nullptr;
  CDownloadContext* context = nullptr;
  int32_t responseCode = 200;
  int32_t tag = 0;  // the caller's; read back by its progress callback
};

// The write sink of one transfer, on the transfer thread's stack.
struct WriteFileContext {
  static constexpr uint64_t kCapacity = 32768;

  platform::File* file = nullptr;
  uint64_t written = 0;
  uint64_t capacity = kCapacity;
  uint64_t buffered = 0;
  char buffer[kCapacity] = {};
  CDownloadContext* context = nullptr;
  // Set by a failed file write. The file then ends somewhere inside the
  // buffer, so what is still buffered must not be written after it.
  bool failed = false;
  // The file's length before the transfer (the resumed part).
  int64_t startSize = 0;
};

bool FetchURL(CDownloadContext* context, const std::string& url, const std::string& targetPath, bool progressEnabled,
              int32_t timeout, ProgressCallback progressCallback, int32_t tag, bool hasStart, uint64_t start,
              bool hasEnd, uint64_t end, uint64_t resumeOffset);

bool FetchToFile(CDownloadContext* context, const std::string& url, const std::string& tempPath, bool progressEnabled,
                 int32_t timeout, ProgressCallback progressCallback, int32_t tag, bool hasStart, uint64_t start,
                 bool hasEnd, uint64_t end, uint64_t resumeOffset);

// The transfer thread's routine: 1 when the transfer is kept, 0 otherwise.
int fetch_thread(FetchRequest* request);

// libcurl's write callback; userdata is the WriteFileContext.
size_t WriteFileFunc(void* data, size_t size, size_t count, void* userdata);

// A whole-resource fetch without progress, the local path's separators made
// native.
bool FetchURLWithTimeout(CDownloadContext* context, const std::string& url, const std::string& localPath,
                         int32_t timeout);

// The length the server reports for a HEAD request answered 200: -1 when it
// reports none. False (and 0) on any other outcome, redirects included.
bool GetRemoteFileSize(const std::string& url, double& size);

// Percent-encodes every byte except ASCII letters, digits and "-_.~/:".
std::string EncodeURL(const std::string& text);

// The guard that ends stalled transfers: the connect time-out of transfers
// without an overall limit and of the size probe, and the window of the
// low-speed abort (every transfer). Defaults: 30 s and 60 s. Meant for tests
// and tools; values below 1 restore the defaults.
void SetStallGuard(int connectTimeoutSeconds, int lowSpeedTimeSeconds);

}  // namespace VodoZorezire
