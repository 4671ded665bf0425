// A game release as the maker's server holds it, built in a folder for tests:
// the seed file, the gzip-compressed all-file list and the files under
// "files/", ready to be served by the test HTTP server.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ReleaseFile {
  std::string name;  // UTF-8, relative, '/' separators
  std::string contents;
  std::string md5;  // empty: the right upper-case MD5
};

// Writes the release under root; the seed's resource URL is baseUrl + "/files".
// The list names the files in code page 936, the files on disk have their
// UTF-8 names.
// Returns the seed file's path on the server ("/qzrt_release_downloader.data").
std::string WriteRelease(const std::string& root, const std::string& baseUrl, const std::vector<ReleaseFile>& files);

// The list (gzip-compressed) and the seed file that vouches for it, under
// root: for tests that need a list no folder of files can make.
void WriteListAndSeed(const std::string& root, const std::string& baseUrl, const std::string& listXml);
// Rewrites the seed under root to name several servers of the files, in
// this order (each a whole resource URL, "/files" included), for the list
// already there.
void WriteSeedWithServers(const std::string& root, const std::vector<std::string>& filesUrls);
// One File element of a list; an empty md5 gives the right one.
std::string ListEntryXml(size_t id, const std::string& name, const std::string& contents, const std::string& md5 = "");

std::string Md5Hex(const std::string& bytes);

// Sets or clears (empty value) an environment variable of the process.
void SetEnvironment(const std::string& name, const std::string& value);

}  // namespace testing_support
