// The release format's writers against its readers: what the publisher
// writes, the downloader reads back the same (the keys' round trip is in
// release_signature_test.cpp).
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

#include "release/block_map.h"
#include "release/file_list.h"
#include "release/minisign_format.h"
#include "release/release_trust.h"
#include "release/seed_file.h"
#include "support/temp_dir.h"

namespace VodoZorezire {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Builds a list entry. The md5 goes through CopyMd5 into the entry's md5 field, which is compared
// as a C string below, and sha256 stays empty unless given.
FileInfo Listed(const std::string& name, uint64_t size, const char* md5, const std::string& sha256 = "") {
  FileInfo info;
  info.name = name;
  info.size = size;
  CopyMd5(info, md5);
  info.sha256 = sha256;
  return info;
}

// A file large enough to carry a block map, named by its content.
FileInfo WithBlockMap(FileInfo info) {
  // Gives the entry both block-map fields, so both take part in the round trip: a path of
  // kBlockMapFolder, a slash, 64 characters and .map, plus a 64-character SHA-256.
  info.blockMap = std::string(kBlockMapFolder) + "/" + std::string(64, 'D') + ".map";
  info.blockMapSha256 = std::string(64, 'E');
  return info;
}

// The last name's last character ends in the byte of '\\' in code page 936.
const std::vector<FileInfo> kFiles = {
    Listed("readme.txt", 12, "0123456789ABCDEF0123456789ABCDEF", std::string(64, 'A')),
    Listed("数据/角色 一.pak", 5000000000ull, "FEDCBA9876543210FEDCBA9876543210"),
    Listed("empty.dat", 0, "00000000000000000000000000000000", std::string(64, '0')),
    Listed("数据/淺.txt", 3, "ABCDEFABCDEFABCDEFABCDEFABCDEFAB", std::string(63, 'F') + "E"),
    WithBlockMap(Listed("big.pak", 64ull << 20, "0123456789ABCDEF0123456789ABCDEF", std::string(64, 'C'))),
};

TEST(FormatWriters, FileListReadsBackTheSameFilesWithIdsAndNamesInCodePage936) {
  TempDir dir;
  std::string xml;
  // Written, deflated and inflated again, the XML must come back byte for byte before it is
  // parsed.
  ASSERT_TRUE(FormatFileList(kFiles, xml));
  ASSERT_TRUE(DeflateFileList(xml, dir / "allfilelist.data"));
  ASSERT_TRUE(InflateFileList(dir / "allfilelist.data", dir / "list.xml"));
  EXPECT_EQ(ReadFile(dir / "list.xml"), xml);

  std::vector<FileInfo> read;
  ASSERT_TRUE(ParseFileList(dir / "list.xml", read));
  ASSERT_EQ(read.size(), kFiles.size());
  // Every field of every entry must come back, including the 5000000000-byte size (past 32 bits),
  // the zero-length file and the last entry's block-map fields.
  for (size_t i = 0; i < kFiles.size(); ++i) {
    EXPECT_EQ(read[i].name, kFiles[i].name) << i;
    EXPECT_EQ(read[i].size, kFiles[i].size) << i;
    EXPECT_STREQ(read[i].md5, kFiles[i].md5) << i;
    EXPECT_EQ(read[i].sha256, kFiles[i].sha256) << i;
    EXPECT_EQ(read[i].blockMap, kFiles[i].blockMap) << i;
    EXPECT_EQ(read[i].blockMapSha256, kFiles[i].blockMapSha256) << i;
  }

  // Every File element carries what a reader of the format takes: its id
  // (the index), its name in code page 936, its size and MD5.
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* file =
      doc.FirstChildElement("Root")->FirstChildElement("Exist")->FirstChildElement("File");
  for (size_t i = 0; i < kFiles.size(); ++i, file = file->NextSiblingElement("File")) {
    ASSERT_NE(file, nullptr) << i;
    // The fallback 99 matches no index from 0 to 4, so a missing id fails this check.
    EXPECT_EQ(file->Unsigned64Attribute("id", 99), i);
    ASSERT_NE(file->Attribute("name"), nullptr);
    ASSERT_NE(file->Attribute("size"), nullptr);
    EXPECT_STREQ(file->Attribute("md5"), kFiles[i].md5);
  }
  // After the fifth entry the walk must run off the end, so there are no extra File elements.
  EXPECT_EQ(file, nullptr);
  EXPECT_NE(xml.find("name=\"\xCA\xFD\xBE\xDD/\x9C\x5C.txt\""), std::string::npos);
  EXPECT_NE(xml.find("encoding=\"GBK\""), std::string::npos);
  // A file without a SHA-256 is listed without the attribute.
  const tinyxml2::XMLElement* second =
      doc.FirstChildElement("Root")->FirstChildElement("Exist")->FirstChildElement("File")->NextSiblingElement("File");
  // The second entry is the only one built without a SHA-256.
  EXPECT_EQ(second->Attribute("sha256"), nullptr);
}

TEST(FormatWriters, FileListRefusesANameCodePage936CannotWrite) {
  std::vector<FileInfo> files = kFiles;
  files.push_back(Listed("smile \xF0\x9F\x98\x80.txt", 1, "0123456789ABCDEF0123456789ABCDEF"));
  std::string xml, unwritable;
  // A name that code page 936 cannot hold makes FormatFileList fail and hand that name back
  // through its third argument.
  EXPECT_FALSE(FormatFileList(files, xml, &unwritable));
  EXPECT_EQ(unwritable, files.back().name);
  TempDir dir;
  const std::vector<FileInfo> none;
  // An empty list still round-trips, and parsing it clears the stale entry already in read.
  ASSERT_TRUE(FormatFileList(none, xml));
  ASSERT_TRUE(DeflateFileList(xml, dir / "empty.data"));
  ASSERT_TRUE(InflateFileList(dir / "empty.data", dir / "empty.xml"));
  std::vector<FileInfo> read{Listed("stale", 1, "x")};
  EXPECT_TRUE(ParseFileList(dir / "empty.xml", read));
  EXPECT_TRUE(read.empty());
}

TEST(FormatWriters, SeedReadsBackItsServersListRecordAndSignature) {
  const std::vector<std::vector<std::string>> serverSets = {
      {"http://127.0.0.1:8080/game/files"},
      {"https://127.0.0.1/a/files", "http://localhost:81/mirror/files", "http://127.0.0.1:82/m2/files"}};
  const FileInfo list = Listed("allfilelist.data", 123456, "0123456789ABCDEF0123456789ABCDEF");
  // Each server set is written with and without a signature name. Reading back must give the same
  // servers in order, the list's record, and the signature name or an empty one.
  for (const std::string signature : {"", "allfilelist.data.minisig"}) {
    for (const std::vector<std::string>& servers : serverSets) {
      TempDir dir;
      WriteFile(dir / "seed.data", FormatSeedFile(servers, list, signature));
      FileInfo read;
      std::vector<std::string> urls;
      ASSERT_TRUE(ParseSeedFile(dir / "seed.data", read, urls)) << servers.size();
      EXPECT_EQ(urls, servers);
      EXPECT_EQ(read.name, list.name);
      EXPECT_EQ(read.size, list.size);
      EXPECT_STREQ(read.md5, list.md5);
      EXPECT_EQ(SeedSignatureName(dir / "seed.data"), signature);
      // An older reader takes the first server alone.
      std::string first;
      // The string overload of ParseSeedFile reads the same file down to its first server only.
      ASSERT_TRUE(ParseSeedFile(dir / "seed.data", read, first));
      EXPECT_EQ(first, servers.front());
    }
  }
}

TEST(FormatWriters, SignedReleaseIsAcceptedWithItsTermsAndRefusedForOtherBytes) {
  MinisignPublicKey key;
  const MinisignSecretKey secret = GenerateKeyPair(key);
  // The length argument keeps all 24 bytes, the embedded NUL and what follows it, so the signed
  // data is not cut at the NUL.
  const std::string list = std::string("\x1f\x8b compressed list\0bytes", 24);
  ReleasePolicy policy;
  policy.keys = {key};
  // now falls before the second terms' expiry of 1800000000, so both sets of terms must be
  // accepted.
  policy.now = 1700000000;
  for (const ReleaseTerms& terms :
       {ReleaseTerms{kReleaseProduct, 1, 0}, ReleaseTerms{kReleaseProduct, 42, 1800000000}}) {
    const std::string signature = SignRelease(secret, list, terms, policy.now, "allfilelist.data");
    MinisignSignature parsed;
    std::string problem;
    ASSERT_TRUE(ParseSignature(signature, parsed, &problem)) << problem;
    EXPECT_EQ(parsed.keyId, key.keyId);
    ReleaseTerms read;
    std::string detail;
    // CheckRelease reads the terms back out of the signature's trusted comment.
    EXPECT_EQ(CheckRelease(policy, list, &signature, &read, &detail), ReleaseVerdict::Accepted) << detail;
    EXPECT_EQ(read.product, terms.product);
    EXPECT_EQ(read.release, terms.release);
    EXPECT_EQ(read.expires, terms.expires);
    // One extra byte in the list makes the same signature invalid.
    EXPECT_EQ(CheckRelease(policy, list + "x", &signature, &read, &detail), ReleaseVerdict::Invalid);
  }
}

}  // namespace
}  // namespace VodoZorezire
