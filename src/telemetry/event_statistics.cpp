// The usage events of a run posted to the statistics service.
#include "telemetry/event_statistics.h"

#include <cstdio>
#include <cstdlib>

#include "net/http_post.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/codepage.h"
#include "platform/network_adapters.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

constexpr const char* kDefaultStatisticsUrl = "https://stats.tarvo.example/topics/aerqueue_k77_download_statistics";
// Each of connecting and the whole post.
constexpr int32_t kTimeoutSeconds = 5;
constexpr size_t kRecordCapacity = 512;

// Single quotes inside, so the record stands in a JSON string unescaped.
std::string FormatRecord(const platform::LocalTime& now, int32_t time, const std::string& mac,
                         const std::string& eventName) {
  char ts[32];
  std::snprintf(ts, sizeof ts, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
  char record[kRecordCapacity];
  std::snprintf(record, sizeof record, "{'game':'QZ','ts':'%s','time':'%d','mac_addr':'%s','download':'%s'}", ts,
                static_cast<int>(time), mac.c_str(), eventName.c_str());
  return record;
}

std::string Envelope(const std::string& record) { return "{\"records\":[{\"value\":\"" + record + "\"}]}"; }

}  // namespace

std::string StatisticsUrl() { return platform::EnvironmentOr("TARVO_STATS_URL", kDefaultStatisticsUrl); }

std::string AnsiToUtf8(const std::string& text) { return platform::ActiveToUtf8(text); }

std::string FormatAdapterAddressText(const std::array<uint8_t, 8>& field) {
  const auto number = [&field](size_t from) {
    return static_cast<unsigned>(field[from]) << 24 | static_cast<unsigned>(field[from + 1]) << 16 |
           static_cast<unsigned>(field[from + 2]) << 8 | static_cast<unsigned>(field[from + 3]);
  };
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", number(0), number(4));
  return text;
}

std::string GetMacAddressText() {
  std::array<uint8_t, 8> field{};
  if (!platform::FirstEthernetOrWirelessAddress(field)) field.fill(0);
  return FormatAdapterAddressText(field);
}

void PostStatisticsEvent(int32_t time, const std::string& eventName) {
  const platform::LocalTime now = platform::GetLocalTimeNow();
  PostStatistics(FormatRecord(now, time, GetMacAddressText(), eventName));
}

void PostStatistics(const std::string& record) {
  const std::string envelope = Envelope(record);
  // The record carries the machine's adapter address: it goes to the run's
  // log, never to standard output, which a console run keeps for its result.
  WriteLog(LogLevel::Info, "post string: %s\n", envelope.c_str());
  // The answer is not read: an event that did not arrive is not sent again.
  PostBody(StatisticsUrl(), AnsiToUtf8(envelope), {"Content-Type:application/json;charset=UTF-8", "Connection:close"},
           kTimeoutSeconds);
}

}  // namespace VodoZorezire
