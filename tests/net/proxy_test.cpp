// The proxy choice of the process against a real proxy (Debian's tinyproxy)
// started on 127.0.0.1: every kind of request goes through it when the
// choice says so, and none when it says none; a proxy that fails says so.
#include "net/proxy_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "net/fetch.h"
#include "net/http_post.h"
#include "platform/environment.h"
#include "support/download_log.h"
#include "support/proxy_process.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

using namespace VodoZorezire;
using testing_support::ClosedPort;
using testing_support::ProxyProcess;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestHttpServer;
using testing_support::WriteFile;

namespace {

const char* const kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                       "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Each case starts from the system's choice and no proxy variables (a
// machine's no_proxy would otherwise send 127.0.0.1 direct).
class ProxyChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kProxyVariables) platform::SetEnvironmentValue(name, "");
    SetProxyChoice(ProxyMode::System);
    WriteFile(root.path() + "/file.bin", "through the proxy");
    ASSERT_TRUE(server.started());
  }
  void TearDown() override {
    for (const char* name : kProxyVariables) platform::SetEnvironmentValue(name, "");
    SetProxyChoice(ProxyMode::System);
  }
  bool Fetch(const std::string& url, FetchOutcome* outcome = nullptr) {
    FetchRequest request;
    request.url = url;
    request.target = out.path() + "/file.bin";
    request.outcome = outcome;
    return FetchURL(request);
  }

  TempDir root, out, proxyDir;
  TestHttpServer server{root.path()};
};

TEST_F(ProxyChoice, ChoicesParseAndCredentialsNeverShow) {
  struct Case {
    const char* text;
    bool valid;
    ProxyMode mode;
  } cases[] = {
      {"none", true, ProxyMode::None},
      {"system", true, ProxyMode::System},
      {"http://proxy:3128", true, ProxyMode::Fixed},
      {"proxy:3128", true, ProxyMode::Fixed},
      {"socks5h://proxy:1080", true, ProxyMode::Fixed},
      {"ftp://proxy:21", false, ProxyMode::System},
      {"", false, ProxyMode::System},
      {"http://", false, ProxyMode::System},
  };
  for (const Case& c : cases) {
    ProxyMode mode = ProxyMode::System;
    std::string url;
    EXPECT_EQ(ParseProxyChoice(c.text, mode, url), c.valid) << c.text;
    if (c.valid) EXPECT_EQ(mode, c.mode) << c.text;
  }
  // Shown as scheme://host:port, whatever the user information holds.
  const struct {
    const char* url;
    const char* shown;
  } shown[] = {
      {"http://user:secret@proxy:3128", "http://proxy:3128"},
      {"user:secret@proxy:3128", "proxy:3128"},
      {"http://proxy:3128", "http://proxy:3128"},
      {"http://user:se/cret@proxy:3128", "http://proxy:3128"},
      {"http://us@er:se/c@ret@proxy:3128/", "http://proxy:3128"},
      {"socks5h://user:s?e#cret@proxy:1080", "socks5h://proxy:1080"},
      {"http://user:secret@proxy", "http://proxy:1080"},
      {"https://user@proxy/path", "https://proxy:443"},
      {"http://user:pw@[::1]:8080", "http://[::1]:8080"},
      {"http://[::1]", "http://[::1]:1080"},
  };
  for (const auto& c : shown) EXPECT_EQ(ProxyForDisplay(c.url), c.shown) << c.url;
  SetProxyChoice(ProxyMode::Fixed, "proxy:3128");
  EXPECT_EQ(ProxyFor("https://example.com/x"), "http://proxy:3128");
  SetProxyChoice(ProxyMode::None);
  platform::SetEnvironmentValue("http_proxy", "http://proxy:3128");
  EXPECT_EQ(ProxyFor("http://example.com/x"), "");
}

