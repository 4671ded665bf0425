/*
 * Builds a test release on disk: each file under root/files, a gzip-compressed list giving every
 * file's name, size and MD5, and a seed file naming the server and describing that list.
 * WriteRelease drives it, writing the files, gathering one ListEntryXml entry per file and handing
 * the list to WriteListAndSeed. WriteSeedWithServers rewrites the seed afterwards and reads the
 * list, so a list must already exist.
 */
#include "support/test_release.h"

#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

#include "release/md5.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "support/file_utils.h"
#include "support/temp_dir.h"

namespace testing_support {

std::string Md5Hex(const std::string& bytes) {
  VodoZorezire::CMD5 md5;
  md5.Update(bytes.data(), bytes.size());
  unsigned char digest[16];
  md5.Final(digest);
  return VodoZorezire::MD5ToHexString(digest);
}

namespace {

// Lists carry names in code page 936 on every system.
std::string ListName(const std::string& utf8) {
  const std::string name = platform::Utf8ToCp936(utf8);
  // An empty result for a non-empty name means the conversion failed, so this throws instead of
  // listing a nameless file.
  if (name.empty() && !utf8.empty()) throw std::runtime_error("no code page 936 form: " + utf8);
  return name;
}

}  // namespace

std::string ListEntryXml(size_t id, const std::string& name, const std::string& contents, const std::string& md5) {
  // An empty `md5` means the real digest of `contents`; passing one lets a test list a wrong
  // checksum on purpose.
  return "<File id=\"" + std::to_string(id) + "\" name=\"" + name + "\" size=\"" + std::to_string(contents.size()) +
         "\" md5=\"" + (md5.empty() ? Md5Hex(contents) : md5) + "\"/>\n";
}

void WriteListAndSeed(const std::string& root, const std::string& baseUrl, const std::string& listXml) {
  const std::string listPath = root + "/allfilelist.data";
  gzFile gz = gzopen(listPath.c_str(), "wb");
  if (!gz) throw std::runtime_error("cannot write " + listPath);
  gzwrite(gz, listXml.data(), static_cast<unsigned>(listXml.size()));
  gzclose(gz);
  // The compressed file is read back so that the seed's size and MD5 describe the gzip bytes the
  // client downloads, not the XML text.
  const std::string list = ReadFile(listPath);
  WriteFile(root + "/qzrt_release_downloader.data",
            "<Root><Server><Http url=\"" + baseUrl +
                "/files\"/></Server><Exist><File name=\"allfilelist.data\" size=\"" + std::to_string(list.size()) +
                "\" md5=\"" + Md5Hex(list) + "\"/></Exist></Root>");
}

void WriteSeedWithServers(const std::string& root, const std::vector<std::string>& filesUrls) {
  const std::string list = ReadFile(root + "/allfilelist.data");
  std::string servers;
  for (const std::string& url : filesUrls) servers += "<Http url=\"" + url + "\"/>";
  WriteFile(root + "/qzrt_release_downloader.data",
            "<Root><Server>" + servers + "</Server><Exist><File name=\"allfilelist.data\" size=\"" +
                std::to_string(list.size()) + "\" md5=\"" + Md5Hex(list) + "\"/></Exist></Root>");
}

std::string WriteRelease(const std::string& root, const std::string& baseUrl, const std::vector<ReleaseFile>& files) {
  std::string xml = "<?xml version=\"1.0\"?>\n<Root><Exist>\n";
  for (size_t i = 0; i < files.size(); ++i) {
    const ReleaseFile& f = files[i];
    // On disk under the UTF-8 name, as the server finds them from the URL.
    const std::string path = root + "/files/" + f.name;
    VodoZorezire::CreateParentDirectories(path);
    WriteFile(path, f.contents);
    // Ids follow the vector's order from 0, and the list carries the code page 936 name, while the
    // file on disk keeps the UTF-8 name.
    xml += ListEntryXml(i, ListName(f.name), f.contents, f.md5);
  }
  xml += "</Exist></Root>\n";
  WriteListAndSeed(root, baseUrl, xml);
  return "/qzrt_release_downloader.data";
}

void SetEnvironment(const std::string& name, const std::string& value) { platform::SetEnvironmentValue(name, value); }

}  // namespace testing_support
