// tarvo-publish SRC OUT --base URL [--link] [--verbose | --quiet] | --version
//
// Exit codes: 0 published, 1 failed, 2 usage.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "release_publisher.h"

namespace {

const char kUsage[] =
    "usage: tarvo-publish SRC OUT --base URL [--link] [--verbose | --quiet]\n"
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
    "  --link     hard-link the files into OUT instead of copying them (same\n"
    "             volume only). Warning: the release then shares its bytes with\n"
    "             SRC, so editing a file of SRC in place changes the live release\n"
    "             under players who are downloading it, and their check fails.\n"
    "             Replace files (write a new file, then rename it) and publish.\n"
    "  --copy     copy the files (the default)\n"
    "  --verbose  also name every file added, changed, removed or read\n"
    "  --quiet    print nothing on success\n"
    "  --version  print the version and the code page of file names\n";

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "tarvo-publish: %s\n\n", problem);
  std::fputs(kUsage, stderr);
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

}  // namespace

int main(int argc, char** argv) {
  tarvo_publish::PublishOptions options;
  bool quiet = false;
  bool verbose = false;
  bool haveBase = false;
  int positional = 0;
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
  }
  return 0;
}
