// The seed file written as the reader beside it takes it: the release's
// server and its mirrors, the all-file list's record, and the signature's
// name when the list is signed.
#include <tinyxml2.h>

#include "release/seed_file.h"

namespace VodoZorezire {

// The first Http element names the release's own server, the only one an
// older downloader reads; the mirrors follow it in the order given.
std::string FormatSeedFile(const std::vector<std::string>& resourceUrls, const FileInfo& list,
                           const std::string& signatureName) {
  tinyxml2::XMLPrinter printer;
  printer.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
  printer.OpenElement("Root");
  printer.OpenElement("Server");
  for (const std::string& url : resourceUrls) {
    printer.OpenElement("Http");
    printer.PushAttribute("url", url.c_str());
    printer.CloseElement();
  }
  printer.CloseElement();
  printer.OpenElement("Exist");
  printer.OpenElement("File");
  printer.PushAttribute("name", list.name.c_str());
  printer.PushAttribute("size", list.size);
  printer.PushAttribute("md5", list.md5);
  printer.CloseElement();
  printer.CloseElement();
  if (!signatureName.empty()) {
    printer.OpenElement("Signature");
    printer.PushAttribute("name", signatureName.c_str());
    printer.CloseElement();
  }
  printer.CloseElement();
  return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

}  // namespace VodoZorezire
