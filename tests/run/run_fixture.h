// A download run against a release served on 127.0.0.1: the release
// folder, the server, a target folder and a context.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/download_context.h"
#include "support/download_context_probe.h"
#include "support/download_log.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/test_release.h"

namespace VodoZorezire {

using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::ReleaseFile;
using testing_support::TempDir;
using testing_support::TestHttpServer;

// A release folder served on 127.0.0.1, a target folder and a context.
struct RunFixture {
  RunFixture() {
    EXPECT_TRUE(server.started());
    testing_support::SetEnvironment("TARVO_SERVER_URL", server.Url(""));
    SetLogConsoleCopy(false);
  }
  ~RunFixture() {
    testing_support::SetEnvironment("TARVO_SERVER_URL", "");
    SetLogConsoleCopy(true);
  }

  void Publish(const std::vector<ReleaseFile>& files) {
    testing_support::WriteRelease(serverRoot.path(), server.Url(""), files);
  }
  // A list no folder of files can make, with a seed that vouches for it.
  void PublishList(const std::string& xml) {
    testing_support::WriteListAndSeed(serverRoot.path(), server.Url(""), xml);
  }

  // Starts a run and waits for its main thread; returns the thread result.
  int RunToEnd(uint32_t packageType = PACKAGE_TYPE_PER_FILE) {
    EXPECT_TRUE(context.StartDownload(ConfigAt(target.path(), packageType)));
    EXPECT_TRUE(context.MainThread().Wait(120000));
    log = ReadText(CurrentLogPath());
    return context.MainThread().ExitCode();
  }

  bool Logged(const std::string& line) const { return log.find(line) != std::string::npos; }

  TempDir serverRoot;
  TempDir target;
  TestHttpServer server{serverRoot.path()};
  CDownloadContext context;
  std::string log;
};

}  // namespace VodoZorezire
