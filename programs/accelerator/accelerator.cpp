// Our stand-in for the vendor's accelerator library, loaded by the engine's
// accelerator route. It accelerates by sending each download to a peer cache
// that mirrors the download server's paths: the cache's base URL comes from
// TARVO_ACCELERATOR_MIRROR. Without a cache every rewrite fails, and the
// engine then downloads straight from the server.
//
// Only the C runtime is used, so the Windows build imports system DLLs only.
#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#define TARVO_EXPORT extern "C" __declspec(dllexport)
#else
#define TARVO_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Result codes of the operations.
enum : int {
  kOk = 0,
  kNoMirror = 1,
  kBadUrl = 3,
  kBufferTooSmall = 4,
  kNotInitialized = 5,
  kNotMarked = 6,
};

constexpr const char kMarker[] = "?xyop=download";
constexpr int kVersion = 0x00010000;

std::atomic<int> g_initialized{0};
std::atomic<int> g_logging{0};

const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// The start of the path after "scheme://authority", or nullptr for anything
// that is not an absolute http or https URL with a host.
const char* PathOf(const char* url) {
  const char* rest;
  if (std::strncmp(url, "http://", 7) == 0)
    rest = url + 7;
  else if (std::strncmp(url, "https://", 8) == 0)
    rest = url + 8;
  else
    return nullptr;
  const size_t authority = std::strcspn(rest, "/?#");
  if (authority == 0) return nullptr;
  return rest + authority;
}

}  // namespace

TARVO_EXPORT int init() {
  const char* forced = Environment("TARVO_ACCELERATOR_INIT_RESULT");
  const int result = forced ? std::atoi(forced) : kOk;
  if (result == kOk) g_initialized.store(1);
  return result;
}

TARVO_EXPORT int get_info(char* buffer, int size) {
  if (!buffer || size <= 0) return kBufferTooSmall;
  const char* mirror = Environment("TARVO_ACCELERATOR_MIRROR");
  const char* text = mirror ? mirror : "";
  if (std::strlen(text) + 1 > static_cast<size_t>(size)) return kBufferTooSmall;
  std::strcpy(buffer, text);
  return kOk;
}

TARVO_EXPORT int get_version() { return kVersion; }

// Rewrites src, which carries the download marker, into the same path and
// query on the mirror, without the marker.
TARVO_EXPORT int playurl_rewrite(const char* src, char* out, int size, int mode) {
  if (!g_initialized.load()) return kNotInitialized;
  if (!src || !out || size <= 0) return kBufferTooSmall;
  const char* mirror = Environment("TARVO_ACCELERATOR_MIRROR");
  if (!mirror) return kNoMirror;
  const char* marker = std::strstr(src, kMarker);
  if (!marker) return kNotMarked;
  const char* path = PathOf(src);
  if (!path || path > marker) return kBadUrl;

  size_t baseLength = std::strlen(mirror);
  while (baseLength > 0 && mirror[baseLength - 1] == '/') --baseLength;
  // The marker goes; a query it opened keeps its other parameters.
  const char* after = marker + sizeof kMarker - 1;
  const bool keepsQuery = *after == '&';
  if (keepsQuery) ++after;
  const size_t head = static_cast<size_t>(marker - path);
  const size_t tail = std::strlen(after);
  const bool needsSlash = *path != '/';  // "http://host?..." has the path "/"
  const size_t needed = baseLength + (needsSlash ? 1 : 0) + head + (keepsQuery ? 1 : 0) + tail + 1;
  if (needed > static_cast<size_t>(size)) return kBufferTooSmall;

  char* p = out;
  std::memcpy(p, mirror, baseLength);
  p += baseLength;
  if (needsSlash) *p++ = '/';
  std::memcpy(p, path, head);
  p += head;
  if (keepsQuery) *p++ = '?';
  std::memcpy(p, after, tail);
  p += tail;
  *p = '\0';
  return kOk;
}

TARVO_EXPORT int set_log(int enable) {
  g_logging.store(enable ? 1 : 0);
  return kOk;
}

TARVO_EXPORT int stop_task(int task) { return kOk; }

TARVO_EXPORT int release() {
  g_initialized.store(0);
  return kOk;
}
