// Release signatures: minisign's file formats as the standard tool writes
// them, signing and checking, and the release terms that stop an old, a
// foreign or an expired release.
#include <gtest/gtest.h>
#include <sodium.h>

#include "release/minisign_format.h"
#include "release/release_trust.h"
#include "support/temp_dir.h"

namespace VodoZorezire {
namespace {

// Made by minisign 0.11: `minisign -G -W` (an unencrypted key, its checksum
// left zero), then over the data "hello\n" `minisign -S -t "release:3"`
// (prehashed) and `minisign -S -l` (the legacy form).
const char kToolPublicKey[] =
    "untrusted comment: minisign public key C9DB9AF078414716\n"
    "RWQcA+CHYaUvyeUSeh6GfPNbFHgdOkjHSRpM6g/EUFev0Ddfw7BVXoDz\n";
// This is the secret key of the same pair; the KeyIdText of its key id must match the id in the
// public key's comment line.
const char kToolSecretKey[] =
    "untrusted comment: minisign encrypted secret key\n"
    "RWQAAEIyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAHAPgh2GlL8lbrJHdciE7mAPZNQWm4/"
    "wuSn0B7hAGgSUwzXuTxyX8POUSeh6GfPNbFHgdOkjHSRpM6g/EUFev0Ddfw7BVXoDzAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n";
// The lines in order are the untrusted comment, the signature, the trusted comment release:3, and
// the global signature.
const char kToolPrehashed[] =
    "untrusted comment: signature from minisign secret key\n"
    "RUQcA+CHYaUvyZr7iIiC4nsyEv1y5PjjQjLa/d5NTPqLlnIihoZUOX1wgRo2Yxx6qsJ6Us+crTgYeFs6pC/iQ8fA2neM0KgjggY=\n"
    "trusted comment: release:3\n"
    "Byyxwuzmtb8TFa79a0Thkyb5UgFAaVR9K7REjlw3Q30kq+wLf+HJz4H1oBS96lHfZE+UWGhxReaNXHJ7fNsxDQ==\n";
// The legacy form over the same data, with a trusted comment holding a timestamp and a file name.
const char kToolLegacy[] =
    "untrusted comment: signature from minisign secret key\n"
    "RWQcA+CHYaUvyQC2pdYFsFx55Il8xhCeB/Axx/+zDS7viknVTxYm7pCjnXyALbhlLGgzbn817jwbaDbwsBrz6KZ04vdXQ7YCTAc=\n"
    "trusted comment: timestamp:1797175716\tfile:f\n"
    "zgLWKuhCcyBTj4k/w5eL7SitJ7pcQ2V81j7JGuHyjbA5b/De1kH528Qr7ycMymlmfxTEh7p2SNuBIr1gPFqABw==\n";
const char kToolData[] = "hello\n";

// Parses the tool's public key. A parse failure is recorded by EXPECT_TRUE, but the key is
// returned as it stands either way.
MinisignPublicKey ToolKey() {
  MinisignPublicKey key;
  EXPECT_TRUE(ParsePublicKey(kToolPublicKey, key, nullptr));
  return key;
}

// Parses signatureText, then verifies data against keys. A failed parse fails the test, yet
// verification still runs on whatever was parsed.
SignatureCheck Check(const std::vector<MinisignPublicKey>& keys, const std::string& signatureText,
                     const std::string& data) {
  MinisignSignature signature;
  EXPECT_TRUE(ParseSignature(signatureText, signature, nullptr)) << signatureText;
  return VerifySignature(keys, signature, data);
}

TEST(MinisignFormat, VerifiesWhatTheStandardToolSignedInBothForms) {
  const MinisignPublicKey key = ToolKey();
  EXPECT_EQ(KeyIdText(key.keyId), "C9DB9AF078414716");
  // Both the prehashed and the legacy signature hold for the signed data and fail once the data
  // changes.
  EXPECT_EQ(Check({key}, kToolPrehashed, kToolData), SignatureCheck::Valid);
  EXPECT_EQ(Check({key}, kToolLegacy, kToolData), SignatureCheck::Valid);
  EXPECT_EQ(Check({key}, kToolPrehashed, "hello!"), SignatureCheck::Invalid);
  EXPECT_EQ(Check({key}, kToolLegacy, "hello!"), SignatureCheck::Invalid);

  // The trusted comment is covered by the global signature.
  std::string changed = kToolPrehashed;
  changed.replace(changed.find("release:3"), 9, "release:9");
  EXPECT_EQ(Check({key}, changed, kToolData), SignatureCheck::Invalid);

  MinisignPublicKey other;
  GenerateKeyPair(other);
  // A key list without the signer gives UnknownKey, not Invalid. Having the signer anywhere in the
  // list is enough, and an empty list also gives UnknownKey.
  EXPECT_EQ(Check({other}, kToolPrehashed, kToolData), SignatureCheck::UnknownKey);
  EXPECT_EQ(Check({other, key}, kToolPrehashed, kToolData), SignatureCheck::Valid);
  EXPECT_EQ(Check({}, kToolPrehashed, kToolData), SignatureCheck::UnknownKey);
}

TEST(MinisignFormat, SignsWithTheToolsSecretKeyWhatItsPublicKeyVerifies) {
  MinisignSecretKey secret;
  std::string problem;
  // The key parses without a password even though its untrusted comment says encrypted; the case
  // below with bytes 2 and 3 changed shows what does decide.
  ASSERT_TRUE(ParseSecretKey(kToolSecretKey, secret, &problem)) << problem;
  EXPECT_EQ(KeyIdText(secret.keyId), "C9DB9AF078414716");
  // PublicKeyOf derives the public half, which must equal the tool's public key.
  const MinisignPublicKey derived = PublicKeyOf(secret);
  EXPECT_EQ(derived.key, ToolKey().key);

  // SignData signs in the prehashed form and carries the trusted comment through verbatim, tab
  // included.
  const std::string text = SignData(secret, "list bytes", "product:tarvo\trelease:4");
  MinisignSignature signature;
  ASSERT_TRUE(ParseSignature(text, signature, &problem)) << problem;
  EXPECT_TRUE(signature.prehashed);
  EXPECT_EQ(signature.trustedComment, "product:tarvo\trelease:4");
  EXPECT_EQ(VerifySignature({ToolKey()}, signature, "list bytes"), SignatureCheck::Valid);
  EXPECT_EQ(VerifySignature({ToolKey()}, signature, "list bytez"), SignatureCheck::Invalid);
}

TEST(MinisignFormat, KeysWrittenReadBackAndAChecksumMismatchIsRefused) {
  MinisignPublicKey publicKey;
  const MinisignSecretKey secret = GenerateKeyPair(publicKey);
  MinisignSecretKey read;
  std::string problem;
  // A generated key pair written by FormatSecretKey and FormatPublicKey reads back with the same
  // key bytes and key id.
  const std::string secretText = FormatSecretKey(secret);
  ASSERT_TRUE(ParseSecretKey(secretText, read, &problem)) << problem;
  EXPECT_EQ(read.key, secret.key);
  EXPECT_EQ(read.keyId, secret.keyId);
  MinisignPublicKey readPublic;
  ASSERT_TRUE(ParsePublicKey(FormatPublicKey(publicKey), readPublic, &problem)) << problem;
  EXPECT_EQ(readPublic.key, publicKey.key);
  // The bare base64 line, as `minisign -P` takes it.
  const std::string publicText = FormatPublicKey(publicKey);
  // Takes everything after the first newline, which is the base64 line alone without the comment
  // line.
  const std::string line = publicText.substr(publicText.find('\n') + 1);
  EXPECT_TRUE(ParsePublicKey(line, readPublic, &problem)) << problem;

  // One bit of the secret key changed: its checksum no longer matches.
  std::vector<uint8_t> bytes(200);
  size_t length = 0;
  const std::string base64 =
      secretText.substr(secretText.find('\n') + 1, secretText.rfind('\n') - secretText.find('\n') - 1);
  ASSERT_EQ(sodium_base642bin(bytes.data(), bytes.size(), base64.data(), base64.size(), nullptr, &length, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  bytes.resize(length);
  // Re-encodes bytes as a key file. ENCODED_LEN counts a terminating NUL, which the resize drops,
  // and a dummy untrusted comment line goes first.
  auto encode = [](std::vector<uint8_t> b) {
    std::string out(sodium_base64_ENCODED_LEN(b.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(&out[0], out.size(), b.data(), b.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return "untrusted comment: x\n" + out + "\n";
  };
  std::vector<uint8_t> flipped = bytes;
  // Flipping one bit at byte 80 must be caught by the checksum, with exactly this message.
  flipped[80] ^= 1;
  EXPECT_FALSE(ParseSecretKey(encode(flipped), read, &problem));
  EXPECT_EQ(problem, "the secret key's checksum does not match");
  std::vector<uint8_t> encrypted = bytes;
  // With bytes 2 and 3 set to 'S' and 'c', the refusal must name encryption instead.
  encrypted[2] = 'S';
  encrypted[3] = 'c';
  EXPECT_FALSE(ParseSecretKey(encode(encrypted), read, &problem));
  EXPECT_NE(problem.find("encrypted"), std::string::npos) << problem;
}

TEST(MinisignFormat, MalformedFilesAreRefusedWithAReason) {
  const struct {
    const char* name;
    std::string text;
  } signatures[] = {
      {"empty", ""},
      {"not base64", "untrusted comment: x\n!!!!\ntrusted comment: a\nAAAA\n"},
      {"no trusted comment",
       std::string(kToolPrehashed).substr(0, std::string(kToolPrehashed).find("trusted comment"))},
      {"a public key", kToolPublicKey},
      {"no global signature", std::string(kToolPrehashed).substr(0, std::string(kToolPrehashed).rfind("Byy"))},
  };
  // Each text must be refused with a non-empty problem: nothing at all, bad base64, a signature
  // cut before its trusted comment or before its global signature, and a public key offered as a
  // signature.
  for (const auto& c : signatures) {
    MinisignSignature signature;
    std::string problem;
    EXPECT_FALSE(ParseSignature(c.text, signature, &problem)) << c.name;
    EXPECT_FALSE(problem.empty()) << c.name;
  }
  MinisignPublicKey key;
  std::string problem;
  // The key parsers refuse the wrong kind of text too: a signature or empty text is no public key,
  // and a public key is no secret key.
  EXPECT_FALSE(ParsePublicKey(kToolLegacy, key, &problem));
  EXPECT_FALSE(ParsePublicKey("", key, &problem));
  MinisignSecretKey secret;
  EXPECT_FALSE(ParseSecretKey(kToolPublicKey, secret, &problem));
}

// A release signed with terms, as tarvo-publish signs it.
struct SignedList {
  // key is declared before secret so that it is already constructed when secret's initializer has
  // GenerateKeyPair fill it. Members initialize in declaration order, so swapping these two would
  // break that.
  MinisignPublicKey key;
  MinisignSecretKey secret = GenerateKeyPair(key);
  std::string list = "compressed list bytes";
  // Signs the list with the terms that FormatReleaseTerms writes into the trusted comment.
  std::string Sign(const ReleaseTerms& terms) const {
    return SignData(secret, list, FormatReleaseTerms(terms, 1, "l"));
  }
};

TEST(ReleaseTrust, EachRefusalHasItsOwnVerdict) {
  const SignedList release;
  MinisignPublicKey stranger;
  const MinisignSecretKey strangerSecret = GenerateKeyPair(stranger);
  // All four terms are for release 7 except unnumbered, which is release 0. current carries expiry
  // 0, expiring ends at 5000, and foreign names another product.
  const ReleaseTerms current{kReleaseProduct, 7, 0};
  const ReleaseTerms expiring{kReleaseProduct, 7, 5000};
  const ReleaseTerms foreign{"another-game", 7, 0};
  const ReleaseTerms unnumbered{kReleaseProduct, 0, 0};
  const std::string good = release.Sign(current);
  // The same list and terms, signed by a key the policy holds only in the second-slot case.
  const std::string byStranger = SignData(strangerSecret, release.list, FormatReleaseTerms(current, 1, "l"));
  // In the table, installed 7 or 6 is accepted, and 8 is a Downgrade unless allowDowngrade is set.
  // Expiry 5000 is refused at now 5000 and accepted at 4999. Another product or release 0 gives
  // Invalid.
  const struct {
    const char* name;
    std::vector<MinisignPublicKey> keys;
    std::string signature;
    bool named;
    uint64_t installed;
    bool allowDowngrade;
    int64_t now;
    std::string list;
    ReleaseVerdict verdict;
  } cases[] = {
      {"signed and current", {release.key}, good, true, 0, false, 100, release.list, ReleaseVerdict::Accepted},
      {"the same release again", {release.key}, good, true, 7, false, 100, release.list, ReleaseVerdict::Accepted},
      {"a newer release", {release.key}, good, true, 6, false, 100, release.list, ReleaseVerdict::Accepted},
      {"second key slot", {stranger, release.key}, good, true, 0, false, 100, release.list, ReleaseVerdict::Accepted},
      {"no key in the program", {}, "", false, 0, false, 100, release.list, ReleaseVerdict::Unchecked},
      {"signature not named", {release.key}, "", false, 0, false, 100, release.list, ReleaseVerdict::Missing},
      {"list changed", {release.key}, good, true, 0, false, 100, release.list + " ", ReleaseVerdict::Invalid},
      {"signature garbage", {release.key}, "garbage", true, 0, false, 100, release.list, ReleaseVerdict::Invalid},
      {"unknown key", {release.key}, byStranger, true, 0, false, 100, release.list, ReleaseVerdict::UnknownKey},
      {"older than installed", {release.key}, good, true, 8, false, 100, release.list, ReleaseVerdict::Downgrade},
      {"older, downgrade allowed", {release.key}, good, true, 8, true, 100, release.list, ReleaseVerdict::Accepted},
      {"expired", {release.key}, release.Sign(expiring), true, 0, false, 5000, release.list, ReleaseVerdict::Expired},
      {"not yet expired",
       {release.key},
       release.Sign(expiring),
       true,
       0,
       false,
       4999,
       release.list,
       ReleaseVerdict::Accepted},
      {"another product",
       {release.key},
       release.Sign(foreign),
       true,
       0,
       false,
       100,
       release.list,
       ReleaseVerdict::Invalid},
      {"no release number",
       {release.key},
       release.Sign(unnumbered),
       true,
       0,
       false,
       100,
       release.list,
       ReleaseVerdict::Invalid},
  };
  for (const auto& c : cases) {
    ReleasePolicy policy;
    policy.keys = c.keys;
    policy.installedRelease = c.installed;
    policy.allowDowngrade = c.allowDowngrade;
    policy.now = c.now;
    ReleaseTerms terms;
    std::string detail;
    // named false passes no signature at all. With keys that is Missing, and with no keys it is
    // Unchecked.
    EXPECT_EQ(CheckRelease(policy, c.list, c.named ? &c.signature : nullptr, &terms, &detail), c.verdict) << c.name;
    EXPECT_FALSE(detail.empty()) << c.name;
    // Accepted terms are read from the signature, and each accepted case carries release 7.
    if (c.verdict == ReleaseVerdict::Accepted) EXPECT_EQ(terms.release, 7u) << c.name;
  }
}

TEST(ReleaseTrust, TermsReadFromAnyToolsTrustedComment) {
  // What FormatReleaseTerms writes reads back as the same product, release and expiry.
  const ReleaseTerms ours = ParseReleaseTerms(FormatReleaseTerms({kReleaseProduct, 12, 1767225600}, 5, "list"));
  EXPECT_EQ(ours.product, kReleaseProduct);
  EXPECT_EQ(ours.release, 12u);
  EXPECT_EQ(ours.expires, 1767225600);
  // Typed by hand for `minisign -S -t`: spaces, fields in any order.
  const ReleaseTerms typed = ParseReleaseTerms("release:3 product:tarvo");
  EXPECT_EQ(typed.release, 3u);
  EXPECT_EQ(typed.product, "tarvo");
  // A field that does not parse whole stays at its zero value: release 3x gives 0, a negative
  // expiry gives 0, and product with no colon stays empty.
  const ReleaseTerms bad = ParseReleaseTerms("release:3x expires:-1 product");
  EXPECT_EQ(bad.release, 0u);
  EXPECT_EQ(bad.expires, 0);
  EXPECT_EQ(bad.product, "");
}

TEST(ReleaseTrust, InstalledReleaseIsKeptAndNeverLowered) {
  testing_support::TempDir dir;
  // A folder with no record reads as release 0. Recording 3 after 5 still succeeds but keeps 5,
  // and 6 replaces it.
  EXPECT_EQ(ReadInstalledRelease(dir.path()), 0u);
  EXPECT_TRUE(RecordInstalledRelease(dir.path(), 5));
  EXPECT_EQ(ReadInstalledRelease(dir.path()), 5u);
  EXPECT_TRUE(RecordInstalledRelease(dir.path(), 3));
  EXPECT_EQ(ReadInstalledRelease(dir.path()), 5u);
  EXPECT_TRUE(RecordInstalledRelease(dir.path(), 6));
  EXPECT_EQ(ReadInstalledRelease(dir.path()), 6u);
}

}  // namespace
}  // namespace VodoZorezire
