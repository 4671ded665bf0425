// The servers checked after a publish: the seed, the list and its signature
// fetched from each and compared with OUT, and the release OUT last signed.
#include "publish/release_check.h"

#include <fstream>
#include <sstream>

#include "release/minisign_format.h"
#include "release/release_trust.h"
#include "net/fetch.h"
#include "net/fetch_failure.h"
#include "platform/files.h"
#include "publish/release_folder.h"
#include "publish/release_publisher.h"
#include "support/messages.h"

namespace tarvo_publish {

namespace {

using VodoZorezire::Format;
using VodoZorezire::Tr;

constexpr int32_t kCheckTimeoutSeconds = 30;

bool ReadAll(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  std::ostringstream text;
  text << in.rdbuf();
  bytes = text.str();
  return true;
}

std::string WithoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// One file of the release from base: empty when the server sends the bytes
// OUT holds, else what is wrong.
std::string CheckFile(const std::string& outputDir, const std::string& base, const char* name,
                      const std::string& scratch) {
  std::string expected;
  if (!ReadAll(outputDir + "/" + name, expected)) return Format(Tr("%s is not in the release folder"), name);
  VodoZorezire::FetchRequest request;
  request.url = WithoutTrailingSlashes(base) + "/" + name;
  request.target = scratch;
  request.timeout = kCheckTimeoutSeconds;
  VodoZorezire::FetchOutcome outcome;
  request.outcome = &outcome;
  platform::DeleteFileAt(scratch);
  if (!VodoZorezire::FetchURL(request)) {
    const std::string why = VodoZorezire::DescribeFetchFailure(outcome).detail;
    return Format(Tr("%s could not be fetched: %s"), name, why.c_str());
  }
  std::string served;
  ReadAll(scratch, served);
  platform::DeleteFileAt(scratch);
  if (served != expected) return Format(Tr("%s differs from this release's (an earlier publish, or a cache?)"), name);
  return std::string();
}

}  // namespace

uint64_t LastPublishedRelease(const std::string& outputDir) {
  std::string text;
  if (!ReadAll(outputDir + "/" + kSignatureFileName, text)) return 0;
  VodoZorezire::MinisignSignature signature;
  if (!VodoZorezire::ParseSignature(text, signature, nullptr)) return 0;
  return VodoZorezire::ParseReleaseTerms(signature.trustedComment).release;
}

std::vector<ServerCheck> CheckServers(const std::string& outputDir, const std::vector<std::string>& bases,
                                      const std::string& scratchDir) {
  std::vector<ServerCheck> checks;
  const bool signedList = platform::PathExists(outputDir + "/" + kSignatureFileName);
  for (const std::string& base : bases) {
    ServerCheck check;
    check.base = base;
    // The seed first: it is what a player reads first, and the last a
    // server should take.
    for (const char* name : {kSeedFileName, kListFileName, kSignatureFileName}) {
      if (name == kSignatureFileName && !signedList) continue;
      check.problem = CheckFile(outputDir, base, name, scratchDir + "/check.tmp");
      if (!check.problem.empty()) break;
    }
    check.serves = check.problem.empty();
    checks.push_back(check);
  }
  return checks;
}

}  // namespace tarvo_publish
