// Signed releases end to end: tarvo-publish signs, tarvo-get checks, as
// processes against a release served on 127.0.0.1. Every attack on the
// release is refused with its own message and installs nothing; the
// standard minisign tool signs and checks the same files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>

#include "run/body_digest.h"
#include "release/minisign_format.h"
#include "release/release_trust.h"
#include "platform/directory_list.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "program_runner.h"
#include "release_fixture.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/test_release.h"

namespace testing_support {
namespace {

// The files a release holds: the seed read first, the compressed list, and the list's detached
// signature. kSignatureElement is what a signed seed carries to name that signature.
constexpr const char kSeed[] = "qzrt_release_downloader.data";
constexpr const char kList[] = "allfilelist.data";
constexpr const char kSignature[] = "allfilelist.data.minisig";
constexpr const char kSignatureElement[] = "<Signature name=\"allfilelist.data.minisig\"/>";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Text after the first marker up to the line end (CR or LF), or empty when the marker is absent.
// For example, "log: /t/x.log\r\n" with marker "log: " gives "/t/x.log".
std::string LineAfter(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return std::string();
  const size_t start = at + marker.size();
  const size_t end = text.find_first_of("\r\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The search restarts one past each match's start, so overlapping matches count: "aa" in "aaa"
// counts 2.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Reads the whole gzip file into text until gzread returns 0 or an error. A path that can't be
// opened gives empty text.
std::string Inflated(const std::string& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  std::string text;
  char buffer[65536];
  for (int got; in && (got = gzread(in, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  if (in) gzclose(in);
  return text;
}

// Hex SHA-256 of the bytes, in the same text the list's sha256 attributes hold, as the first test
// checks.
std::string Sha256Of(const std::string& bytes) {
  platform::Sha256 sha256;
  sha256.Update(bytes.data(), bytes.size());
  return VodoZorezire::Sha256Hex(sha256.Final());
}

// Only the first occurrence is replaced. A missing text fails the test, so an attack can't
// silently change nothing; the fatal assertion returns from this helper only.
void Replace(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The folders: source takes one numbered subfolder per publish, release is served over HTTP, other
// holds a second release or server root, target holds the game folder, scratch takes the capture
// files and keys holds the key pairs.
class SignedRelease : public ::testing::Test {
 protected:
  // The server must have started, since every test fetches from it. The maker key is made here so
  // that every test can publish signed.
  void SetUp() override {
    ASSERT_TRUE(server.started());
    makerKey = MakeKey("maker");
  }

  // A key pair made by tarvo-publish --keygen: the secret key's path.
  std::string MakeKey(const std::string& name) {
    // The tests read the public key at this same path with .pub appended, as Get does.
    const std::string path = keys / (name + ".key");
    const ProgramResult run = RunProgram(TARVO_PUBLISH_PATH, {"--keygen", path}, scratch.path());
    // This helper returns a value, so it can only use a non-fatal check.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return path;
  }

  // Publishes files into dir (the served release by default), signed with
  // key as release number when a key is given. The attacks and the rollback
  // publish whatever number they need, as an attacker's folder would hold.
  void Publish(const std::vector<TreeFile>& files, uint64_t number, const std::string& key,
               const std::string& dir = std::string()) {
    // A new numbered source folder for each publish keeps files from an earlier publish out of
    // this one.
    const std::string src = source / std::to_string(++publishes);
    WriteTree(src, files);
    std::vector<std::string> args = {src, dir.empty() ? release.path() : dir, "--base", server.Url(""), "--quiet"};
    // --allow-downgrade lets a test write any number, even one not above the last. The per-case
    // republish of release 2 and the rollback test rely on this.
    if (!key.empty())
      args.insert(args.end(), {"--sign", key, "--release", std::to_string(number), "--allow-downgrade"});
    const ProgramResult run = RunProgram(TARVO_PUBLISH_PATH, args, scratch.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // Runs tarvo-get against the test server with --skip-space-check and --no-install, trusting the
  // maker's public key unless trustMaker is false. The game folder comes last, after any extra
  // options.
  ProgramResult Get(std::vector<std::string> args, bool trustMaker = true) {
    std::vector<std::string> all = {"--server", server.Url(""), "--skip-space-check", "--no-install"};
    if (trustMaker) all.insert(all.end(), {"--trust-key", makerKey + ".pub"});
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(game);
    return RunProgram(TARVO_GET_PATH, all, scratch.path());
  }

  // What is in the game folder besides the work folder.
  std::vector<std::string> Installed() const {
    // DL is left out: it is the work folder inside the game folder, where the installed release
    // number is read from.
    std::vector<std::string> names;
    platform::ListDirectory(game, &names);
    std::vector<std::string> files;
    for (const std::string& name : names)
      if (name != "DL") files.push_back(name);
    return files;
  }

  void ExpectTree(const std::vector<TreeFile>& files) {
    for (const TreeFile& f : files) EXPECT_EQ(ReadFile(game + "/" + f.name), f.bytes) << f.name;
  }

  // The list's bytes as the attacker leaves them, with a seed that vouches
  // for them (and still names the signature).
  void ServeList(const std::string& xml) {
    // WriteListAndSeed writes the list and a seed that matches its bytes. That seed has no
    // signature element, so one is put back before </Root> and the download still checks the
    // signature.
    WriteListAndSeed(release.path(), server.Url(""), xml);
    std::string seed = ReadFile(release / kSeed);
    Replace(seed, "</Root>", std::string(kSignatureElement) + "</Root>");
    WriteFile(release / kSeed, seed);
  }

  // The served list signed again by the maker's key with other terms.
  void Resign(const VodoZorezire::ReleaseTerms& terms) {
    // The maker's secret key parses without a password. The served list is signed again with the
    // given terms; the expired-list case passes an expiry of 1000 this way and expects "expired at
    // 1000" in the log.
    VodoZorezire::MinisignSecretKey secret;
    ASSERT_TRUE(VodoZorezire::ParseSecretKey(ReadFile(makerKey), secret, nullptr));
    WriteFile(release / kSignature, VodoZorezire::SignData(secret, ReadFile(release / kList),
                                                           VodoZorezire::FormatReleaseTerms(terms, 1, kList)));
  }

  TempDir source, release, other, target, scratch, keys;
  // server is declared after release, so the folder it serves already exists when it is
  // constructed.
  TestHttpServer server{release.path()};
  std::string game = target / "game";
  std::string makerKey;
  int publishes = 0;
};

// One small text file and one 5000-byte random file. The attacks tamper only with bad.bin, so
// good.txt is the one file that may arrive before a download stops.
const std::vector<TreeFile> kFiles = {{"good.txt", "fine"}, {"bad.bin", RandomBytes(5000, 9)}};

// Release 3, signed: the seed names the signature and the list carries bad.bin's SHA-256. After
// the get, DL records 3, and the log whose path is printed on standard output holds the
// verification line.
TEST_F(SignedRelease, SignedReleaseInstallsAndRecordsItsNumber) {
  Publish(kFiles, 3, makerKey);
  EXPECT_TRUE(Contains(ReadFile(release / kSeed), kSignatureElement));
  EXPECT_TRUE(Contains(Inflated(release / kList), "sha256=\"" + Sha256Of(kFiles[1].bytes) + "\""));
  const ProgramResult run = Get({});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ExpectTree(kFiles);
  EXPECT_EQ(VodoZorezire::ReadInstalledRelease(game + "/DL"), 3u);
  const std::string log = ReadFile(LineAfter(run.out, "log: "));
  EXPECT_TRUE(Contains(log, "release 3 verified")) << log;
}

// Each case republishes a clean signed release 2, applies one tampering and runs a get.
TEST_F(SignedRelease, EveryAttackIsRefusedWithItsOwnMessageAndNothingInstalled) {
  const std::string strangerKey = MakeKey("stranger");
  const struct {
    const char* name;
    std::function<void()> attack;
    const char* says;
    const char* logs;
  } cases[] = {
      {"a file changed on the server", [&] { WriteFile(release / "files/bad.bin", RandomBytes(5000, 10)); },
       "a file's content does not match the signed release list; the download was stopped.",
       "does not match the signed list"},
      {"the list changed (its seed made to match)",
       [&] {
         // A forged bad.bin has both its digests swapped into the list, and the seed is made to
         // vouch for the new list bytes, so only the signature can catch it.
         const std::string forged = RandomBytes(5000, 10);
         std::string xml = Inflated(release / kList);
         Replace(xml, Sha256Of(kFiles[1].bytes), Sha256Of(forged));
         Replace(xml, Md5Hex(kFiles[1].bytes), Md5Hex(forged));
         WriteFile(release / "files/bad.bin", forged);
         ServeList(xml);
       },
       "the release's signature is not valid; the download was stopped.", "does not match the list"},
      {"the signature removed",
       [&] {
         // With the element gone from the seed and the file gone from the server, nothing points
         // to a signature.
         std::string seed = ReadFile(release / kSeed);
         Replace(seed, kSignatureElement, "");
         WriteFile(release / kSeed, seed);
         platform::DeleteFileAt(release / kSignature);
       },
       "the release's list carries no signature; the download was stopped.", "names no signature"},
      {"the signature file missing on the server", [&] { platform::DeleteFileAt(release / kSignature); },
       "the release's list carries no signature; the download was stopped.", "could not be fetched"},
      {"the signature file of another release",
       [&] {
         // A genuine maker signature, but over a different list that was published into other.
         Publish({{"good.txt", "older"}}, 1, makerKey, other.path());
         WriteFile(release / kSignature, ReadFile(other / kSignature));
       },
       "the release's signature is not valid; the download was stopped.", "does not match the list"},
      {"a list signed by an unknown key", [&] { Publish(kFiles, 2, strangerKey); },
       "the release is signed by an unknown key; the download was stopped.", "signed by unknown key"},
      {"an expired list",
       [&] {
         Resign({VodoZorezire::kReleaseProduct, 2, 1000});
       },
       "the release has expired; the download was stopped.", "expired at 1000"},
      {"a list longer than the seed says",
       [&] { WriteFile(release / kList, ReadFile(release / kList) + RandomBytes(100000, 11)); },
       "the all-file list is longer than the seed file says; the download was stopped.",
       "longer than the seed file says"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Republishing first undoes the previous case's tampering. Release 2 can be written again only
    // because Publish passes --allow-downgrade.
    Publish(kFiles, 2, makerKey);
    c.attack();
    const ProgramResult run = Get({});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    // A refused list brings no file at all; with a verified list, a file it
    // vouches for may arrive, nothing else.
    const bool listVerified = std::string(c.logs) == "does not match the signed list";
    for (const std::string& name : Installed()) {
      EXPECT_TRUE(listVerified) << name;
      EXPECT_EQ(name, "good.txt");
    }
    EXPECT_FALSE(platform::PathExists(game + "/bad.bin"));
    // No number is recorded for a refused release, so the record reads 0.
    EXPECT_EQ(VodoZorezire::ReadInstalledRelease(game + "/DL"), 0u);
    // A failing run prints its log path on standard error; a successful one prints it on standard
    // output, as the first test reads it.
    const std::string log = ReadFile(LineAfter(run.err, "log: "));
    EXPECT_TRUE(Contains(log, c.logs)) << log;
    // The file that may have arrived is removed so the next case's Installed check starts empty.
    platform::DeleteFileAt(game + "/good.txt");
  }
}

TEST_F(SignedRelease, OlderReleaseIsRefusedOverANewerInstallUnlessAllowed) {
  const std::vector<TreeFile> newer = {{"five.txt", "release five"}};
  const std::vector<TreeFile> older = {{"four.txt", "release four"}};
  Publish(newer, 5, makerKey);
  ASSERT_EQ(Get({}).exitCode, 0);
  // Publish forces number 4 past 5 on the server side, so only tarvo-get's own check stands
  // between release 4 and the installed 5.
  Publish(older, 4, makerKey);
  const ProgramResult refused = Get({});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(Contains(refused.err, "the release is older than the one installed; the download was stopped."))
      << refused.err;
  EXPECT_FALSE(platform::PathExists(game + "/four.txt"));

  const ProgramResult allowed = Get({"--allow-downgrade"});
  ASSERT_EQ(allowed.exitCode, 0) << allowed.out << allowed.err;
  ExpectTree(older);
  // The record keeps the highest release installed.
  EXPECT_EQ(VodoZorezire::ReadInstalledRelease(game + "/DL"), 5u);
}

// The seed is not signed: it may send the files' requests anywhere, yet
// only the bytes the signed list names are taken.
TEST_F(SignedRelease, SeedPointingAtAnotherServerStillGetsOnlyTheListedBytes) {
  Publish(kFiles, 2, makerKey);
  TestHttpServer elsewhere{other.path()};
  ASSERT_TRUE(elsewhere.started());
  // The files' URLs in the unsigned seed are pointed at a second server, and the signed list still
  // verifies.
  std::string seed = ReadFile(release / kSeed);
  Replace(seed, server.Url("/files"), elsewhere.Url("/files"));
  WriteFile(release / kSeed, seed);

  // First the second server offers a forged bad.bin, which must be refused by its digest.
  WriteTree(other / "files", {kFiles[0], {"bad.bin", RandomBytes(5000, 12)}});
  const ProgramResult forged = Get({});
  EXPECT_EQ(forged.exitCode, 1);
  EXPECT_TRUE(
      Contains(forged.err, "a file's content does not match the signed release list; the download was stopped."))
      << forged.err;
  EXPECT_FALSE(platform::PathExists(game + "/bad.bin"));

  WriteTree(other / "files", kFiles);
  const ProgramResult right = Get({});
  ASSERT_EQ(right.exitCode, 0) << right.out << right.err;
  ExpectTree(kFiles);
  // The second server's request log shows the accepted bytes really came from there.
  EXPECT_FALSE(elsewhere.RequestsFor("/files/bad.bin").empty());
}

// Number 0 and an empty key publish unsigned: no signature element, no signature file. The get
// trusts no key, and its log mentions the missing built-in key exactly once.
TEST_F(SignedRelease, WithoutAKeyAnUnsignedReleaseInstallsAndTheLogSaysSoOnce) {
  Publish(kFiles, 0, "");
  EXPECT_FALSE(Contains(ReadFile(release / kSeed), "Signature"));
  EXPECT_FALSE(platform::PathExists(release / kSignature));
  const ProgramResult run = Get({}, false);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ExpectTree(kFiles);
  const std::string log = ReadFile(LineAfter(run.out, "log: "));
  EXPECT_EQ(Count(log, "No release key is built in"), 1u) << log;
}

TEST_F(SignedRelease, OptionsAreCheckedBeforeAnyWork) {
  // A file that exists but is not a key, so that a parse failure is told apart from a missing
  // file.
  WriteFile(keys / "not-a-key", "hello");
  const struct {
    const char* program;
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {TARVO_GET_PATH, {"--trust-key", keys / "not-a-key", game}, 2, "not a minisign public key"},
      {TARVO_GET_PATH, {"--trust-key", keys / "missing.pub", game}, 2, "cannot read"},
      {TARVO_PUBLISH_PATH, {source.path(), release.path(), "--base", "http://x", "--sign", makerKey}, 2, "--release"},
      {TARVO_PUBLISH_PATH, {source.path(), release.path(), "--base", "http://x", "--release", "3"}, 2, "with --sign"},
      {TARVO_PUBLISH_PATH,
       {source.path(), release.path(), "--base", "http://x", "--sign", makerKey, "--release", "3", "--expires", "0"},
       2,
       "--expires"},
      {TARVO_PUBLISH_PATH,
       {source.path(), release.path(), "--base", "http://x", "--sign", makerKey + ".pub", "--release", "3"},
       1,
       "not a minisign secret key"},
      {TARVO_PUBLISH_PATH, {"--keygen", makerKey}, 1, "not overwriting"},
  };
  for (const auto& c : cases) {
    // The last argument names each case in failures.
    SCOPED_TRACE(c.args.back());
    const ProgramResult run = RunProgram(c.program, c.args, scratch.path());
    EXPECT_EQ(run.exitCode, c.code) << run.err;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
  }
  // No case got as far as writing a seed into release.
  EXPECT_FALSE(platform::PathExists(release / kSeed));
}

#ifndef _WIN32
// The standard tool, where the machine has it (Debian's minisign package).
class StandardTool : public SignedRelease {
 protected:
  // Machines without the tool at that path skip the test instead of failing it. The base SetUp
  // runs first, so the server and maker key exist either way.
  void SetUp() override {
    SignedRelease::SetUp();
    if (!platform::PathExists(kMinisign)) GTEST_SKIP() << "minisign is not installed";
  }
  ProgramResult Minisign(const std::vector<std::string>& args) { return RunProgram(kMinisign, args, scratch.path()); }
  static constexpr const char* kMinisign = "/usr/bin/minisign";
};

TEST_F(StandardTool, ReleaseSignedByTheToolIsAccepted) {
  const std::string key = keys / "tool.key";
  // -G writes the public key at key plus .pub, the path Get trusts once makerKey is switched
  // below.
  ASSERT_EQ(Minisign({"-G", "-W", "-p", key + ".pub", "-s", key}).exitCode, 0);
  // The tool's own unencrypted key signs through tarvo-publish too.
  Publish(kFiles, 6, key);
  // The tool re-signs the list with space-separated terms and release 7, replacing the signature
  // from release 6. The get records 7, so tarvo-get reads the number from the tool's terms.
  ASSERT_EQ(
      Minisign({"-S", "-s", key, "-m", release / kList, "-x", release / kSignature, "-t", "product:tarvo release:7"})
          .exitCode,
      0);
  makerKey = key;
  const ProgramResult run = Get({});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ExpectTree(kFiles);
  EXPECT_EQ(VodoZorezire::ReadInstalledRelease(game + "/DL"), 7u);
}

TEST_F(StandardTool, ToolVerifiesWhatTarvoPublishSigned) {
  Publish(kFiles, 8, makerKey);
  const ProgramResult verified =
      Minisign({"-V", "-p", makerKey + ".pub", "-m", release / kList, "-x", release / kSignature});
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  // The terms tarvo-publish signed come back separated by a tab, while the tool's own -t above
  // used a space; tarvo-get accepts both.
  EXPECT_TRUE(Contains(verified.out, "product:tarvo\trelease:8")) << verified.out;
  // And signs with a key tarvo-publish made.
  WriteFile(scratch / "data", "data");
  EXPECT_EQ(Minisign({"-S", "-s", makerKey, "-m", scratch / "data"}).exitCode, 0);
  EXPECT_EQ(Minisign({"-V", "-p", makerKey + ".pub", "-m", scratch / "data"}).exitCode, 0);
  // One byte appended to the list must make the tool reject the old signature.
  WriteFile(release / kList, ReadFile(release / kList) + "x");
  EXPECT_NE(Minisign({"-V", "-p", makerKey + ".pub", "-m", release / kList, "-x", release / kSignature}).exitCode, 0);
}
#endif

}  // namespace
}  // namespace testing_support
