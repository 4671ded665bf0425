// Turns a folder of game files into a release a plain HTTP server can host:
//   OUT/files/...                     the files (hard links where possible)
//   OUT/allfilelist.data              the gzip-compressed all-file list, its
//                                     names in code page 936
//   OUT/qzrt_release_downloader.data  the seed file pointing at both
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo_publish {

struct PublishOptions {
  std::string sourceDir;
  std::string outputDir;
  std::string baseUrl;  // where OUT will be served; the files are under BASE/files
  // Further servers that hold a copy of OUT, in the order downloaders try them.
  std::vector<std::string> mirrorUrls;
  bool copyFiles = false;  // never hard-link
  int threads = 0;         // 0: one per processor
};

struct PublishResult {
  uint64_t fileCount = 0;
  uint64_t totalBytes = 0;
  uint64_t linkedCount = 0;  // files hard-linked rather than copied
  std::string error;         // empty on success
};

constexpr const char* kSeedFileName = "qzrt_release_downloader.data";
constexpr const char* kListFileName = "allfilelist.data";
constexpr const char* kFilesFolder = "files";

PublishResult PublishRelease(const PublishOptions& options);

}  // namespace tarvo_publish
