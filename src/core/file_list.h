// The all-file list: every file of the game client with its size and MD5.
#pragma once

#include <string>

#include "core/download_context.h"

namespace VodoZorezire {

// The list's URL: the seed URL up to and including its last '/', then the
// list name from the seed file.
std::string FileListUrl(const std::string& seedUrl, const std::string& listName);
// Decompresses the gzip list (an uncompressed file is copied unchanged).
bool InflateFileList(const std::string& inputPath, const std::string& outputPath);
// Parses Root/Exist/File elements into context->m_files and m_fileCount.
bool ParseFileList(const std::string& path, CDownloadContext* context);

}  // namespace VodoZorezire
