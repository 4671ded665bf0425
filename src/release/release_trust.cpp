// The trust verdict on a release's list: its signature, its terms, and the
// release installed before it.
#include "release/release_trust.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/embedded_resource.h"
#include "platform/files.h"

namespace VodoZorezire {

namespace {

// Joined to the working directory as given; the key below is looked for anywhere in its text.
constexpr const char* kInstalledReleaseFile = "/release.ini";
constexpr const char* kInstalledReleaseKey = "installed_release=";

// A decimal number of the whole text; false for anything else.
bool ParseNumber(const std::string& text, unsigned long long& value) {
  // Digits only and at most 19 of them, so every accepted text fits in unsigned long long: "0042"
  // gives 42, while "", "+5", " 7" and 20-digit texts are refused.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0;
}

// A missing or unreadable file yields an empty string, since nothing is copied from a stream that
// failed to open.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Used for Accepted as well, so *detail is set on every outcome when it is given.
ReleaseVerdict Refuse(ReleaseVerdict verdict, std::string* detail, const std::string& why) {
  if (detail) *detail = why;
  return verdict;
}

// The terms of a signature that verified: ours, and in force here.
ReleaseVerdict CheckTerms(const ReleasePolicy& policy, const ReleaseTerms& terms, std::string* detail) {
  // Checks in this order: product and a non-zero release, then expiry, then downgrade. expires 0
  // never expires, and an expiry is reached at that exact second (now >= expires).
  if (terms.product != kReleaseProduct || terms.release == 0)
    return Refuse(ReleaseVerdict::Invalid, detail, "the signed terms do not name this product's release");
  if (terms.expires != 0 && policy.now >= terms.expires)
    return Refuse(ReleaseVerdict::Expired, detail, "the release expired at " + std::to_string(terms.expires));
  // Only strictly older releases count: with 12 installed, release 11 is a Downgrade unless
  // allowDowngrade is set, and 12 itself is accepted.
  if (terms.release < policy.installedRelease && !policy.allowDowngrade)
    return Refuse(ReleaseVerdict::Downgrade, detail,
                  "release " + std::to_string(terms.release) + " is older than the installed release " +
                      std::to_string(policy.installedRelease));
  return Refuse(ReleaseVerdict::Accepted, detail, "release " + std::to_string(terms.release) + " verified");
}

}  // namespace

// Tab-separated name:value fields; expires is left out when 0. ParseReleaseTerms splits on any
// whitespace, so a file name or product with a space in it splits into extra fields.
std::string FormatReleaseTerms(const ReleaseTerms& terms, int64_t timestamp, const std::string& fileName) {
  std::string text = "timestamp:" + std::to_string(timestamp) + "\tfile:" + fileName + "\tproduct:" + terms.product +
                     "\trelease:" + std::to_string(terms.release);
  if (terms.expires != 0) text += "\texpires:" + std::to_string(terms.expires);
  return text;
}

// The terms travel in the trusted comment, so the global signature covers them together with the
// list's signature.
std::string SignRelease(const MinisignSecretKey& key, const std::string& list, const ReleaseTerms& terms,
                        int64_t timestamp, const std::string& fileName) {
  return SignData(key, list, FormatReleaseTerms(terms, timestamp, fileName));
}

// Reads only product, release and expires; other fields such as timestamp and file, and tokens
// without a colon, are skipped. The value starts after the first colon, a later field of the same
// name overwrites an earlier one, and a malformed number leaves its field as ReleaseTerms starts
// it.
ReleaseTerms ParseReleaseTerms(const std::string& comment) {
  ReleaseTerms terms;
  std::istringstream fields(comment);
  for (std::string field; fields >> field;) {
    const size_t colon = field.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = field.substr(0, colon);
    const std::string value = field.substr(colon + 1);
    unsigned long long number = 0;
    if (name == "product") {
      terms.product = value;
    } else if (name == "release" && ParseNumber(value, number)) {
      terms.release = number;
    } else if (name == "expires" && ParseNumber(value, number)) {
      terms.expires = static_cast<int64_t>(number);
    }
  }
  return terms;
}

ReleaseVerdict CheckRelease(const ReleasePolicy& policy, const std::string& list, const std::string* signature,
                            ReleaseTerms* terms, std::string* detail) {
  // With no keys nothing is checked, not even whether a signature exists.
  if (policy.keys.empty()) return Refuse(ReleaseVerdict::Unchecked, detail, "no release key: the list is not checked");
  if (!signature) return Refuse(ReleaseVerdict::Missing, detail, "the release names no signature");
  MinisignSignature parsed;
  std::string problem;
  if (!ParseSignature(*signature, parsed, &problem)) return Refuse(ReleaseVerdict::Invalid, detail, problem);
  switch (VerifySignature(policy.keys, parsed, list)) {
    case SignatureCheck::UnknownKey:
      return Refuse(ReleaseVerdict::UnknownKey, detail, "signed by unknown key " + KeyIdText(parsed.keyId));
    case SignatureCheck::Invalid:
      return Refuse(ReleaseVerdict::Invalid, detail,
                    "the signature by key " + KeyIdText(parsed.keyId) + " does not match the list");
    case SignatureCheck::Valid:
      break;
  }
  // Terms are parsed only from a signature that verified, so *terms is written only then, even if
  // CheckTerms refuses them afterwards.
  const ReleaseTerms verified = ParseReleaseTerms(parsed.trustedComment);
  if (terms) *terms = verified;
  return CheckTerms(policy, verified, detail);
}

// Returns the key texts unparsed; a resource that fails to load or is empty is skipped.
std::vector<std::string> BuiltInReleaseKeys() {
  std::vector<std::string> keys;
  for (int id : kReleaseKeyResources) {
    const void* data = nullptr;
    size_t size = 0;
    if (platform::LoadEmbeddedResource(id, kReleaseKeyType, &data, &size) && size > 0)
      keys.emplace_back(static_cast<const char*>(data), size);
  }
  return keys;
}

// Returns 0 when the file is missing, when the key is absent, or when its value up to the line end
// is not a plain number.
uint64_t ReadInstalledRelease(const std::string& workDir) {
  const std::string text = ReadSmallFile(workDir + kInstalledReleaseFile);
  const size_t at = text.find(kInstalledReleaseKey);
  if (at == std::string::npos) return 0;
  const size_t start = at + std::string(kInstalledReleaseKey).size();
  const size_t end = text.find_first_of("\r\n", start);
  unsigned long long number = 0;
  return ParseNumber(text.substr(start, end == std::string::npos ? std::string::npos : end - start), number) ? number
                                                                                                             : 0;
}

bool RecordInstalledRelease(const std::string& workDir, uint64_t release) {
  // The record only moves forward: an equal or lower release reports success without writing
  // anything.
  if (release <= ReadInstalledRelease(workDir)) return true;
  const std::string path = workDir + kInstalledReleaseFile;
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << "[Release]\n" << kInstalledReleaseKey << release << "\n";
    if (!out.flush()) return false;
  }
  return platform::MoveReplace(temp, path);
}

}  // namespace VodoZorezire
