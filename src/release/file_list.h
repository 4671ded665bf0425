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

// The writers of the list, for the publisher (file_list_writer.cpp).
// The list's XML as ParseFileList takes it: each file's id is its index,
// its name (active code page) goes in code page 936, its sha256 and its
// block map when it has them. False, with the name in *unwritable, for a name code page 936
// cannot write.
bool FormatFileList(const std::vector<FileInfo>& files, std::string& xml, std::string* unwritable = nullptr);
// Compresses text into a gzip file at outputPath, as InflateFileList reads it.
bool DeflateFileList(const std::string& text, const std::string& outputPath);

}  // namespace VodoZorezire
