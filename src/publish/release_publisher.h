// Turns a folder of game files into a release a plain HTTP server can host:
//   OUT/files/...                     the files (copies, or hard links when
//                                     asked for)
//   OUT/allfilelist.data              the gzip-compressed all-file list, its
//                                     names in code page 936
//   OUT/qzrt_release_downloader.data  the seed file pointing at both
//   OUT/allfilelist.data.minisig      with a key: the list's signature
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "publish/change_report.h"
#include "publish/release_folder.h"
#include "release/minisign_format.h"

namespace tarvo_publish {

struct PublishOptions {
  std::string sourceDir;
  std::string outputDir;
  std::string baseUrl;  // where OUT will be served; the files are under BASE/files
  // Further servers that hold a copy of OUT, in the order downloaders try them.
  std::vector<std::string> mirrorUrls;
  bool linkFiles = false;  // hard-link where the volume allows instead of copying
  int threads = 0;         // 0: one per processor
  // Signs the list when set: the release number and the expiry (seconds
  // since 1970, 0 for none) go into the signature's trusted comment.
  bool sign = false;
  VodoZorezire::MinisignSecretKey key;
  uint64_t release = 0;
  int64_t expires = 0;
};

struct PublishResult {
  uint64_t fileCount = 0;
  uint64_t totalBytes = 0;
  uint64_t linkedCount = 0;  // files hard-linked rather than copied
  ReleaseChanges changes;
  std::string error;  // empty on success
};

PublishResult PublishRelease(const PublishOptions& options);

// Why url cannot be a release's base address; empty when it can. The
// message names the option as given.
std::string BaseUrlProblem(const std::string& url, const char* option = "--base");

}  // namespace tarvo_publish
