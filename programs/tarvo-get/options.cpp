// tarvo-get's command line read into its options.
#include "options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/codepage.h"
#include "platform/web_url.h"
#include "release/minisign_format.h"
#include "run/server_set.h"
#include "support/messages.h"

namespace tarvo_get {

using namespace VodoZorezire;

namespace {

// The servers a value names (separated by spaces), every one http or https:
// nothing else is ever fetched, and a folder taken for a URL fails at once.
bool AllWebUrls(const std::string& value) {
  // SplitUrlList breaks the value at spaces. A value that names no server at all, such as an empty
  // one, yields no URL and is refused. So is a list in which any single entry is not a web URL.
  const std::vector<std::string> urls = SplitUrlList(value);
  return !urls.empty() &&
         std::all_of(urls.begin(), urls.end(), [](const std::string& url) { return platform::IsWebUrl(url); });
}

// --help prints this through Tr, so the run's language applies to the whole text. The exit codes
// listed here match the ExitCode enum in options.h.
const char kUsageText[] =
    "usage: tarvo-get [--server URL] [--limit KBPS] [--no-install] [--register]\n"
    "                 [--launch] [--skip-space-check] [--quiet] [--telemetry]\n"
    "                 [--trust-key FILE] [--allow-downgrade] [--proxy URL|none|system] DIR\n"
    "       tarvo-get --package URL [--limit KBPS] [--skip-space-check] [--quiet]\n"
    "                 [--proxy URL|none|system] DIR\n"
    "       tarvo-get --verify [--server URL] [--skip-space-check] [--quiet] DIR\n"
    "       tarvo-get --repair [--server URL] [--limit KBPS] [--no-install] [--skip-space-check]\n"
    "                 [--quiet] DIR\n"
    "\n"
    "Downloads the game client into DIR (created when missing), verifies every\n"
    "file, resumes what an earlier run left, then unpacks the package archives.\n"
    "\n"
    "  --server URL        download server (else TARVO_SERVER_URL or the default);\n"
    "                      several, separated by spaces, are tried in turn\n"
    "  --package URL       download the one client archive at URL instead, in ranges\n"
    "                      fetched in parallel, into DIR/QZClient.zip; nothing is\n"
    "                      unpacked, and an interrupted run resumes its ranges\n"
    "  --verify            read every installed file against the release and report\n"
    "                      what is intact, damaged, missing, and files the release\n"
    "                      does not name (never deleted); changes nothing\n"
    "  --repair            verify, then fetch only what is damaged or missing (and\n"
    "                      unpack only the packages concerned), and read it back\n"
    "  --limit KBPS        cap the download speed at KBPS kilobytes a second\n"
    "  --proxy P           the proxy of every request: a URL (http://host:port,\n"
    "                      socks5://host:port), none, or system (the default: the\n"
    "                      system's settings; on Linux http_proxy, https_proxy,\n"
    "                      all_proxy and no_proxy)\n"
    "  --no-install        download only; leave the package archives packed\n"
    "  --register          after the install, register the game for uninstalling and\n"
    "                      put its shortcuts on the desktop and in the start menu\n"
    "  --launch            start DIR/Launcher.exe at the end\n"
    "  --skip-space-check  do not require free space on DIR's volume: 35 GB for a\n"
    "                      first install; over an installed game, what the update\n"
    "                      writes and its largest file\n"
    "  --quiet             print only errors\n"
    "  --version           print the version and the code page of file names\n"
    "  --telemetry         post the run's usage events and, after the install, the\n"
    "                      install report, as the game's own downloader does\n"
    "  --trust-key FILE    also trust the minisign public key in FILE for this run:\n"
    "                      the release's list must then carry a valid signature\n"
    "                      (may be given twice)\n"
    "  --allow-downgrade   install a signed release older than the one installed\n"
    "\n"
    "Ctrl-C pauses and keeps the work for the next run; a second Ctrl-C quits at once.\n"
    "Exit codes: 0 done, 1 download or launcher start failed, 2 usage or folder\n"
    "refused, 3 an archive failed to unpack, 4 interrupted, 5 the verify found\n"
    "damaged or missing files.\n";

// A key file is checked as it is named: a run must not start trusting less
// than the user asked for.
int ReadTrustedKey(const std::string& path, Options& options) {
  // The file is read whole and in binary, so its text reaches the parser and the stored list byte
  // for byte.
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return Usage(Format(Tr("--trust-key: cannot read %s"), path.c_str()));
  std::ostringstream text;
  text << in.rdbuf();
  MinisignPublicKey key;
  std::string problem;
  // The parsed key is only a check and is thrown away. What the run keeps is the file's raw text,
  // and only after it parses. A bad file ends the parse with kUsage, not with a run that trusts
  // fewer keys.
  if (!ParsePublicKey(text.str(), key, &problem))
    return Usage(Format(Tr("--trust-key %s: %s"), path.c_str(), problem.c_str()));
  // Each --trust-key appends one entry, so giving the option twice trusts both files.
  options.trustedKeys.push_back(text.str());
  return 0;
}

}  // namespace

// What was wrong and where the whole usage is: a slip of the keyboard does
// not bury its one line under the full text.
int Usage(const std::string& problem) {
  // The problem line comes first and the pointer to --help second, both on stderr. Stdout stays
  // free for --help and --version.
  std::fprintf(stderr, "tarvo-get: %s\n%s\n", problem.c_str(), Tr("Try 'tarvo-get --help' for more information."));
  return kUsage;
}

// 0 on success, else the exit code to end with.
int ParseArguments(int argc, char** argv, Options& options) {
  // Options and the folder may come in any order. The checks between options wait until every
  // argument has been read.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool inlineValue = false;
    // Only arguments that begin with "--" are split at their first '='. "--limit=500" gives arg
    // "--limit" and value "500". A folder named "a=b" stays whole.
    const size_t equals = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
      inlineValue = true;
    }
    // These five options take a value, either inline after '=' or as the next argument.
    const bool takesValue =
        arg == "--server" || arg == "--limit" || arg == "--package" || arg == "--trust-key" || arg == "--proxy";
    if (takesValue && !inlineValue) {
      // "tarvo-get DIR --server" has no argument left for the value. A value taken from the next
      // argument is used as it stands, so "--server --quiet" is refused later as not a URL.
      if (i + 1 >= argc) return Usage(Format(Tr("%s needs a value"), arg.c_str()));
      value = argv[++i];
    } else if (!takesValue && inlineValue) {
      // A switch given a value, such as "--quiet=1", is refused rather than silently ignored.
      return Usage(Format(Tr("%s takes no value"), arg.c_str()));
    }
    // --help and --version exit with kDone at once. Earlier arguments must already have parsed,
    // and later ones are never read.
    if (arg == "--help" || arg == "-h") {
      std::fputs(Tr(kUsageText), stdout);
      std::exit(kDone);
    } else if (arg == "--version") {
      std::printf(Tr("tarvo-get %s, code page %u\n"), TARVO_VERSION, platform::ActiveCodePage());
      std::exit(kDone);
    } else if (arg == "--server") {
      if (!AllWebUrls(value))
        return Usage(Format(Tr("--server takes http:// or https:// URLs, not %s"), value.c_str()));
      options.server = value;
      // haveServer records that a server was given. RunConfig sets serverBaseUrl only when it is
      // true, and the --package check relies on it too.
      options.haveServer = true;
    } else if (arg == "--proxy") {
      if (!ParseProxyChoice(value, options.proxyMode, options.proxyUrl))
        return Usage(Tr("--proxy takes a proxy URL, none or system"));
    } else if (arg == "--package") {
      if (!AllWebUrls(value))
        return Usage(Format(Tr("--package takes http:// or https:// URLs, not %s"), value.c_str()));
      options.packageUrl = value;
    } else if (arg == "--limit") {
      char* end = nullptr;
      // strtoull accepts a leading minus and wraps it around, so the checks below refuse "-1"
      // explicitly. They also refuse an empty value, trailing text such as "500k", and anything
      // above 2^40 KB.
      const unsigned long long kb = std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || value[0] == '-' || kb > (1ull << 40))
        return Usage(Tr("--limit takes a number of kilobytes a second"));
      // The value stays in kilobytes here. main multiplies it by 1024 when it sets the context's
      // speed limit.
      options.limitKB = kb;
    } else if (arg == "--no-install") {
      options.install = false;
    } else if (arg == "--register") {
      options.registration = true;
    } else if (arg == "--launch") {
      options.launch = true;
    } else if (arg == "--skip-space-check") {
      options.checkSpace = false;
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg == "--telemetry") {
      options.telemetry = true;
    } else if (arg == "--verify" || arg == "--repair") {
      // Repeating the same kind is accepted, as in "--verify --verify". Mixing the two kinds fails
      // whatever their order.
      const uint32_t kind = arg == "--verify" ? RUN_KIND_VERIFY : RUN_KIND_REPAIR;
      if (options.runKind != RUN_KIND_DOWNLOAD && options.runKind != kind)
        return Usage(Tr("--verify reports only, --repair verifies too: one of them"));
      options.runKind = kind;
    } else if (arg == "--trust-key") {
      // ReadTrustedKey returns kUsage from inside Usage, so a bad key file ends the parse at that
      // argument.
      if (const int code = ReadTrustedKey(value, options)) return code;
    } else if (arg == "--allow-downgrade") {
      options.allowDowngrade = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(Format(Tr("unknown option %s"), arg.c_str()));
    } else if (options.dir.empty()) {
      options.dir = arg;
    } else {
      return Usage(Tr("only one folder, please"));
    }
  }
  // These checks see every option at once, so "--no-install --register" and "--register
  // --no-install" fail alike.
  if (options.dir.empty()) return Usage(Tr("the download folder is missing"));
  if (options.registration && !options.install)
    return Usage(Tr("--register registers an install: not with --no-install"));
  // The haveServer flag is used here rather than the server text, so an explicit --server "" would
  // still count, though AllWebUrls has already refused it.
  if (!options.packageUrl.empty() && (options.haveServer || options.registration || options.launch))
    return Usage(Tr("--package downloads the archive only: not with --server, --register or --launch"));
  if (options.runKind != RUN_KIND_DOWNLOAD &&
      (!options.packageUrl.empty() || options.registration || options.launch || options.telemetry))
    return Usage(
        Tr("--verify and --repair check an installed game: not with --package, --register, --launch or "
           "--telemetry"));
  // limitKB is tested against 0, so "--limit 0" passes this check with --verify.
  if (options.runKind == RUN_KIND_VERIFY && (options.limitKB != 0 || !options.install))
    return Usage(Tr("--verify fetches no game file: not with --limit or --no-install"));
  if (!options.packageUrl.empty() && (!options.trustedKeys.empty() || options.allowDowngrade))
    return Usage(Tr("--trust-key and --allow-downgrade check a release's signed list: not with --package"));
  return 0;
}

// A non-empty packageUrl alone decides package mode; main and RunConfig both ask this.
uint32_t RequestedPackageType(const Options& options) {
  return options.packageUrl.empty() ? PACKAGE_TYPE_PER_FILE : PACKAGE_TYPE_PACKAGE;
}

// Only what the engine needs goes into the config. main applies the proxy and the speed limit
// separately, and install, registration, launch and the space check steer the steps that come
// after the download.
DownloadConfig RunConfig(const Options& options, const std::string& dir) {
  DownloadConfig config;
  config.targetDir = dir;
  config.packageType = RequestedPackageType(options);
  // When no server was given, serverBaseUrl keeps whatever DownloadConfig starts with.
  if (options.haveServer) config.serverBaseUrl = options.server;
  config.packageUrl = options.packageUrl;
  config.runKind = options.runKind;
  config.trustedKeys = options.trustedKeys;
  config.allowDowngrade = options.allowDowngrade;
  return config;
}

}  // namespace tarvo_get
