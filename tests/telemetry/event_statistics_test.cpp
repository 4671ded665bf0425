// Statistics events posted to a real HTTP collector on 127.0.0.1 (plain HTTP
// through the endpoint override; the format is the same over HTTPS).
#include "telemetry/event_statistics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "support/download_log.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/test_release.h"

namespace VodoZorezire {
namespace {

using testing_support::ClosedPort;
using testing_support::Fault;
using testing_support::HeaderOf;
using testing_support::RequestRecord;

const char kTopic[] = "/topics/aerqueue_k77_download_statistics";

class StatisticsCollector : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(collector.started());
    collector.SetFault(kTopic, Fault::WithStatus(200, "{\"offsets\":[{\"partition\":0}]}"));
    testing_support::SetEnvironment("TARVO_STATS_URL", collector.Url(kTopic));
  }
  void TearDown() override { testing_support::SetEnvironment("TARVO_STATS_URL", ""); }

  RequestRecord OnlyRequest() {
    const std::vector<RequestRecord> requests = collector.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? RequestRecord() : requests.back();
  }

  testing_support::TempDir root;
  testing_support::TestHttpServer collector{root.path()};
};

TEST_F(StatisticsCollector, EventArrivesAsTheEnvelopeWithItsRecordAndHeaders) {
  const struct {
    int32_t time;
    const char* event;
  } cases[] = {{0, "begin"}, {3725, "succeed"}, {-1, "pause_dl"}};
  const std::regex ts("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    collector.ClearRequests();
    // As tarvo-get runs: its log open, no console copy of the log.
    testing_support::TempDir logs;
    SetLogConsoleCopy(false);
    OpenLog(logs / "DL", "2016_01_01_00_00_00");
    testing::internal::CaptureStdout();
    PostStatisticsEvent(c.time, c.event);
    const std::string printed = testing::internal::GetCapturedStdout();
    CloseLog();
    SetLogConsoleCopy(true);
    const std::string logged = testing_support::ReadText(CurrentLogPath());

    const RequestRecord r = OnlyRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, kTopic);
    EXPECT_EQ(HeaderOf(r, "Content-Type"), "application/json;charset=UTF-8");
    EXPECT_EQ(HeaderOf(r, "Connection"), "close");
    // The time stamp is the only part that is not known in advance.
    const std::string head = "{\"records\":[{\"value\":\"{'game':'QZ','ts':'";
    ASSERT_EQ(r.body.compare(0, head.size(), head), 0) << r.body;
    const std::string stamp = r.body.substr(head.size(), 19);
    EXPECT_TRUE(std::regex_match(stamp, ts)) << stamp;
    const std::string expected = head + stamp + "','time':'" + std::to_string(c.time) + "','mac_addr':'" +
                                 GetMacAddressText() + "','download':'" + c.event + "'}\"}]}";
    EXPECT_EQ(r.body, expected);
    // The record carries the machine's address: in the log, never on the
    // console, whose output a script may take as the run's result.
    EXPECT_NE(logged.find(":[Info]post string: " + expected + "\n"), std::string::npos) << logged;
    EXPECT_EQ(printed, "");
  }
}

TEST_F(StatisticsCollector, RecordInTheActiveCodePageIsSentAsUtf8) {
  const std::string utf8 = "{'game':'QZ','download':'下载成功'}";
  PostStatistics(utf8);
  EXPECT_EQ(OnlyRequest().body, "{\"records\":[{\"value\":\"" + utf8 + "\"}]}");
}

// An absent or silent collector costs the caller at most the post's limits
// (5 s each); the bound is loose on purpose.
TEST_F(StatisticsCollector, UnreachableOrSilentEndpointReturnsWithinTheTimeOuts) {
  const uint16_t closed = ClosedPort();
  ASSERT_NE(closed, 0);
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"closed port", "http://127.0.0.1:" + std::to_string(closed) + kTopic},
      {"collector that never answers", collector.Url("/silent")},
  };
  collector.SetFault("/silent", Fault::Silence());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::SetEnvironment("TARVO_STATS_URL", c.url);
    const auto start = std::chrono::steady_clock::now();
    PostStatisticsEvent(7, "fail");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
  }
  EXPECT_EQ(collector.RequestsFor("/silent").size(), 1u);
}

TEST(AdapterAddressText, TwoBigEndianNumbersFromTheEightByteField) {
  const struct {
    std::array<uint8_t, 8> field;
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0000000000000000"},
      {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0, 0}, "001a2b3c4d5e0000"},
      {{1, 2, 3, 4, 5, 6, 7, 8}, "0102030405060708"},
      {{0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8}, "fffefdfcfbfaf9f8"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatAdapterAddressText(c.field), c.text);
  // Whatever adapters this machine has, the text keeps its form.
  EXPECT_TRUE(std::regex_match(GetMacAddressText(), std::regex("[0-9a-f]{16}"))) << GetMacAddressText();
}

}  // namespace
}  // namespace VodoZorezire
