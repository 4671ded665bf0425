// The all-file list written as the reader beside it takes it: Root/Exist/File
// elements with their ids in list order and names in code page 936, and the
// gzip file that carries the list.
#include <tinyxml2.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "platform/codepage.h"
#include "release/file_list.h"

namespace VodoZorezire {

bool FormatFileList(const std::vector<FileInfo>& files, std::string& xml, std::string* unwritable) {
  tinyxml2::XMLPrinter printer;
  printer.PushDeclaration("xml version=\"1.0\" encoding=\"GBK\"");
  printer.OpenElement("Root");
  printer.OpenElement("Exist");
  for (size_t i = 0; i < files.size(); ++i) {
    const FileInfo& file = files[i];
    const std::string listed = platform::ActiveToCp936(file.name);
    if (listed.empty() != file.name.empty()) {
      if (unwritable) *unwritable = file.name;
      return false;
    }
    printer.OpenElement("File");
    printer.PushAttribute("id", static_cast<uint64_t>(i));
    printer.PushAttribute("name", listed.c_str());
    printer.PushAttribute("size", file.size);
    printer.PushAttribute("md5", file.md5);
    if (!file.sha256.empty()) printer.PushAttribute("sha256", file.sha256.c_str());
    // Read by downloaders that rebuild a changed file from an older copy;
    // other readers pass over them.
    if (!file.blockMap.empty()) {
      printer.PushAttribute("blockmap", file.blockMap.c_str());
      printer.PushAttribute("blockmapsha256", file.blockMapSha256.c_str());
    }
    printer.CloseElement();
  }
  printer.CloseElement();
  printer.CloseElement();
  xml.assign(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
  return true;
}

bool DeflateFileList(const std::string& text, const std::string& outputPath) {
  gzFile file = gzopen(outputPath.c_str(), "wb9");
  if (!file) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < text.size();) {
    const unsigned part = static_cast<unsigned>(std::min<size_t>(text.size() - at, 1u << 24));
    ok = gzwrite(file, text.data() + at, part) == static_cast<int>(part);
    at += part;
  }
  return gzclose(file) == Z_OK && ok;
}

}  // namespace VodoZorezire
