// tarvo-publish SRC OUT --base URL [--mirror URL]... [--link] [--verbose | --quiet]
//               [--sign KEYFILE --release N [--expires DAYS]]
//             | --keygen KEYFILE | --version
//
// Exit codes: 0 published, 1 failed, 2 usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "release/minisign_format.h"
#include "platform/files.h"

#include "platform/clock.h"
#include "platform/codepage.h"
#include "publish/release_publisher.h"

namespace {

const char kUsage[] =
    "usage: tarvo-publish SRC OUT --base URL [--mirror URL]... [--link] [--verbose | --quiet]\n"
    "                     [--sign KEYFILE --release N [--expires DAYS]]\n"
    "       tarvo-publish --keygen KEYFILE\n"
    "\n"
    "Makes a release of the game files in SRC that a plain HTTP server can host\n"
    "from OUT: copies of the files in OUT/files/..., the gzip-compressed all-file\n"
    "list OUT/allfilelist.data and the seed file OUT/qzrt_release_downloader.data.\n"
    "URL (http:// or https://) is where OUT will be served.\n"
    "The list names the files in code page 936 (GBK), as the downloader reads\n"
    "them; a name that code page 936 cannot write is refused.\n"
    "\n"
    "Publishing again into the same OUT reads only the files whose size or\n"
    "modification time changed since the last publish, and says what was added,\n"
    "changed and removed. Files the new release no longer names are kept until\n"
    "the next publish, for players still downloading the release before; a\n"
    "changed file is replaced at its address, and those players fetch it again\n"
    "on their next start.\n"
    "\n"
    "Every file is listed with its size, MD5 and SHA-256.\n"
    "\n"
    "  --mirror URL      another server that will serve a copy of OUT; repeatable.\n"
    "                    Downloaders that know mirrors try them when URL fails\n"
    "  --link            hard-link the files into OUT instead of copying them\n"
    "                    (same volume only). Warning: the release then shares\n"
    "                    its bytes with SRC, so editing a file of SRC in place\n"
    "                    changes the live release under players who are\n"
    "                    downloading it, and their check fails. Replace files\n"
    "                    (write a new file, then rename it) and publish.\n"
    "  --copy            copy the files (the default)\n"
    "  --verbose         also name every file added, changed, removed or read\n"
    "  --quiet           print nothing on success\n"
    "  --sign KEYFILE    sign the list with the minisign secret key in KEYFILE\n"
    "                    (unencrypted, as minisign -G -W or --keygen writes it)\n"
    "                    into OUT/allfilelist.data.minisig, which the seed names\n"
    "  --release N       the release's number (1 and up), signed with the list;\n"
    "                    downloaders refuse a release older than the one installed\n"
    "  --expires DAYS    the signed list expires DAYS days from now\n"
    "  --keygen KEYFILE  make a key pair: KEYFILE (secret, unencrypted) and\n"
    "                    KEYFILE.pub (the public key for downloaders)\n"
    "  --version         print the version and the code page of file names\n";

// What was wrong and where the whole usage is: a slip of the keyboard does
// not bury its one line under the full text.
int Usage(const char* problem) {
  std::fprintf(stderr, "tarvo-publish: %s\nTry 'tarvo-publish --help' for more information.\n", problem);
  return 2;
}

void PrintNames(const char* what, const std::vector<std::string>& names) {
  for (const std::string& name : names) std::printf("%-8s %s\n", what, name.c_str());
}

// What this publish did to the release before it: counts, and with
// verbose every name.
void PrintChanges(const tarvo_publish::ReleaseChanges& changes, uint64_t fileCount, bool verbose) {
  if (verbose) {
    PrintNames("read", changes.hashed);
    PrintNames("added", changes.added);
    PrintNames("changed", changes.changed);
    PrintNames("removed", changes.removed);
    PrintNames("deleted", changes.deleted);
  }
  if (changes.hadEarlierRelease) {
    std::printf("since the release before: %zu added, %zu changed, %zu removed (kept until the next publish)\n",
                changes.added.size(), changes.changed.size(), changes.removed.size());
  } else {
    std::printf("first release in this folder: %zu files added\n", changes.added.size());
  }
  std::printf("%zu files read, %llu unchanged in size and time not read again\n", changes.hashed.size(),
              static_cast<unsigned long long>(fileCount - changes.hashed.size()));
  if (!changes.deleted.empty())
    std::printf("%zu files deleted that neither this release nor the one before names\n", changes.deleted.size());
}

std::string ReadText(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  ok = in.is_open();
  return text.str();
}

bool RefuseExisting(const std::string& path) {
  if (!platform::PathExists(path)) return false;
  std::fprintf(stderr, "tarvo-publish: %s exists; not overwriting a key\n", path.c_str());
  return true;
}

// A secret key is readable by its owner alone: it is created empty and
// closed to others before anything is written into it.
bool WriteNew(const std::string& path, const std::string& text, bool secret = false) {
  std::ofstream out(path, std::ios::binary);
  if (secret && out.is_open()) {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ignored);
  }
  out << text;
  if (out.flush()) return true;
  std::fprintf(stderr, "tarvo-publish: cannot write %s\n", path.c_str());
  return false;
}

