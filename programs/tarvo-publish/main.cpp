// tarvo-publish SRC OUT --base URL [--mirror URL]... [--copy] [--quiet] | --version
//
// Exit codes: 0 published, 1 failed, 2 usage.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "release_publisher.h"

namespace {

const char kUsage[] =
    "usage: tarvo-publish SRC OUT --base URL [--mirror URL]... [--copy] [--quiet]\n"
    "\n"
    "Makes a release of the game files in SRC that a plain HTTP server can host\n"
    "from OUT: OUT/files/... (hard links to SRC where the volume allows, else\n"
    "copies), the gzip-compressed all-file list OUT/allfilelist.data and the seed\n"
    "file OUT/qzrt_release_downloader.data. URL is where OUT will be served.\n"
    "The list names the files in code page 936 (GBK), as the downloader reads\n"
    "them; a name that code page 936 cannot write is refused.\n"
    "\n"
    "  --mirror URL  another server that will serve a copy of OUT; repeatable.\n"
    "             Downloaders that know mirrors try them when URL fails\n"
    "  --copy     copy the files even where hard links would do\n"
    "  --quiet    print nothing on success\n"
    "  --version  print the version and the code page of file names\n";

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "tarvo-publish: %s\n\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tarvo_publish::PublishOptions options;
  bool quiet = false;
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
      if (value.empty()) return Usage("--base needs a URL");
      options.baseUrl = value;
      haveBase = true;
    } else if (arg == "--mirror") {
      if (i + 1 >= argc) return Usage("--mirror needs a value");
      const std::string value = argv[++i];
      if (value.empty()) return Usage("--mirror needs a URL");
      options.mirrorUrls.push_back(value);
    } else if (arg == "--copy") {
      options.copyFiles = true;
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
    std::string base = options.baseUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::printf("seed: %s/%s\n", base.c_str(), tarvo_publish::kSeedFileName);
  }
  return 0;
}
