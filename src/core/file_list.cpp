#include "core/file_list.h"

#include <tinyxml2.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include "core/seed_file.h"
#include "platform/codepage.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

// How far the last id may run ahead of the File elements present. A gap
// leaves empty entries in the work list; a wild id (say 0x7FFFFFFF) would
// only allocate gigabytes of them, so it is not trusted.
constexpr size_t kMaxTrustedGap = 65536;

// The list's ids are decimal or "0x" hexadecimal, leading white space allowed;
// anything else counts as 0.
long long ParseId(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 0);
  return end == text ? 0 : value;
}

// The list's names are code page 936 whatever the system; local paths, the
// log and the completion record use them in the active code page, converted
// here once. A name that does not convert (not code page 936, or a
// character the active code page lacks) is kept as listed, with an error in
// the log that names it.
std::string LocalName(const char* listed) {
  if (!listed || !*listed) return std::string();
  std::string local = platform::Cp936ToActive(listed);
  if (local.empty()) {
    WriteLog(LogLevel::Error, "PARSE FILELIST ERROR::File name not convertible from code page 936: %s\n", listed);
    return listed;
  }
  return local;
}

void FillEntry(FileInfo& info, const tinyxml2::XMLElement* file) {
  info.name = LocalName(file->Attribute("name"));
  info.size = file->Unsigned64Attribute("size", 0);
  CopyMd5(info, file->Attribute("md5"));
}

}  // namespace

std::string FileListUrl(const std::string& seedUrl, const std::string& listName) {
  std::string url = seedUrl;
  for (char& c : url)
    if (c == '\\') c = '/';
  const size_t slash = url.rfind('/');
  return (slash == std::string::npos ? std::string() : url.substr(0, slash + 1)) + listName;
}

bool InflateFileList(const std::string& inputPath, const std::string& outputPath) {
  gzFile in = gzopen(inputPath.c_str(), "rb");
  if (!in) {
    WriteLog(LogLevel::Error, "DECOMPRESS ZLIB ERROR::Failed to open input file %s\n", inputPath.c_str());
    return false;
  }
  FILE* out = std::fopen(outputPath.c_str(), "wb");
  if (!out) {
    gzclose(in);
    WriteLog(LogLevel::Error, "DECOMPRESS ZLIB ERROR::Failed to open output file %s\n", outputPath.c_str());
    return false;
  }
  // Large reads: the list of a full client is tens of megabytes of XML.
  gzbuffer(in, 128 * 1024);
  static constexpr unsigned kChunk = 64 * 1024;
  char* buffer = new char[kChunk];
  for (int got; (got = gzread(in, buffer, kChunk)) > 0;) std::fwrite(buffer, 1, static_cast<size_t>(got), out);
  delete[] buffer;
  gzclose(in);
  std::fclose(out);
  return true;
}

bool ParseFileList(const std::string& path, CDownloadContext* context) {
  tinyxml2::XMLDocument doc;
  doc.LoadFile(path.c_str());
  const tinyxml2::XMLElement* root = doc.FirstChildElement("Root");
  if (!root) {
    WriteLog(LogLevel::Error, "PARSE FILELIST ERROR::no Root node!\n");
    return false;
  }
  const tinyxml2::XMLElement* exist = root->FirstChildElement("Exist");
  if (!exist) {
    WriteLog(LogLevel::Error, "PARSE FILELIST ERROR::no Exist node!\n");
    return false;
  }
  // The last id sizes the list; an Exist without File elements is an empty
  // list, and an id that would make a list larger than the document could
  // hold is not trusted (it would only allocate empty entries).
  const tinyxml2::XMLElement* last = exist->LastChildElement("File");
  long long expected = last ? ParseId(last->Attribute("id")) + 1 : 0;
  WriteLog(LogLevel::Info, "PARSE FILELIST INFO::Expected file count: %d\n", static_cast<int>(expected));
  size_t elements = 0;
  for (const tinyxml2::XMLElement* f = exist->FirstChildElement("File"); f; f = f->NextSiblingElement("File"))
    ++elements;
  if (expected < 0 || static_cast<unsigned long long>(expected) > elements + kMaxTrustedGap) expected = 0;
  std::vector<FileInfo>& files = context->m_files;
  files.clear();
  files.resize(static_cast<size_t>(expected));
  const size_t slots = files.size();
  size_t n = 0;
  for (const tinyxml2::XMLElement* file = exist->FirstChildElement("File"); file;
       file = file->NextSiblingElement("File"), ++n) {
    if (n < slots) {
      FillEntry(files[n], file);
    } else {
      files.emplace_back();
      FillEntry(files.back(), file);
    }
  }
  context->m_fileCount.store(static_cast<uint32_t>(files.size()), std::memory_order_relaxed);
  WriteLog(LogLevel::Info, "PARSE FILELIST INFO::Actula file count: %d\n", static_cast<int>(n));
  return true;
}

}  // namespace VodoZorezire
