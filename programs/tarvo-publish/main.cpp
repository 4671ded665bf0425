// tarvo-publish SRC OUT --base URL [--mirror URL]... [--link] [--verbose | --quiet]
//               [--sign KEYFILE --release N [--expires DAYS] [--allow-downgrade]] [--check]
//             | --keygen KEYFILE | --version
//
// Exit codes: 0 published, 1 failed, 2 usage, 3 published but a server
// checked with --check does not serve it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "release/minisign_format.h"
#include "platform/files.h"
#include "platform/private_file.h"

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "publish/release_check.h"
#include "publish/release_publisher.h"
#include "support/messages.h"

namespace {

using VodoZorezire::Format;
using VodoZorezire::Tr;
using VodoZorezire::TrN;

// The whole help text goes through Tr before it is printed for --help or -h; Usage below only
// points to it.
const char kUsage[] =
    "usage: tarvo-publish SRC OUT --base URL [--mirror URL]... [--link] [--verbose | --quiet]\n"
    "                     [--sign KEYFILE --release N [--expires DAYS] [--allow-downgrade]]\n"
    "                     [--check]\n"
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
    "  -v, --verbose     also name every file added, changed, removed or read\n"
    "  -q, --quiet       print nothing on success\n"
    "  --sign KEYFILE    sign the list with the minisign secret key in KEYFILE\n"
    "                    (unencrypted, as minisign -G -W or --keygen writes it)\n"
    "                    into OUT/allfilelist.data.minisig, which the seed names\n"
    "  --release N       the release's number (1 and up), signed with the list;\n"
    "                    downloaders refuse a release older than the one installed,\n"
    "                    so a number not above the one OUT last published is refused\n"
    "  --allow-downgrade publish --release N all the same (players who have a\n"
    "                    newer release keep it and refuse this one)\n"
    "  --expires DAYS    the signed list expires DAYS days from now\n"
    "  --check           after publishing, fetch the seed, the list and its\n"
    "                    signature back from URL and each mirror and say whether\n"
    "                    they serve this release (exit 3 when one does not)\n"
    "  --keygen KEYFILE  make a key pair: KEYFILE (secret, unencrypted) and\n"
    "                    KEYFILE.pub (the public key for downloaders)\n"
    "  --version         print the version and the code page of file names\n"
    "\n"
    "Exit codes: 0 published, 1 failed, 2 usage, 3 published, but a server\n"
    "checked with --check does not serve it.\n";

// What was wrong and where the whole usage is: a slip of the keyboard does
// not bury its one line under the full text.
int Usage(const std::string& problem) {
  // Only the one problem and a pointer to --help go to stderr. The 2 returned is the usage exit
  // code, so callers write return Usage(...).
  std::fprintf(stderr, "tarvo-publish: %s\n%s\n", problem.c_str(),
               Tr("Try 'tarvo-publish --help' for more information."));
  return 2;
}

void PrintNames(const char* what, const std::vector<std::string>& names) {
  // Each name gets a line of its own after the label. The labels passed in are padded to one
  // width, so the names line up.
  for (const std::string& name : names) std::printf("%s %s\n", what, name.c_str());
}

// What this publish did to the release before it: counts, and with
// verbose every name.
void PrintChanges(const tarvo_publish::ReleaseChanges& changes, uint64_t fileCount, bool verbose) {
  // With verbose, the names come first; the counts below are printed either way.
  if (verbose) {
    PrintNames(Tr("read    "), changes.hashed);
    PrintNames(Tr("added   "), changes.added);
    PrintNames(Tr("changed "), changes.changed);
    PrintNames(Tr("removed "), changes.removed);
    PrintNames(Tr("deleted "), changes.deleted);
  }
  // Without an earlier release in OUT, only the added count means anything, so the other counts
  // are left out.
  if (changes.hadEarlierRelease) {
    std::printf(Tr("since the release before: %zu added, %zu changed, %zu removed (kept until the next publish)\n"),
                changes.added.size(), changes.changed.size(), changes.removed.size());
  } else {
    std::printf(TrN("first release in this folder: %zu file added\n", "first release in this folder: %zu files added\n",
                    changes.added.size()),
                changes.added.size());
  }
  // Files not read this time are the listed total minus those hashed, so 120 files with 5 read
  // gives 115 unchanged.
  const unsigned long long unchanged = fileCount - changes.hashed.size();
  std::printf(TrN("%zu file read, %llu unchanged in size and time not read again\n",
                  "%zu files read, %llu unchanged in size and time not read again\n", changes.hashed.size()),
              changes.hashed.size(), unchanged);
  // These are files deleted that neither release names, unlike removed ones, which the line above
  // says are kept until the next publish.
  if (!changes.deleted.empty())
    std::printf(TrN("%zu file deleted that neither this release nor the one before names\n",
                    "%zu files deleted that neither this release nor the one before names\n", changes.deleted.size()),
                changes.deleted.size());
}

// The whole file is read in binary. ok is taken from whether the stream opened, so a file that
// cannot be opened gives empty text and ok false.
std::string ReadText(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  ok = in.is_open();
  return text.str();
}

bool RefuseExisting(const std::string& path) {
  // Anything at the path, file or folder, counts as present. A result of true means refused, with
  // the reason already on stderr.
  if (platform::LookAt(path).kind == platform::PathKind::Missing) return false;
  std::fprintf(stderr, "tarvo-publish: %s\n", Format(Tr("%s exists; not overwriting a key"), path.c_str()).c_str());
  return true;
}

bool WriteNew(const std::string& path, const std::string& text) {
  // Opening this way truncates any file already there, which is why MakeKeyPair checks first.
  // Success is judged by the flush.
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (out.flush()) return true;
  std::fprintf(stderr, "tarvo-publish: %s\n", Format(Tr("cannot write %s"), path.c_str()).c_str());
  return false;
}

// The secret key is made exclusively, through no link at its name, and is
// its owner's alone from the moment it exists.
bool WriteSecret(const std::string& path, const std::string& text) {
  // WritePrivateFile creates the file itself. Exists is reported with the same message as
  // RefuseExisting, and Failed falls through to the system's text for the last error code.
  switch (platform::WritePrivateFile(path, text)) {
    case platform::NewFileResult::Written:
      return true;
    case platform::NewFileResult::Exists:
      return !RefuseExisting(path);
    case platform::NewFileResult::Failed:
      break;
  }
  const std::string why = platform::SystemErrorMessage(platform::LastErrorCode());
  std::fprintf(stderr, "tarvo-publish: %s: %s\n", Format(Tr("cannot write %s"), path.c_str()).c_str(), why.c_str());
  return false;
}

// --keygen: a new pair, the secret key unencrypted.
int MakeKeyPair(const std::string& secretPath) {
  VodoZorezire::MinisignPublicKey publicKey;
  // The pair is made before either path is looked at. Both paths are checked before anything is
  // written, so an existing KEYFILE.pub stops the run with no secret key written.
  const VodoZorezire::MinisignSecretKey secret = VodoZorezire::GenerateKeyPair(publicKey);
  const std::string publicPath = secretPath + ".pub";
  if (RefuseExisting(secretPath) || RefuseExisting(publicPath)) return 1;
  // The secret key is written first, through the private writer; the public key is written plainly
  // after it.
  if (!WriteSecret(secretPath, VodoZorezire::FormatSecretKey(secret))) return 1;
  if (!WriteNew(publicPath, VodoZorezire::FormatPublicKey(publicKey))) return 1;
  // The pair is named by the public key's id, through the same KeyIdText used in the publish
  // summary.
  std::printf(Tr("key %s: secret key %s, public key %s\n"), VodoZorezire::KeyIdText(publicKey.keyId).c_str(),
              secretPath.c_str(), publicPath.c_str());
  return 0;
}

bool ParseCount(const std::string& text, unsigned long long& value) {
  // Only digits are accepted, 1 to 18 of them, so strtoull cannot overflow. Signs, spaces and "0x"
  // forms are refused, while "007" reads as 7.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

// 36500 days caps --expires at about a century; times 86400 that is 3153600000 seconds, well
// inside int64_t.
constexpr int64_t kSecondsPerDay = 86400;
constexpr unsigned long long kMaxExpiryDays = 36500;

// The signing options, once all are read: 0, or the exit code.
int ResolveSigning(const std::string& keyFile, const std::string& release, const std::string& expires,
                   tarvo_publish::PublishOptions& options) {
  // Without --sign, a --release or --expires is a usage error. With none of them, signing stays
  // off and 0 comes back.
  if (keyFile.empty()) {
    if (!release.empty() || !expires.empty())
      return Usage(Tr("--release, --expires and --allow-downgrade go with --sign"));
    return 0;
  }
  unsigned long long number = 0;
  // --release is required once --sign is given, and a release of 0 is refused.
  if (!ParseCount(release, number) || number == 0) return Usage(Tr("--sign needs --release N, a number from 1"));
  options.release = number;
  if (!expires.empty()) {
    unsigned long long days = 0;
    if (!ParseCount(expires, days) || days == 0 || days > kMaxExpiryDays)
      return Usage(Tr("--expires takes a number of days from 1 to 36500"));
    // The expiry is an absolute time: now plus the days in seconds, so --expires 30 adds 2592000.
    options.expires = static_cast<int64_t>(std::time(nullptr)) + static_cast<int64_t>(days) * kSecondsPerDay;
  }
  bool read = false;
  const std::string text = ReadText(keyFile, read);
  std::string problem;
  // A file that cannot be read and a key that does not parse end the same way; for the second, the
  // parser's own problem text is shown. This exits 1, not 2, because the arguments themselves were
  // sound.
  if (!read) problem = Tr("cannot read");
  if (read && !VodoZorezire::ParseSecretKey(text, options.key, &problem)) read = false;
  if (!read) {
    std::fprintf(stderr, "tarvo-publish: %s: %s\n", keyFile.c_str(), problem.c_str());
    return 1;
  }
  // sign is set only once the key has parsed, so RefuseDowngrade and PrintPublished treat the run
  // as signed only with a usable key.
  options.sign = true;
  return 0;
}

// A signed release no higher than the one OUT last published would be
// refused by every player who has that one: said before anything is written.
int RefuseDowngrade(const tarvo_publish::PublishOptions& options, bool allowDowngrade) {
  // Only a signed publish is checked, and --allow-downgrade skips the check.
  if (!options.sign || allowDowngrade) return 0;
  const uint64_t last = tarvo_publish::LastPublishedRelease(options.outputDir);
  // A last of 0 is taken as no earlier release. Otherwise the new number must be strictly greater:
  // after release 5, --release 5 is refused and 6 goes through.
  if (last == 0 || options.release > last) return 0;
  std::fprintf(stderr, "tarvo-publish: %s\n",
               Format(Tr("%s last published release %llu: --release %llu is not newer, and players who have release "
                         "%llu would refuse it (--allow-downgrade publishes it all the same)"),
                      options.outputDir.c_str(), static_cast<unsigned long long>(last),
                      static_cast<unsigned long long>(options.release), static_cast<unsigned long long>(last))
                   .c_str());
  return 1;
}

// The summary of a publish that went through.
void PrintPublished(const tarvo_publish::PublishOptions& options, const tarvo_publish::PublishResult& result,
                    double seconds, bool verbose) {
  const double megabytes = static_cast<double>(result.totalBytes) / 1048576;
  std::string line = Format(TrN("published %llu file, %.1f MB", "published %llu files, %.1f MB", result.fileCount),
                            static_cast<unsigned long long>(result.fileCount), megabytes);
  // The hard-link count is added only under --link, and the elapsed time follows on the same line.
  if (options.linkFiles) line += Format(Tr(" (%llu hard-linked)"), static_cast<unsigned long long>(result.linkedCount));
  std::printf("%s%s\n", line.c_str(), Format(Tr(" in %.1f s"), seconds).c_str());
  PrintChanges(result.changes, result.fileCount, verbose);
  std::string base = options.baseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::printf(Tr("seed: %s/%s\n"), base.c_str(), tarvo_publish::kSeedFileName);
  if (options.sign)
    std::printf(Tr("signed release %llu with key %s\n"), static_cast<unsigned long long>(options.release),
                VodoZorezire::KeyIdText(options.key.keyId).c_str());
}

// --check: each server, and whether it serves what was just published.
int CheckServing(const tarvo_publish::PublishOptions& options, bool quiet) {
  // The base URL is checked first, then each mirror in the order given.
  std::vector<std::string> bases = {options.baseUrl};
  bases.insert(bases.end(), options.mirrorUrls.begin(), options.mirrorUrls.end());
  // What the servers send back goes beside the release, never into it.
  const std::string scratch = options.outputDir + "/publish-check";
  // The fetched copies land in OUT/publish-check, and the folder is removed afterwards with its
  // removal errors ignored, so a failed cleanup does not change the exit code.
  platform::CreateDirectoryOne(scratch);
  const std::vector<tarvo_publish::ServerCheck> checks = tarvo_publish::CheckServers(options.outputDir, bases, scratch);
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(scratch), ignored);
  int failed = 0;
  // Every server is checked and reported. Under quiet only the successes are silent; failures
  // still go to stderr.
  for (const tarvo_publish::ServerCheck& check : checks) {
    if (check.serves) {
      if (!quiet) std::printf(Tr("check: %s serves this release\n"), check.base.c_str());
      continue;
    }
    ++failed;
    std::fprintf(
        stderr, "tarvo-publish: %s\n",
        Format(Tr("check: %s does not serve this release: %s"), check.base.c_str(), check.problem.c_str()).c_str());
  }
  // One server that does not serve the release is enough for exit code 3, even though the publish
  // itself stood.
  return failed == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  // The console is switched to UTF-8 before anything is printed.
  platform::UseUtf8Console();
  tarvo_publish::PublishOptions options;
  bool quiet = false;
  bool verbose = false;
  bool haveBase = false;
  bool allowDowngrade = false;
  bool check = false;
  int positional = 0;
  std::string keyFile, release, expires;
  // Arguments are read in order. --help, --version and --keygen end the program at once, so
  // anything after them is never checked.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(Tr(kUsage), stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf(Tr("tarvo-publish %s, code page %u\n"), TARVO_VERSION, platform::ActiveCodePage());
      return 0;
    } else if (arg == "--base") {
      // A missing value is a usage error. The URL is vetted by BaseUrlProblem, and a repeated
      // --base replaces the earlier one.
      if (i + 1 >= argc) return Usage(Format(Tr("%s needs a value"), arg.c_str()));
      const std::string value = argv[++i];
      const std::string problem = tarvo_publish::BaseUrlProblem(value);
      if (!problem.empty()) return Usage(problem);
      options.baseUrl = value;
      haveBase = true;
    } else if (arg == "--link" || arg == "--copy") {
      // Whichever of --link and --copy comes last wins.
      options.linkFiles = arg == "--link";
    } else if (arg == "--verbose" || arg == "-v") {
      verbose = true;
    } else if (arg == "--quiet" || arg == "-q") {
      quiet = true;
    } else if (arg == "--allow-downgrade") {
      allowDowngrade = true;
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--sign" || arg == "--release" || arg == "--expires" || arg == "--keygen") {
      // These four also refuse an empty value; --base and --mirror leave that to BaseUrlProblem.
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return Usage(Format(Tr("%s needs a value"), arg.c_str()));
      const std::string value = argv[++i];
      // --keygen ignores the rest of the command line. For the other three options, the
      // conditional picks which string receives the value, and a repeat overwrites it.
      if (arg == "--keygen") return MakeKeyPair(value);
      (arg == "--sign" ? keyFile : arg == "--release" ? release : expires) = value;
    } else if (arg == "--mirror") {
      if (i + 1 >= argc) return Usage(Format(Tr("%s needs a value"), arg.c_str()));
      const std::string value = argv[++i];
      const std::string problem = tarvo_publish::BaseUrlProblem(value, "--mirror");
      if (!problem.empty()) return Usage(problem);
      options.mirrorUrls.push_back(value);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(Format(Tr("unknown option %s"), arg.c_str()));
    } else if (positional == 0) {
      options.sourceDir = arg;
      ++positional;
    } else if (positional == 1) {
      options.outputDir = arg;
      ++positional;
    } else {
      return Usage(Tr("too many arguments"));
    }
  }
  // These checks run after the whole command line is read, so the problem reported does not depend
  // on where an option sat.
  if (positional != 2) return Usage(Tr("SRC and OUT are required"));
  if (!haveBase) return Usage(Tr("--base URL is required"));
  if (verbose && quiet) return Usage(Tr("--verbose and --quiet: one of them"));
  // --allow-downgrade on its own has no release to compare, so it gets the same message as
  // --release without --sign.
  if (allowDowngrade && keyFile.empty()) return Usage(Tr("--release, --expires and --allow-downgrade go with --sign"));
  // A nonzero code from either step becomes the exit code. The downgrade check reads OUT before
  // PublishRelease writes anything.
  if (const int code = ResolveSigning(keyFile, release, expires, options)) return code;
  if (const int code = RefuseDowngrade(options, allowDowngrade)) return code;

  // Only PublishRelease is timed, in milliseconds from the tick counter, which are turned into
  // seconds for the summary.
  const uint64_t start = platform::TickCount64();
  const tarvo_publish::PublishResult result = tarvo_publish::PublishRelease(options);
  if (!result.error.empty()) {
    std::fprintf(stderr, "tarvo-publish: %s\n", result.error.c_str());
    return 1;
  }
  // Quiet drops the whole summary, yet the check below still runs and prints its failures.
  if (!quiet) PrintPublished(options, result, static_cast<double>(platform::TickCount64() - start) / 1000, verbose);
  // Without --check, a successful publish exits 0.
  return check ? CheckServing(options, quiet) : 0;
}
