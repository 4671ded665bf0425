// The layout of a release's folder (OUT): the names of what it holds, and
// paths joined under it or under the source.
#pragma once

#include <string>

namespace tarvo_publish {

constexpr const char* kSeedFileName = "qzrt_release_downloader.data";
constexpr const char* kListFileName = "allfilelist.data";
constexpr const char* kFilesFolder = "files";
// Files wait here while a publish runs; removed when it ends.
constexpr const char* kStagingFolder = "publish-staging";
constexpr const char* kSignatureFileName = "allfilelist.data.minisig";

// dir/relative with the native separator for the '/'s: a path in the source
// or the release.
std::string Join(const std::string& dir, const std::string& relative);

}  // namespace tarvo_publish