// --keygen: a new pair, the secret key unencrypted.
int MakeKeyPair(const std::string& secretPath) {
  VodoZorezire::MinisignPublicKey publicKey;
  const VodoZorezire::MinisignSecretKey secret = VodoZorezire::GenerateKeyPair(publicKey);
  const std::string publicPath = secretPath + ".pub";
  if (RefuseExisting(secretPath) || RefuseExisting(publicPath)) return 1;
  if (!WriteNew(secretPath, VodoZorezire::FormatSecretKey(secret), true)) return 1;
  if (!WriteNew(publicPath, VodoZorezire::FormatPublicKey(publicKey))) return 1;
  std::printf("key %s: secret key %s, public key %s\n", VodoZorezire::KeyIdText(publicKey.keyId).c_str(),
              secretPath.c_str(), publicPath.c_str());
  return 0;
}

bool ParseCount(const std::string& text, unsigned long long& value) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

constexpr int64_t kSecondsPerDay = 86400;
constexpr unsigned long long kMaxExpiryDays = 36500;

// The signing options, once all are read: 0, or the exit code.
int ResolveSigning(const std::string& keyFile, const std::string& release, const std::string& expires,
                   tarvo_publish::PublishOptions& options) {
  if (keyFile.empty()) {
    if (!release.empty() || !expires.empty()) return Usage("--release and --expires go with --sign");
    return 0;
  }
  unsigned long long number = 0;
  if (!ParseCount(release, number) || number == 0) return Usage("--sign needs --release N, a number from 1");
  options.release = number;
  if (!expires.empty()) {
    unsigned long long days = 0;
    if (!ParseCount(expires, days) || days == 0 || days > kMaxExpiryDays)
      return Usage("--expires takes a number of days from 1 to 36500");
    options.expires = static_cast<int64_t>(std::time(nullptr)) + static_cast<int64_t>(days) * kSecondsPerDay;
  }
  bool read = false;
  const std::string text = ReadText(keyFile, read);
  std::string problem;
  if (!read) problem = "cannot read";
  if (read && !VodoZorezire::ParseSecretKey(text, options.key, &problem)) read = false;
  if (!read) {
    std::fprintf(stderr, "tarvo-publish: %s: %s\n", keyFile.c_str(), problem.c_str());
    return 1;
  }
  options.sign = true;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tarvo_publish::PublishOptions options;
  bool quiet = false;
  bool verbose = false;
  bool haveBase = false;
  int positional = 0;
  std::string keyFile, release, expires;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("tarvo-publish %s, code page %u\n", TARVO_VERSION, platform::ActiveCodePage());
      return 0;
    } else if (arg == "--base") {
      if (i + 1 >= argc) return Usage("--base needs a value");
      const std::string value = argv[++i];
      const std::string problem = tarvo_publish::BaseUrlProblem(value);
      if (!problem.empty()) return Usage(problem.c_str());
      options.baseUrl = value;
      haveBase = true;
    } else if (arg == "--link" || arg == "--copy") {
      options.linkFiles = arg == "--link";
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--sign" || arg == "--release" || arg == "--expires" || arg == "--keygen") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return Usage((arg + " needs a value").c_str());
      const std::string value = argv[++i];
      if (arg == "--keygen") return MakeKeyPair(value);
      (arg == "--sign" ? keyFile : arg == "--release" ? release : expires) = value;
    } else if (arg == "--mirror") {
      if (i + 1 >= argc) return Usage("--mirror needs a value");
      const std::string value = argv[++i];
      const std::string problem = tarvo_publish::BaseUrlProblem(value);
      // The base's rules, told as the mirror's.
      if (!problem.empty()) return Usage(("--mirror" + problem.substr(std::strlen("--base"))).c_str());
      options.mirrorUrls.push_back(value);
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else if (positional == 0) {
      options.sourceDir = arg;
      ++positional;
    } else if (positional == 1) {
      options.outputDir = arg;
      ++positional;
    } else {
      return Usage("too many arguments");
    }
  }
  if (positional != 2) return Usage("SRC and OUT are required");
  if (!haveBase) return Usage("--base URL is required");
  if (const int code = ResolveSigning(keyFile, release, expires, options)) return code;

  const uint64_t start = platform::TickCount64();
  const tarvo_publish::PublishResult result = tarvo_publish::PublishRelease(options);
  if (!result.error.empty()) {
    std::fprintf(stderr, "tarvo-publish: %s\n", result.error.c_str());
    return 1;
  }
  if (!quiet) {
    const double seconds = static_cast<double>(platform::TickCount64() - start) / 1000;
    std::printf("published %llu files, %.1f MB (%llu hard-linked) in %.1f s\n",
                static_cast<unsigned long long>(result.fileCount), static_cast<double>(result.totalBytes) / 1048576,
                static_cast<unsigned long long>(result.linkedCount), seconds);
    PrintChanges(result.changes, result.fileCount, verbose);
    std::string base = options.baseUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::printf("seed: %s/%s\n", base.c_str(), tarvo_publish::kSeedFileName);
    if (options.sign)
      std::printf("signed release %llu with key %s\n", static_cast<unsigned long long>(options.release),
                  VodoZorezire::KeyIdText(options.key.keyId).c_str());
  }
  return 0;
}
