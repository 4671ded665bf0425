// The install report: its body, and the hand-built request as a raw TCP
// collector on 127.0.0.1 receives it.
#include "telemetry/install_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "platform/codepage.h"
#include "platform/tcp.h"
#include "support/download_log.h"
#include "net/proxy_setup.h"
#include "support/raw_http_collector.h"
#include "support/temp_dir.h"
#include "support/test_release.h"
#ifndef _WIN32
#include "support/proxy_process.h"
#endif

namespace VodoZorezire {
namespace {

using testing_support::RawHttpCollector;
using testing_support::RawRequestBody;
using testing_support::RawRequestHeader;

// Every byte stands alone, as in UTF-8, where no byte of a multi-byte character equals a quote or
// backslash.
bool NoLeadBytes(unsigned char) { return false; }
// Code page 936: lead bytes 0x81 to 0xFE; their second bytes include '\\' (0x5C).
bool Cp936LeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// The device model holds quotes so the body's escaping shows; installTime has no zone, and the
// body adds " +0800".
InstallReportFields SampleFields() {
  InstallReportFields f;
  f.installTime = "2024-03-05 07:08:09";
  f.deviceModel = "GenuineIntel#PC-7#Intel(R) Core(TM) i5-4590 CPU#4#3300#Display \"Pro\" Adapter";
  f.osName = "Windows 10";
  f.osVersion = "10.0.19041.1";
  f.macAddress = "00:1a:2b:3c:4d:5e";
  return f;
}

// The expected text fixes the member order and spacing: no space after the first comma, one after
// each later one, and app_ver always "0".
TEST(InstallReportBody, MembersInOrderWithTheirSpacingAndEscapedValues) {
  EXPECT_EQ(BuildInstallReportBody(SampleFields()),
            "{\"project\":\"velmor\",\"source\":\"quorvex_p2\", \"type\":\"Install\", "
            "\"install_time\":\"2024-03-05 07:08:09 +0800\", "
            "\"device_model\":\"GenuineIntel#PC-7#Intel(R) Core(TM) i5-4590 CPU#4#3300#Display \\\"Pro\\\" Adapter\", "
            "\"os_name\":\"Windows 10\", \"os_ver\":\"10.0.19041.1\", \"mac_addr\":\"00:1a:2b:3c:4d:5e\", "
            "\"app_ver\":\"0\"}");
}

TEST(InstallReportBody, JsonEscapingKeepsTwoByteCharactersWhole) {
  const struct {
    const char* name;
    std::string text;
    // Tells JsonEscape which bytes start a two-byte character, so the cases do not depend on the
    // machine's active code page.
    bool (*lead)(unsigned char);
    std::string escaped;
  } cases[] = {
      {"quote and backslash", "a\"b\\c", NoLeadBytes, "a\\\"b\\\\c"},
      {"control characters", std::string("t\tn\n\x01", 5), NoLeadBytes, "t\\u0009n\\u000a\\u0001"},
      {"UTF-8 passes", "显卡\"", NoLeadBytes, "显卡\\\""},
      // 0x81 0x5C is one character of code page 936; its second byte is no backslash.
      {"936 second byte 0x5C", "\x81\x5C\"", Cp936LeadByte, "\x81\x5C\\\""},
      {"936 lead byte at the end", "a\x81", Cp936LeadByte, "a\x81"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonEscape(c.text, c.lead), c.escaped) << c.name;
}

TEST(InstallReportRequest, CollectorReceivesTheRequestWithTheBodysByteCount) {
  RawHttpCollector collector;
  ASSERT_TRUE(collector.started());
  InstallReportFields fields = SampleFields();
  // A Chinese computer name as an older Chinese Windows gives it (code page
  // 936): more bytes than characters.
  const std::string name = platform::Utf8ToCp936("网吧电脑");
  // The trailing '#' leaves the last field empty; the name's bytes, not its characters, count
  // toward the body's length.
  fields.deviceModel = "GenuineIntel#" + name + "#Unknown#2#0#";
  const std::string body = BuildInstallReportBody(fields);

  PostInstallReport(collector.HostAndPort(), body);
  ASSERT_TRUE(collector.WaitForRequests(1, 5000));
  // The whole request is compared byte for byte, so header order, CRLF endings and the
  // Content-Length of body.size() are all fixed.
  EXPECT_EQ(collector.Requests()[0], "POST / HTTP/1.1\r\nHost: " + collector.HostAndPort() +
                                         "\r\nAccept: */*\r\nContent-Length: " + std::to_string(body.size()) +
                                         "\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + body);
  // The code-page bytes reach the body unchanged.
  EXPECT_NE(body.find(name), std::string::npos);
}

#ifndef _WIN32
// The report follows the process's proxy choice like every other request: a
// plain HTTP proxy gets it with the whole URL and passes it on.
TEST(InstallReportRequest, GoesThroughTheProxyTheProcessChose) {
  // Skips when the proxy program is missing, so the test needs no network setup.
  if (!testing_support::ProxyProcess::Available()) GTEST_SKIP() << "tinyproxy is not installed";
  testing_support::TempDir proxyDir;
  testing_support::ProxyProcess proxy(proxyDir.path());
  ASSERT_TRUE(proxy.started());
  RawHttpCollector collector;
  ASSERT_TRUE(collector.started());
  SetProxyChoice(ProxyMode::Fixed, proxy.Url());
  const std::string body = BuildInstallReportBody(SampleFields());
  PostInstallReport(collector.HostAndPort(), body);
  // The choice goes back to System right after the post, before any ASSERT can return early, so
  // later tests are not sent through the proxy.
  SetProxyChoice(ProxyMode::System);
  ASSERT_TRUE(collector.WaitForRequests(1, 10000));
  EXPECT_NE(collector.Requests()[0].find(body), std::string::npos);
  // A plain HTTP proxy receives the absolute URL in the request line, which shows the report went
  // through it.
  EXPECT_NE(proxy.Log().find("POST http://" + collector.HostAndPort() + "/"), std::string::npos) << proxy.Log();
}
#endif

TEST(InstallReportRequest, ReportOfThisMachineHasEveryMemberInItsForm) {
  RawHttpCollector collector;
  ASSERT_TRUE(collector.started());
  // SendInstallReport takes its collector from this variable.
  testing_support::SetEnvironment("TARVO_REPORT_HOST", collector.HostAndPort());
  testing_support::TempDir logs;
  SetLogConsoleCopy(false);
  OpenLog(logs / "DL", "2016_01_01_00_00_00");
  testing::internal::CaptureStdout();
  SendInstallReport();
  const std::string printed = testing::internal::GetCapturedStdout();
  CloseLog();
  SetLogConsoleCopy(true);
  const std::string logged = testing_support::ReadText(CurrentLogPath());
  // Cleared before the assertions, so a failing ASSERT cannot leave it set for later tests.
  testing_support::SetEnvironment("TARVO_REPORT_HOST", "");
  EXPECT_EQ(printed, "");

  ASSERT_TRUE(collector.WaitForRequests(1, 5000));
  const std::string request = collector.Requests()[0];
  const std::string body = RawRequestBody(request);
  EXPECT_EQ(RawRequestHeader(request, "Content-Length"), std::to_string(body.size()));
  // The probes answer what this machine (or Wine) has; only the forms are fixed.
  const std::regex form(
      "\\{\"project\":\"velmor\",\"source\":\"quorvex_p2\", \"type\":\"Install\", "
      "\"install_time\":\"\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0800\", "
      "\"device_model\":\"[^#]*#[^#]*#[^#]+#[1-9]\\d*#\\d+#[^#]*\", "
      "\"os_name\":\"[^\"]+\", \"os_ver\":\"(\\d+\\.\\d+\\.\\d+\\.\\d+)?\", "
      "\"mac_addr\":\"(([0-9a-f]{2}:){5}[0-9a-f]{2})?\", \"app_ver\":\"0\"\\}");
  // The device model has six '#'-separated fields: the third is not empty and the fourth is a
  // count starting with a nonzero digit; the OS version and MAC address may be empty.
  EXPECT_TRUE(std::regex_match(body, form)) << body;
  std::smatch version;
  // Only when a version was reported must the log hold the same version.
  if (std::regex_search(body, version, std::regex("\"os_ver\":\"([0-9.]+)\""))) {
    EXPECT_NE(logged.find(":[Info]Version: " + version[1].str() + "\n"), std::string::npos) << logged;
  }
}

TEST(InstallReportRequest, RefusedConnectionAndUnresolvableHostEndQuietly) {
  uint16_t closed = 0;
  {
    // The listener closes at the end of the block, leaving a loopback port nothing listens on, so
    // connecting to it is refused.
    platform::TcpListener probe;
    ASSERT_TRUE(probe.ListenOnLoopback());
    closed = probe.Port();
  }
  const struct {
    const char* name;
    std::string host;
  } cases[] = {
      {"refused", "127.0.0.1:" + std::to_string(closed)},
      // A label longer than 63 characters: no resolver is asked, nothing leaves the machine.
      {"unresolvable", std::string(64, 'x') + ".example:80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir logs;
    SetLogConsoleCopy(false);
    OpenLog(logs / "DL", "2016_01_01_00_00_00");
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    PostInstallReport(c.host, BuildInstallReportBody(SampleFields()));
    // Both failures must end well within this bound and print nothing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    CloseLog();
    SetLogConsoleCopy(true);
    // A refused connection and an unresolvable host log the same error line.
    EXPECT_NE(testing_support::ReadText(CurrentLogPath()).find(":[Error]Could not connect\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace VodoZorezire
