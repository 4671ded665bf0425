// The rules of the system's proxy settings, and on POSIX the environment
// variables that carry them.
#include "platform/proxy.h"

#include <gtest/gtest.h>

#include "platform/environment.h"

namespace {

TEST(ProxyRules, UrlsSplitIntoSchemeHostAndPort) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    int port;
  } cases[] = {
      {"http://Example.COM/a/b", "http", "example.com", 80},
      {"https://example.com:8443?x", "https", "example.com", 8443},
      {"http://user:secret@127.0.0.1:81/", "http", "127.0.0.1", 81},
      {"https://[::1]:444/x", "https", "::1", 444},
      {"https://[::1]/x", "https", "::1", 443},
      // A port that is no port is not taken for another (2^32 + 80 once read as 80).
      {"http://h:4294967376/", "http", "h", -1},
      {"http://h:99999999999999999999999/", "http", "h", -1},
      {"http://h:65536/", "http", "h", -1},
      {"http://h:0/", "http", "h", -1},
      {"http://h:+81/", "http", "h", -1},
      {"http://h:65535/", "http", "h", 65535},
  };
  for (const Case& c : cases) {
    const platform::UrlParts parts = platform::SplitUrl(c.url);
    EXPECT_EQ(parts.scheme, c.scheme) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
  }
}

TEST(ProxyRules, BypassListsMatchHostsDomainsWildcardsAndLocalNames) {
  struct Case {
    const char* list;
    const char* host;
    int port;
    bool bypassed;
  } cases[] = {
      {"", "example.com", 80, false},
      {"*", "example.com", 80, true},
      {"example.com", "example.com", 80, true},
      {"example.com", "www.example.com", 80, true},
      {".example.com", "www.example.com", 80, true},
      {"example.com", "badexample.com", 80, false},
      {"*.example.com;10.*", "10.1.2.3", 80, true},
      {"*.example.com;10.*", "a.example.com", 80, true},
      {"*.example.com;10.*", "example.org", 80, false},
      {"<local>", "intranet", 80, true},
      {"<local>", "intranet.example", 80, false},
      {"localhost, 127.0.0.1:8080", "127.0.0.1", 8080, true},
      {"localhost, 127.0.0.1:8080", "127.0.0.1", 80, false},
      // Nothing goes direct unasked, the loopback address included.
      {"example.com", "127.0.0.1", 80, false},
      {"EXAMPLE.com", "Example.COM", 80, true},
      {"127.0.0.1:4294967376", "127.0.0.1", 80, false},
      {"127.0.0.1:99999999999999999999999", "127.0.0.1", 80, false},
      {"a*b*c.example", "axxbyyc.example", 80, true},
      {"a*b*c.example", "axxbyy.example", 80, false},
      {"**.example.com", "www.example.com", 80, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::InBypassList(c.list, c.host, c.port), c.bypassed) << c.list << " / " << c.host;
}

// An entry of many stars against a long name that almost matches: the
// fuzzer's case, which tried every split of every star and never ended.
TEST(ProxyRules, AnEntryOfManyStarsIsMatchedPromptly) {
  std::string entry;
  for (int i = 0; i < 40; ++i) entry += "*a";
  EXPECT_FALSE(platform::InBypassList(entry + "*b", std::string(200, 'a'), 80));
  EXPECT_TRUE(platform::InBypassList(entry + "*", std::string(200, 'a'), 80));
}

TEST(ProxyRules, ASettingNamesAProxyPerScheme) {
  EXPECT_EQ(platform::ProxyForScheme("proxy:3128", "https"), "proxy:3128");
  EXPECT_EQ(platform::ProxyForScheme("http=a:1;https=b:2", "https"), "b:2");
  EXPECT_EQ(platform::ProxyForScheme("http=a:1;https=b:2", "http"), "a:1");
  EXPECT_EQ(platform::ProxyForScheme("http=a:1", "https"), "");
  EXPECT_EQ(platform::ProxyForScheme("http=a:1;socks=s:1080", "https"), "socks4://s:1080");
  EXPECT_EQ(platform::ProxyForScheme("first:1; second:2", "http"), "first:1");
  EXPECT_EQ(platform::ProxyForScheme("", "http"), "");
  EXPECT_EQ(platform::WithProxyScheme("a:1"), "http://a:1");
  EXPECT_EQ(platform::WithProxyScheme("socks5://a:1"), "socks5://a:1");
}

#ifndef _WIN32
// The variables of the process, restored after each case.
class ProxyEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) platform::SetEnvironmentValue(name, "");
  }
  void TearDown() override { SetUp(); }
  static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
};

TEST_F(ProxyEnvironment, EachSchemeTakesItsVariableAndNoProxyGoesDirect) {
  EXPECT_EQ(platform::SystemProxyFor("http://example.com/"), "");
  platform::SetEnvironmentValue("http_proxy", "proxy:3128");
  platform::SetEnvironmentValue("HTTPS_PROXY", "http://secure:3129");
  EXPECT_EQ(platform::SystemProxyFor("http://example.com/"), "http://proxy:3128");
  EXPECT_EQ(platform::SystemProxyFor("https://example.com/"), "http://secure:3129");
  platform::SetEnvironmentValue("https_proxy", "http://lower:3130");
  EXPECT_EQ(platform::SystemProxyFor("https://example.com/"), "http://lower:3130");
  platform::SetEnvironmentValue("no_proxy", "example.com");
  EXPECT_EQ(platform::SystemProxyFor("https://www.example.com/"), "");
  EXPECT_EQ(platform::SystemProxyFor("https://example.org/"), "http://lower:3130");
}

TEST_F(ProxyEnvironment, AllProxyServesWhatNoSchemeVariableNames) {
  platform::SetEnvironmentValue("ALL_PROXY", "socks5h://socks:1080");
  EXPECT_EQ(platform::SystemProxyFor("http://example.com/"), "socks5h://socks:1080");
  // Upper-case HTTP_PROXY is what a CGI program gets from a request's header.
  platform::SetEnvironmentValue("HTTP_PROXY", "http://injected:1");
  EXPECT_EQ(platform::SystemProxyFor("http://example.com/"), "socks5h://socks:1080");
  platform::SetEnvironmentValue("HTTP_PROXY", "");
}
#endif

}  // namespace
