// The accelerator route of the transfer layer. The accelerator is a vendor
// library that the program carries as resource 210 of type "Program": it is
// written out to a fresh folder of the temporary directory, loaded, and asked
// to rewrite each download URL into one that the same HTTP fetch engine then
// downloads, while the library does its peer-to-peer work behind it.
// Whenever that route fails, the transfer is repeated straight against the
// download server; without the library every transfer goes direct.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/fetch.h"

namespace VodoZorezire {

// What a download context keeps alive for as long as it may route transfers
// through an accelerator.
class DLSDK {
 public:
  virtual ~DLSDK() = default;
};

// Loads the accelerator when created and releases it when destroyed. The
// loaded library is process-wide state, not the guard's: every guard of the
// process shares it, and it is released with the last guard alive, so one
// context's teardown never unloads a library that another context's workers
// still call. The written-out copy is removed once it is unloaded.
class XunLeiSDKGuard : public DLSDK {
 public:
  XunLeiSDKGuard(int resourceId, bool enableLog);
  ~XunLeiSDKGuard() override;
  XunLeiSDKGuard(const XunLeiSDKGuard&) = delete;
  XunLeiSDKGuard& operator=(const XunLeiSDKGuard&) = delete;
};

// The code of a rewrite when no library is loaded, and when the library's
// call raised an exception.
constexpr int kRewriteNotLoaded = 2;
constexpr int kRewriteRaised = 20;
constexpr size_t kRewriteBufferSize = 1024;

// Asks the loaded library for the accelerated form of url, written into out
// (kRewriteBufferSize bytes) as a NUL-terminated string. The library's result
// (0 on success), kRewriteNotLoaded or kRewriteRaised. Safe to call from
// several threads at once.
int RewriteURL(const std::string& url, char* out);

// One routed transfer of the request as FetchURL takes it. The context's
// routing mode decides the route: 1 the accelerator first and, on any
// failure but a stop, the download server; 0 the download server only;
// anything else (or no context) fails without a request. A resumed transfer
// that falls back resumes from the partial file as the accelerated attempt
// left it. The outcome is the last route's.
bool FetchURLRouted(const FetchRequest& request);

// Choosing where the library is written out, open to tests.
namespace accelerator_detail {

// A random folder name of baseLength plus 0 to 4 characters from [0-9a-z],
// drawn by a 64-bit Mersenne Twister seeded with `seed`.
std::string RandomName(uint32_t seed, int baseLength);

// The path for the library under tempDir (which ends with a separator):
// tempDir + "nsh_" + name + separator + "dllXYVodSDK.dll" in a folder it
// creates, names getting shorter while a candidate exists; when that fails or
// the path would be too long for the system, an empty unique file
// tempDir + "nsh..." is created and the path is its name + ".dll". Each draw
// is seeded with seedBase + its base length; without seedBase, with the
// clock and the system's random source as well. Empty when neither works.
std::string ChooseLibraryPath(const std::string& tempDir, std::optional<uint32_t> seedBase = std::nullopt);

// Removes the "nsh_" folders that earlier processes left in tempDir (which
// ends with a separator) and whose library no process has in use: a crash or
// a forced quit never reaches the release that removes a copy. Only the
// library file and then the folder, if that left it empty, are deleted.
void RemoveStaleLibraryFolders(const std::string& tempDir);

}  // namespace accelerator_detail

}  // namespace VodoZorezire
