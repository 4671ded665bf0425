// The accelerator route: the carried library loaded once for the process,
// and the URLs it rewrites for a transfer.
#include "net/accelerator.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "platform/directories.h"
#include "platform/directory_list.h"
#include "platform/dynamic_library.h"
#include "platform/embedded_resource.h"
#include "platform/files.h"
#include "platform/network.h"
#include "platform/unique_file.h"
#include "support/download_log.h"
#include "support/file_utils.h"

namespace VodoZorezire {

namespace {

constexpr const char* kResourceType = "Program";
constexpr const char* kLibraryFileName = "dllXYVodSDK.dll";
constexpr const char* kFolderPrefix = "nsh_";
constexpr const char* kDownloadMarker = "?xyop=download";
constexpr int kRewriteMode = 2;
// The classic path limit of the system the library is written for; the
// library's file name needs the 20 characters beyond the folder.
constexpr size_t kMaxPath = 260;
constexpr size_t kFileNameRoom = 20;
constexpr int kFirstBaseLength = 8;

// The library's operations as the engine calls them.
using InitFn = int (*)();
using GetInfoFn = int (*)(char* buffer, int size);
using GetVersionFn = int (*)();
using PlayUrlRewriteFn = int (*)(const char* source, char* out, int size, int mode);
using SetLogFn = int (*)(int enable);
using StopTaskFn = int (*)(int task);
using ReleaseFn = int (*)();

// The loaded library. Written only while guards are created or destroyed,
// which happens before a run's workers start and after they have ended; the
// workers read the rewrite entry without a lock.
struct SdkState {
  platform::LibraryHandle module = nullptr;
  InitFn init = nullptr;
  GetInfoFn getInfo = nullptr;
  GetVersionFn getVersion = nullptr;
  std::atomic<PlayUrlRewriteFn> playUrlRewrite{nullptr};
  SetLogFn setLog = nullptr;
  StopTaskFn stopTask = nullptr;
  ReleaseFn release = nullptr;
  bool networkingStarted = false;
  int guards = 0;                                     // guards alive; the last one releases
  std::string libraryPath;                            // the written-out copy
  std::unique_ptr<platform::LibraryFileInUse> inUse;  // keeps other processes' clean-up off it
};

SdkState g_sdk;
std::mutex g_lifecycle;  // creation and destruction of guards only

template <typename Fn>
Fn Resolve(const char* name) {
  return reinterpret_cast<Fn>(platform::FindLibrarySymbol(g_sdk.module, name));
}

void ClearSdk() {
  g_sdk.module = nullptr;
  g_sdk.init = nullptr;
  g_sdk.getInfo = nullptr;
  g_sdk.getVersion = nullptr;
  g_sdk.playUrlRewrite.store(nullptr, std::memory_order_release);
  g_sdk.setLog = nullptr;
  g_sdk.stopTask = nullptr;
  g_sdk.release = nullptr;
}

// Removes the written-out copy once nothing has it loaded: its folder, or
// the unique file that stood in for one. Without this every start of a
// program would leave another copy in the temporary directory.
void RemoveLibraryFile() {
  g_sdk.inUse.reset();
  const std::string path = g_sdk.libraryPath;
  g_sdk.libraryPath.clear();
  if (path.empty()) return;
  platform::DeleteFileAt(path);
  const std::string inFolder = platform::NativeSeparator() + std::string(kLibraryFileName);
  if (path.size() > inFolder.size() && path.compare(path.size() - inFolder.size(), inFolder.size(), inFolder) == 0)
    platform::RemoveDirectoryAt(path.substr(0, path.size() - inFolder.size() + 1));
  else if (path.size() > 4)
    platform::DeleteFileAt(path.substr(0, path.size() - 4));  // the unique file without ".dll"
}

bool WriteLibrary(const std::string& path, const void* data, size_t size) {
  platform::File file;
  if (!file.Open(path, platform::File::WriteTruncate)) return false;
  const bool written = file.Write(data, size) && file.Flush();
  file.Close();
  return written;
}

// Writes resource `resourceId` out to a fresh file and gives its path.
bool ExtractLibrary(int resourceId, std::string* path) {
  const void* data = nullptr;
  size_t size = 0;
  // Looked up first, so a program without the library leaves no empty folder.
  if (!platform::LoadEmbeddedResource(resourceId, kResourceType, &data, &size)) return false;
  const std::string tempDir = platform::TemporaryDirectory();
  if (tempDir.empty()) return false;
  accelerator_detail::RemoveStaleLibraryFolders(tempDir);
  *path = accelerator_detail::ChooseLibraryPath(tempDir);
  if (path->empty()) return false;
  g_sdk.libraryPath = *path;
  g_sdk.inUse = std::make_unique<platform::LibraryFileInUse>(*path);
  return WriteLibrary(*path, data, size);
}

void Initialize(int resourceId, bool enableLog) {
  std::string path;
  if (!ExtractLibrary(resourceId, &path)) {
    RemoveLibraryFile();
    WriteLog(LogLevel::Info, "Failed to extrack XunLei dll.\n");
    return;
  }
  g_sdk.module = platform::LoadDynamicLibrary(path);
  if (!g_sdk.module) {
    RemoveLibraryFile();
    WriteLog(LogLevel::Info, "Failed to load XunLei Module.\n");
    return;
  }
  g_sdk.init = Resolve<InitFn>("init");
  // Without its entry or the socket layer the library is still asked to
  // rewrite: it answers for itself whether it can.
  if (g_sdk.init && platform::StartNetworking()) {
    g_sdk.networkingStarted = true;
    int result;
    try {
      result = g_sdk.init();
    } catch (...) {
      result = -1;
    }
    if (result != 0) {
      platform::FreeDynamicLibrary(g_sdk.module);
      ClearSdk();
      RemoveLibraryFile();
      platform::StopNetworking();
      g_sdk.networkingStarted = false;
      WriteLog(LogLevel::Info, "Failed to call XYVodInit(), initialization failed.\n");
      return;
    }
  }
  g_sdk.getInfo = Resolve<GetInfoFn>("get_info");
  g_sdk.getVersion = Resolve<GetVersionFn>("get_version");
  g_sdk.setLog = Resolve<SetLogFn>("set_log");
  g_sdk.stopTask = Resolve<StopTaskFn>("stop_task");
  g_sdk.release = Resolve<ReleaseFn>("release");
  g_sdk.playUrlRewrite.store(Resolve<PlayUrlRewriteFn>("playurl_rewrite"), std::memory_order_release);
  if (enableLog && g_sdk.setLog) g_sdk.setLog(1);
  WriteLog(LogLevel::Info, "XunLei Initialization done.\n");
}

void Release() {
  if (g_sdk.networkingStarted) {
    platform::StopNetworking();
    g_sdk.networkingStarted = false;
  }
  if (g_sdk.release) {
    try {
      g_sdk.release();
    } catch (...) {
    }
  }
  if (g_sdk.module) platform::FreeDynamicLibrary(g_sdk.module);
  ClearSdk();
  RemoveLibraryFile();
}

}  // namespace

XunLeiSDKGuard::XunLeiSDKGuard(int resourceId, bool enableLog) {
  std::lock_guard<std::mutex> hold(g_lifecycle);
  ++g_sdk.guards;
  WriteLog(LogLevel::Info, "Start to initialize XunLei SDK.\n");
  if (g_sdk.module) {
    // Another guard of this process has it loaded already.
    if (enableLog && g_sdk.setLog) g_sdk.setLog(1);
    WriteLog(LogLevel::Info, "XunLei Initialization done.\n");
    return;
  }
  Initialize(resourceId, enableLog);
}

XunLeiSDKGuard::~XunLeiSDKGuard() {
  std::lock_guard<std::mutex> hold(g_lifecycle);
  if (--g_sdk.guards == 0) Release();
}

int RewriteURL(const std::string& url, char* out) {
  const PlayUrlRewriteFn rewrite = g_sdk.playUrlRewrite.load(std::memory_order_acquire);
  if (!rewrite) return kRewriteNotLoaded;
  std::string source = url;
  if (source.find(kDownloadMarker) == std::string::npos) source += kDownloadMarker;
  try {
    return rewrite(source.c_str(), out, static_cast<int>(kRewriteBufferSize), kRewriteMode);
  } catch (...) {
    return kRewriteRaised;
  }
}

namespace {

// Where a resumed transfer stands now: the partial file's length, or 0 when
// a failed attempt took the file with it.
uint64_t PartialLength(const std::string& path) {
  const int64_t length = platform::FileSize64(path + ".tmp");
  return length > 0 ? static_cast<uint64_t>(length) : 0;
}

}  // namespace

bool FetchURLRouted(const FetchRequest& request) {
  FetchOutcome own;
  FetchOutcome& result = request.outcome ? *request.outcome : own;
  result = FetchOutcome();
  FetchRequest route = request;
  route.target = MakeAbsolutePath(request.target);
  route.outcome = &result;
  CreateParentDirectories(route.target);
  CTransferContext* context = request.context;
  if (!context) return false;
  const int32_t mode = context->RoutingMode();
  if (mode != 0 && mode != 1) return false;

  if (mode == 1) {
    WriteLog(LogLevel::Info, "REVURE::FetchURLByXunLeiSDK: %s\n", request.url.c_str());
    char rewritten[kRewriteBufferSize] = {};
    if (RewriteURL(request.url, rewritten) != 0) {
      WriteLog(LogLevel::Info, "REVURE::Failed to rewrite XunLei download URL!\n");
    } else {
      // A library that filled the whole buffer still leaves a string.
      rewritten[kRewriteBufferSize - 1] = '\0';
      route.url = rewritten;
      const bool ok = FetchURL(route);
      WriteLog(LogLevel::Info, "REVURE::FetchURLByXunLeiSDK result: %d\n", ok ? 1 : 0);
      if (ok) return true;
      // A pause keeps what arrived; a new request would only be cut off too.
      if (result.result == FetchResult::Stopped) return false;
      // The accelerated attempt may have added bytes, or removed the file:
      // appending at the old offset would corrupt it.
      if (route.resumeOffset != 0) route.resumeOffset = PartialLength(route.target);
    }
  }

  WriteLog(LogLevel::Info, "REVURE::FetchURLByCDN: %s\n", request.url.c_str());
  route.url = request.url;
  const bool ok = FetchURL(route);
  WriteLog(LogLevel::Info, "REVURE::FetchURLByCDNSDK result: %d\n", ok ? 1 : 0);
  return ok;
}

namespace accelerator_detail {

std::string RandomName(uint32_t seed, int baseLength) {
  static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::mt19937_64 generator(seed);
  std::uniform_int_distribution<int> draw(0, 35);
  const int length = baseLength + draw(generator) % 5;
  std::string name;
  name.reserve(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) name += kAlphabet[draw(generator)];
  return name;
}

std::string ChooseLibraryPath(const std::string& tempDir, std::optional<uint32_t> seedBase) {
  if (tempDir.empty()) return std::string();
  const auto seedFor = [&](int baseLength) -> uint32_t {
    if (seedBase) return *seedBase + static_cast<uint32_t>(baseLength);
    const uint64_t sum =
        static_cast<uint64_t>(std::time(nullptr)) + std::random_device{}() + static_cast<uint64_t>(baseLength);
    return static_cast<uint32_t>(sum);
  };
  const auto candidateFor = [&](int baseLength) {
    return tempDir + kFolderPrefix + RandomName(seedFor(baseLength), baseLength) + platform::NativeSeparator();
  };

  int baseLength = kFirstBaseLength;
  std::string candidate = candidateFor(baseLength);
  while (platform::PathExists(candidate) && baseLength > 0) candidate = candidateFor(--baseLength);
  if (candidate.size() + kFileNameRoom < kMaxPath && platform::CreateDirectoryOne(candidate))
    return candidate + kLibraryFileName;

  const std::string unique = platform::CreateUniqueFile(tempDir, "nsh_");
  if (unique.empty()) return std::string();
  return unique + ".dll";
}

void RemoveStaleLibraryFolders(const std::string& tempDir) {
  std::vector<std::string> names;
  if (!platform::ListDirectory(tempDir, &names)) return;
  const std::string prefix = kFolderPrefix;
  for (const std::string& name : names) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string folder = tempDir + name;
    const std::string library = folder + platform::NativeSeparator() + kLibraryFileName;
    // A folder without our library is not ours to judge; one whose library
    // is in use stays.
    if (!platform::IsDirectory(folder) || !platform::PathExists(library)) continue;
    if (platform::DeleteUnusedLibraryFile(library)) platform::RemoveDirectoryAt(folder);
  }
}

}  // namespace accelerator_detail

}  // namespace VodoZorezire
