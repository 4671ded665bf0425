// The all-file list: every file of the game client with its size and MD5.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "release/file_info.h"

namespace VodoZorezire {

// The list's URL: the seed URL up to and including its last '/', then the
// list name from the seed file.
std::string FileListUrl(const std::string& seedUrl, const std::string& listName);
// Far above any real client's list (a 20,000-file list is about 2 MB).
constexpr uint64_t kMaxInflatedListBytes = uint64_t{256} << 20;

// Decompresses the gzip list (an uncompressed file is copied unchanged).
// Fails, removing the output, once it would exceed maxBytes.
bool InflateFileList(const std::string& inputPath, const std::string& outputPath,
                     uint64_t maxBytes = kMaxInflatedListBytes);
// Whether the fetched list has the size and MD5 that the seed file gives for
// it; logs both when it has not.
bool FileListMatchesSeed(const std::string& listPath, const FileInfo& listInfo);
// Parses Root/Exist/File elements into files, which it replaces; the file
// count is files.size().
bool ParseFileList(const std::string& path, std::vector<FileInfo>& files);

}  // namespace VodoZorezire