TEST_F(ProxyChoice, TheSystemsProxyCarriesFetchesProbesAndPosts) {
  if (!ProxyProcess::Available()) GTEST_SKIP() << "tinyproxy is not installed";
  ProxyProcess proxy(proxyDir.path());
  ASSERT_TRUE(proxy.started());
  platform::SetEnvironmentValue("http_proxy", proxy.Url());
  ForgetResolvedProxies();
  ASSERT_TRUE(Fetch(server.Url("/file.bin")));
  EXPECT_EQ(ReadFile(out.path() + "/file.bin"), "through the proxy");
  double size = 0;
  ASSERT_TRUE(GetRemoteFileSize(server.Url("/file.bin"), size));
  EXPECT_EQ(size, 17);
  PostBody(server.Url("/post"), "{}", {}, 10);
  const std::string log = proxy.Log();
  EXPECT_NE(log.find("GET " + server.Url("/file.bin")), std::string::npos) << log;
  EXPECT_NE(log.find("HEAD " + server.Url("/file.bin")), std::string::npos) << log;
  EXPECT_NE(log.find("POST " + server.Url("/post")), std::string::npos) << log;
}

TEST_F(ProxyChoice, NoneGoesDirectWhateverTheEnvironmentSays) {
  if (!ProxyProcess::Available()) GTEST_SKIP() << "tinyproxy is not installed";
  ProxyProcess proxy(proxyDir.path());
  ASSERT_TRUE(proxy.started());
  platform::SetEnvironmentValue("http_proxy", proxy.Url());
  platform::SetEnvironmentValue("all_proxy", proxy.Url());
  SetProxyChoice(ProxyMode::None);
  ASSERT_TRUE(Fetch(server.Url("/file.bin")));
  EXPECT_EQ(proxy.Log().find(server.Url("/file.bin")), std::string::npos);
  EXPECT_EQ(server.RequestsFor("/file.bin").size(), 1u);
}

TEST_F(ProxyChoice, HttpsGoesThroughATunnel) {
  if (!ProxyProcess::Available()) GTEST_SKIP() << "tinyproxy is not installed";
  if (!TestHttpServer::TlsAvailable()) GTEST_SKIP() << "no TLS in the test server";
  TempDir certs;
  testing_support::TestCertificates made;
  ASSERT_TRUE(testing_support::MakeTestCertificates(certs.path(), "127.0.0.1", made));
  TestHttpServer secure(root.path(), made.certPath, made.keyPath);
  ASSERT_TRUE(secure.started());
  platform::SetEnvironmentValue("TARVO_CA_BUNDLE", made.caPath);
  ProxyProcess proxy(proxyDir.path());
  ASSERT_TRUE(proxy.started());
  platform::SetEnvironmentValue("https_proxy", proxy.Url());
  const bool fetched = Fetch(secure.Url("/file.bin"));
  platform::SetEnvironmentValue("TARVO_CA_BUNDLE", "");
  ASSERT_TRUE(fetched);
  EXPECT_EQ(ReadFile(out.path() + "/file.bin"), "through the proxy");
  EXPECT_NE(proxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(secure.port())), std::string::npos) << proxy.Log();
}

// The proxy, not the server, is at fault: the outcome says so, and the log
// names the proxy without the password in its URL.
TEST_F(ProxyChoice, AProxyThatCannotBeReachedIsToldApartAndItsPasswordStaysOutOfTheLog) {
  TempDir logDir;
  OpenLog(logDir.path(), "proxy");
  SetProxyChoice(ProxyMode::Fixed, "http://player:hunter2@127.0.0.1:" + std::to_string(ClosedPort()));
  FetchOutcome outcome;
  EXPECT_FALSE(Fetch(server.Url("/file.bin"), &outcome));
  const std::string log = ReadFile(CurrentLogPath());
  CloseLog();
  EXPECT_TRUE(outcome.proxyFailed);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_NE(log.find("PROXY::The proxy http://127.0.0.1:"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  // A direct failure is the server's.
  SetProxyChoice(ProxyMode::None);
  FetchOutcome direct;
  EXPECT_FALSE(Fetch("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/file.bin", &direct));
  EXPECT_FALSE(direct.proxyFailed);
}

}  // namespace
