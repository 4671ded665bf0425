// The all-file list read: its URL, the gzip inflated with a cap, the check
// against the seed, and the File elements placed by id.
#include "release/file_list.h"

#include <tinyxml2.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "release/block_map.h"
#include "release/md5.h"
#include "release/seed_file.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

// How far the last id may run ahead of the File elements present. A gap
// leaves empty entries in the work list; a wild id (say 0x7FFFFFFF) would
// only allocate gigabytes of them, so it is not trusted.
constexpr size_t kMaxTrustedGap = 65536;

// The list's ids are decimal or "0x" hexadecimal, leading white space and a
// sign allowed; anything else counts as 0. Values beyond the 64-bit range
// saturate instead of overflowing.
long long ParseId(const char* text) {
  if (!text) return 0;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  // strtoull would take a second sign or more white space here.
  const unsigned char first = static_cast<unsigned char>(*text);
  if (!(base == 16 ? std::isxdigit(first) : std::isdigit(first))) return 0;
  errno = 0;
  const unsigned long long magnitude = std::strtoull(text, nullptr, base);
  const bool tooLarge = errno == ERANGE || magnitude > static_cast<unsigned long long>(LLONG_MAX);
  if (negative) return tooLarge ? LLONG_MIN : -static_cast<long long>(magnitude);
  return tooLarge ? LLONG_MAX : static_cast<long long>(magnitude);
}

// The number of entries the last id asks for (id + 1), or 0 when it is not
// to be trusted: negative, or so far beyond the File elements present that
// it would only allocate empty entries (a wild id such as 0x7FFFFFFF would
// take gigabytes).
size_t TrustedCount(long long lastId, size_t elements) {
  if (lastId < 0) return 0;
  if (static_cast<unsigned long long>(lastId) >= elements + kMaxTrustedGap) return 0;
  return static_cast<size_t>(lastId) + 1;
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

// The listed SHA-256 in upper case. A value that is no digest stays as it
// is: no file matches it, so the file is refused rather than taken unchecked.
std::string Sha256Text(const char* text) {
  std::string digest = text ? text : "";
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return digest;
}

std::string BlockMapNameText(const char* text) {
  if (!text) return std::string();
  const std::string name = text;
  const std::string folder = std::string(kBlockMapFolder) + "/";
  const std::string ending = ".map";
  if (name.size() != folder.size() + 64 + ending.size() || name.compare(0, folder.size(), folder) != 0 ||
      name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
    return std::string();
  for (size_t i = folder.size(); i < folder.size() + 64; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return std::string();
  return name;
}

void FillEntry(FileInfo& info, const tinyxml2::XMLElement* file) {
  info.name = LocalName(file->Attribute("name"));
  info.size = file->Unsigned64Attribute("size", 0);
  CopyMd5(info, file->Attribute("md5"));
  info.sha256 = Sha256Text(file->Attribute("sha256"));
  // Both or neither, and only a name of the maps' own form: nothing the list
  // says may lead the map's fetch anywhere else.
  const std::string map = BlockMapNameText(file->Attribute("blockmap"));
  const std::string mapDigest = Sha256Text(file->Attribute("blockmapsha256"));
  if (!map.empty() && !mapDigest.empty()) {
    info.blockMap = map;
    info.blockMapSha256 = mapDigest;
  }
}

}  // namespace

std::string FileListUrl(const std::string& seedUrl, const std::string& listName) {
  std::string url = seedUrl;
  for (char& c : url)
    if (c == '\\') c = '/';
  const size_t slash = url.rfind('/');
  return (slash == std::string::npos ? std::string() : url.substr(0, slash + 1)) + listName;
}

bool InflateFileList(const std::string& inputPath, const std::string& outputPath, uint64_t maxBytes) {
  std::unique_ptr<gzFile_s, int (*)(gzFile)> in(gzopen(inputPath.c_str(), "rb"), &gzclose);
  if (!in) {
    WriteLog(LogLevel::Error, "DECOMPRESS ZLIB ERROR::Failed to open input file %s\n", inputPath.c_str());
    return false;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(outputPath.c_str(), "wb"), &std::fclose);
  if (!out) {
    WriteLog(LogLevel::Error, "DECOMPRESS ZLIB ERROR::Failed to open output file %s\n", outputPath.c_str());
    return false;
  }
  // Large reads: the list of a full client is tens of megabytes of XML.
  gzbuffer(in.get(), 128 * 1024);
  static constexpr unsigned kChunk = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  uint64_t written = 0;
  for (int got; (got = gzread(in.get(), buffer.get(), kChunk)) > 0;) {
    written += static_cast<uint64_t>(got);
    if (written > maxBytes) {
      // A list that inflates without end is not a list: stop before it
      // fills the disk, and leave nothing of it behind.
      out.reset();
      platform::DeleteFileAt(outputPath);
      WriteLog(LogLevel::Error, "DECOMPRESS ZLIB ERROR::All-file-list file inflates beyond %llu bytes!\n",
               static_cast<unsigned long long>(maxBytes));
      return false;
    }
    std::fwrite(buffer.get(), 1, static_cast<size_t>(got), out.get());
  }
  return true;
}

bool FileListMatchesSeed(const std::string& listPath, const FileInfo& listInfo) {
  const int64_t size = platform::FileSize64(listPath);
  unsigned char digest[16] = {};
  GetFileMD5(listPath.c_str(), digest);
  const std::string md5 = MD5ToHexString(digest);
  std::string expected = listInfo.md5;
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (size >= 0 && static_cast<uint64_t>(size) == listInfo.size && md5 == expected) return true;
  WriteLog(LogLevel::Error,
           "CHECK FILELIST ERROR::All-file-list file has %lld bytes and MD5 %s, the seed file gives %llu bytes and MD5 "
           "%s!\n",
           static_cast<long long>(size), md5.c_str(), static_cast<unsigned long long>(listInfo.size), listInfo.md5);
  return false;
}

namespace {

bool FillFileList(const std::string& path, std::vector<FileInfo>& files) {
  // Loaded straight into the parser's own buffer, which it parses in place:
  // one copy of the text in memory.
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
  // list.
  const tinyxml2::XMLElement* last = exist->LastChildElement("File");
  const long long lastId = last ? ParseId(last->Attribute("id")) : -1;
  WriteLog(LogLevel::Info, "PARSE FILELIST INFO::Expected file count: %lld\n",
           lastId == LLONG_MAX ? lastId : lastId + 1);
  size_t elements = 0;
  for (const tinyxml2::XMLElement* f = exist->FirstChildElement("File"); f; f = f->NextSiblingElement("File"))
    ++elements;
  files.clear();
  files.resize(TrustedCount(lastId, elements));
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
  WriteLog(LogLevel::Info, "PARSE FILELIST INFO::Actula file count: %d\n", static_cast<int>(n));
  return true;
}

}  // namespace

bool ParseFileList(const std::string& path, std::vector<FileInfo>& files) {
  try {
    return FillFileList(path, files);
  } catch (const std::bad_alloc&) {
    // A list too large for the memory left fails like any other bad list
    // instead of ending the program.
    files.clear();
    files.shrink_to_fit();
    WriteLog(LogLevel::Error, "PARSE FILELIST ERROR::Not enough memory for the list!\n");
    return false;
  }
}

}  // namespace VodoZorezire
