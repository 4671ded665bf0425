// tarvo-get's command line: its options, the usage text, the exit codes,
// and the run's configuration they ask for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/proxy_setup.h"
#include "run/download_context.h"

namespace tarvo_get {

using VodoZorezire::ProxyMode;
using VodoZorezire::RUN_KIND_DOWNLOAD;

enum ExitCode { kDone = 0, kRunFailed = 1, kUsage = 2, kInstallFailed = 3, kInterrupted = 4, kDamageFound = 5 };

struct Options {
  std::string server;
  bool haveServer = false;
  std::string packageUrl;  // package mode when not empty
  uint64_t limitKB = 0;
  bool install = true;
  bool registration = false;
  bool launch = false;
  bool checkSpace = true;
  bool quiet = false;
  bool telemetry = false;
  uint32_t runKind = RUN_KIND_DOWNLOAD;
  std::vector<std::string> trustedKeys;  // public key files' text
  bool allowDowngrade = false;
  ProxyMode proxyMode = ProxyMode::System;
  std::string proxyUrl;
  std::string dir;
};

// What was wrong and where the whole usage is: a slip of the keyboard does
// not bury its one line under the full text. Returns kUsage.
int Usage(const std::string& problem);

// 0 on success, else the exit code to end with.
int ParseArguments(int argc, char** argv, Options& options);

uint32_t RequestedPackageType(const Options& options);
VodoZorezire::DownloadConfig RunConfig(const Options& options, const std::string& dir);

}  // namespace tarvo_get
