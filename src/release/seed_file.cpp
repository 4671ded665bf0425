// The seed file read: its servers, the all-file list's record and the
// signature's name.
#include "release/seed_file.h"

#include <tinyxml2.h>

#include <cstring>

#include "platform/web_url.h"
#include "support/download_log.h"

namespace VodoZorezire {

// Zeroing the whole field first gives the bytes after the copied text a zero, since strncpy writes
// no terminator once it has copied 32 characters; a null text leaves the field all zeros.
void CopyMd5(FileInfo& info, const char* text) {
  std::memset(info.md5, 0, sizeof info.md5);
  if (text) std::strncpy(info.md5, text, 32);
}

// Each step accepts a missing element, so an unreadable file, a seed without Root or a Signature
// without a name all give an empty string, and nothing is logged.
std::string SeedSignatureName(const std::string& path) {
  tinyxml2::XMLDocument doc;
  doc.LoadFile(path.c_str());
  const tinyxml2::XMLElement* root = doc.FirstChildElement("Root");
  const tinyxml2::XMLElement* signature = root ? root->FirstChildElement("Signature") : nullptr;
  const char* name = signature ? signature->Attribute("name") : nullptr;
  return name ? name : "";
}

// The URL list is never shortened after Http is read, so when the parse fails later (no Exist or
// File), resourceUrl still gets the first kept URL while the result is false.
bool ParseSeedFile(const std::string& path, FileInfo& info, std::string& resourceUrl) {
  std::vector<std::string> urls;
  const bool parsed = ParseSeedFile(path, info, urls);
  resourceUrl = urls.empty() ? std::string() : urls.front();
  return parsed;
}

bool ParseSeedFile(const std::string& path, FileInfo& info, std::vector<std::string>& resourceUrls) {
  resourceUrls.clear();
  tinyxml2::XMLDocument doc;
  // The load's result goes unchecked: a missing or malformed file leaves the document without a
  // Root element, which the next check reports.
  doc.LoadFile(path.c_str());
  const tinyxml2::XMLElement* root = doc.FirstChildElement("Root");
  if (!root) {
    WriteLog(LogLevel::Error, "PARSE SEEDFILE ERROR::no Root node!\n");
    return false;
  }
  const tinyxml2::XMLElement* server = root->FirstChildElement("Server");
  if (!server) {
    WriteLog(LogLevel::Error, "PARSE SEEDFILE ERROR::no Server node!\n");
    return false;
  }
  const tinyxml2::XMLElement* http = server->FirstChildElement("Http");
  if (!http) {
    WriteLog(LogLevel::Error, "PARSE SEEDFILE ERROR::no Http node!\n");
    return false;
  }
  // The loop starts from the Http element already found. Example: a url-less Http, an ftp one and
  // an https one keep only the https URL.
  for (; http; http = http->NextSiblingElement("Http")) {
    const char* url = http->Attribute("url");
    if (!url || !*url) continue;
    // Only http and https: another scheme would have the transfer speak its
    // protocol to whatever port the seed named.
    if (platform::IsWebUrl(url))
      resourceUrls.push_back(url);
    else
      WriteLog(LogLevel::Error, "PARSE SEEDFILE ERROR::server %s is no http or https URL, left out\n", url);
  }
  // Http elements exist but none gave an http or https URL, so the same message as for no Http at
  // all is logged.
  if (resourceUrls.empty()) {
    WriteLog(LogLevel::Error, "PARSE SEEDFILE ERROR::no Http node!\n");
    return false;
  }
  const tinyxml2::XMLElement* exist = root->FirstChildElement("Exist");
  if (!exist) {
    WriteLog(LogLevel::Error, "PARSE SEEDFILE ERROR::no Exist node!\n");
    return false;
  }
  // Only the first File under Exist is read; any later ones are ignored.
  const tinyxml2::XMLElement* file = exist->FirstChildElement("File");
  if (!file) {
    WriteLog(LogLevel::Error, "PARSE SEEDFILE ERROR::no File node!\n");
    return false;
  }
  const char* name = file->Attribute("name");
  info.name = name ? name : "";
  // A missing or non-numeric size reads as 0.
  info.size = file->Unsigned64Attribute("size", 0);
  CopyMd5(info, file->Attribute("md5"));
  WriteLog(LogLevel::Info, "Resource URL: %s\n", resourceUrls.front().c_str());
  for (size_t i = 1; i < resourceUrls.size(); ++i)
    WriteLog(LogLevel::Info, "Mirror resource URL: %s\n", resourceUrls[i].c_str());
  WriteLog(LogLevel::Info, "All-file-list File: name-%s size-%llu md5-%s\n", info.name.c_str(),
           static_cast<unsigned long long>(info.size), info.md5);
  return true;
}

}  // namespace VodoZorezire
