// Whether a release's list may be used: its signature, by a key the program
// trusts, over the list's exact bytes, with terms (product, release number,
// expiry) that keep an old or a foreign release from passing for the
// current one. Checked before the list is inflated or parsed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "release/minisign_format.h"

namespace VodoZorezire {

// The product a release's signature must name.
constexpr const char* kReleaseProduct = "tarvo";
// Resources (type "ReleaseKey") holding the built-in public keys: two slots,
// so that a key can be rotated.
constexpr int kReleaseKeyResources[] = {301, 302};
constexpr const char* kReleaseKeyType = "ReleaseKey";
// A signature file is a few hundred bytes; a server that sends more is not
// sending one.
constexpr int64_t kMaxSignatureBytes = 4096;

// The terms a release's trusted comment carries, as "name:value" fields
// separated by tabs or spaces ("product:tarvo release:12 expires:1767225600").
struct ReleaseTerms {
  std::string product;
  uint64_t release = 0;  // 0: none given
  int64_t expires = 0;   // seconds since 1970 (UTC); 0: never
};

std::string FormatReleaseTerms(const ReleaseTerms& terms, int64_t timestamp, const std::string& fileName);
ReleaseTerms ParseReleaseTerms(const std::string& comment);

// The signature file's text for a release's list: the terms in its trusted
// comment (made at timestamp, naming fileName), signed over the list's
// exact bytes; what CheckRelease accepts with a trusting policy.
std::string SignRelease(const MinisignSecretKey& key, const std::string& list, const ReleaseTerms& terms,
                        int64_t timestamp, const std::string& fileName);

enum class ReleaseVerdict {
  Accepted,    // signed by a trusted key, terms in order
  Unchecked,   // the program trusts no key: nothing to check against
  Missing,     // a key is trusted but the release names no signature
  Invalid,     // malformed, not over these bytes, or terms that are not ours
  UnknownKey,  // signed by a key the program does not trust
  Downgrade,   // older than the release installed in this folder
  Expired,     // past its expiry
};

struct ReleasePolicy {
  std::vector<MinisignPublicKey> keys;
  uint64_t installedRelease = 0;  // 0: none recorded
  bool allowDowngrade = false;
  int64_t now = 0;  // seconds since 1970 (UTC)
};

// signature: the signature file's text, nullptr when the release names none.
// terms: the verified terms (when Accepted); detail: a line for the log.
ReleaseVerdict CheckRelease(const ReleasePolicy& policy, const std::string& list, const std::string* signature,
                            ReleaseTerms* terms, std::string* detail);

// The keys built into the program (the resources above), each a minisign
// public key file's text; slots left empty are skipped.
std::vector<std::string> BuiltInReleaseKeys();

// The highest release installed in a work folder (0 for none), and its
// record after a successful run (never lowered).
uint64_t ReadInstalledRelease(const std::string& workDir);
bool RecordInstalledRelease(const std::string& workDir, uint64_t release);

}  // namespace VodoZorezire
