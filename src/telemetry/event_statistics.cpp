#include "telemetry/event_statistics.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>

#include "net/tls_setup.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/codepage.h"
#include "platform/network_adapters.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

constexpr const char* kDefaultStatisticsUrl = "https://stats.tarvo.example/topics/aerqueue_k77_download_statistics";
constexpr long kConnectTimeoutSeconds = 5;
constexpr long kTotalTimeoutSeconds = 5;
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

size_t AppendToText(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// Owns one easy handle and its header list.
class Post {
 public:
  Post() : curl_(curl_easy_init()) {}
  ~Post() {
    curl_slist_free_all(headers_);
    if (curl_) curl_easy_cleanup(curl_);
  }
  Post(const Post&) = delete;
  Post& operator=(const Post&) = delete;

  // Sends the body; the answer is read and dropped.
  void Send(const std::string& url, const std::string& body) {
    if (!curl_) return;
    headers_ = curl_slist_append(headers_, "Content-Type:application/json;charset=UTF-8");
    headers_ = curl_slist_append(headers_, "Connection:close");
    std::string answer;
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &AppendToText);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
    // Certificates are checked as for downloads.
    ApplyTls(curl_);
    if (curl_easy_perform(curl_) == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    }
  }

 private:
  CURL* curl_;
  curl_slist* headers_ = nullptr;
};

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
  Post().Send(StatisticsUrl(), AnsiToUtf8(envelope));
}

}  // namespace VodoZorezire
