// The seed file: names the base URL of the game files and the all-file list.
#pragma once

#include <string>
#include <vector>

#include "release/file_info.h"

namespace VodoZorezire {

// Reads Root/Server/Http@url into resourceUrl and Root/Exist/File (name,
// size, md5) into info. True when all five elements were found.
bool ParseSeedFile(const std::string& path, FileInfo& info, std::string& resourceUrl);

// The release's signature file as Root/Signature@name names it, relative
// to the seed's folder like the list; empty when the seed names none. An
// element of its own: readers of the seed that know nothing of signatures
// pass over it.
std::string SeedSignatureName(const std::string& path);
// The same, with the url of every Http element under Server in resourceUrls,
// in the seed's order: the first is the release's own server, the others its
// mirrors (an older reader takes the first alone). Elements without a url,
// or whose url is not http or https, are left out (logged); false when none
// is left.
bool ParseSeedFile(const std::string& path, FileInfo& info, std::vector<std::string>& resourceUrls);

// The seed's text as ParseSeedFile and SeedSignatureName take it (written by
// seed_file_writer.cpp): resourceUrls in order (the release's own server
// first), the list's record, and the signature's name unless it is empty.
std::string FormatSeedFile(const std::vector<std::string>& resourceUrls, const FileInfo& list,
                           const std::string& signatureName);

// Copies the first 32 characters of an md5 text into a list record.
void CopyMd5(FileInfo& info, const char* text);

}  // namespace VodoZorezire
