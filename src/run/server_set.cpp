// The servers a run's files come from and the turn each takes.
#include "run/server_set.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/files.h"
#include "platform/number_text.h"
#include "support/file_utils.h"

namespace VodoZorezire {

namespace {

// How much a new transfer's speed moves a server's: one slow file should not
// send every worker elsewhere.
constexpr double kSpeedWeight = 0.3;
// A success forgives a little of the failures before it.
constexpr double kForgiveOnSuccess = 0.8;

// What a score may hold. A faster line than this is no measurement (a
// transfer timed at a nanosecond), and a file naming more is not ours.
constexpr double kMaxSpeed = 1e12;
constexpr double kMaxFailures = 1e6;
// The file holds a line per server: a few kilobytes. Reading stops here.
constexpr size_t kMaxFileBytes = 1 << 20;

bool ReadWholeFile(const std::string& path, std::string& text) {
  platform::File in;
  if (!in.Open(path, platform::File::ReadExisting)) return false;
  char buffer[4096];
  for (long long got; text.size() < kMaxFileBytes && (got = in.Read(buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  return true;
}

// "URL SPEED FAILURES": each number inside its bound, else the line is not ours.
bool ParseScoreLine(const std::string& line, std::string& url, double& speed, double& failures) {
  std::istringstream fields(line);
  std::string speedText, failuresText, rest;
  if (!(fields >> url >> speedText >> failuresText) || (fields >> rest)) return false;
  return platform::ParseNonNegative(speedText, speed, kMaxSpeed) &&
         platform::ParseNonNegative(failuresText, failures, kMaxFailures);
}

// Through a partial file, so a run cut off while saving leaves the old scores.
bool WriteWholeFile(const std::string& path, const std::string& text) {
  const std::string partial = path + ".tmp";
  platform::File out;
  if (!out.Open(partial, platform::File::WriteTruncate) || !out.Write(text.data(), text.size())) return false;
  out.Close();
  return MoveFileOverwrite(partial, path);
}

}  // namespace

void CServerSet::SetUrls(std::vector<std::string> urls) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_servers.clear();
  for (std::string& url : urls) {
    Server server;
    server.url = std::move(url);
    m_servers.push_back(std::move(server));
  }
}

size_t CServerSet::Count() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_servers.size();
}

std::string CServerSet::Url(size_t server) const {
  std::lock_guard<std::mutex> hold(m_lock);
  return server < m_servers.size() ? m_servers[server].url : std::string();
}

double CServerSet::ScoreLocked(const Server& server, double bestSpeed) const {
  const double speed = server.bytesPerSecond > 0 ? server.bytesPerSecond : bestSpeed;
  return speed / (1 + server.failures);
}

std::vector<size_t> CServerSet::Order() const {
  std::lock_guard<std::mutex> hold(m_lock);
  double best = 1;
  for (const Server& server : m_servers) best = std::max(best, server.bytesPerSecond);
  std::vector<size_t> order(m_servers.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Server& first = m_servers[a];
    const Server& second = m_servers[b];
    if (first.suspect != second.suspect) return second.suspect;
    return ScoreLocked(first, best) > ScoreLocked(second, best);
  });
  return order;
}

void CServerSet::ReportSuccess(size_t server, uint64_t bytes, double seconds) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (server >= m_servers.size()) return;
  Server& entry = m_servers[server];
  entry.failures *= kForgiveOnSuccess;
  // Small files say more about the round trip than about the line.
  if (bytes < 65536 || seconds <= 0) return;
  const double speed = static_cast<double>(bytes) / seconds;
  const double blended =
      entry.bytesPerSecond > 0 ? entry.bytesPerSecond * (1 - kSpeedWeight) + speed * kSpeedWeight : speed;
  entry.bytesPerSecond = std::min(blended, kMaxSpeed);
}

void CServerSet::ReportFailure(size_t server) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (server < m_servers.size()) m_servers[server].failures = std::min(m_servers[server].failures + 1, kMaxFailures);
}

void CServerSet::MarkSuspect(size_t server) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (server < m_servers.size()) m_servers[server].suspect = true;
}

bool CServerSet::IsSuspect(size_t server) const {
  std::lock_guard<std::mutex> hold(m_lock);
  return server < m_servers.size() && m_servers[server].suspect;
}

void CServerSet::Load(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) return;
  std::lock_guard<std::mutex> hold(m_lock);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string url;
    double speed = 0, failures = 0;
    if (!ParseScoreLine(line, url, speed, failures)) continue;
    for (Server& server : m_servers) {
      if (server.url != url) continue;
      server.bytesPerSecond = speed;
      server.failures = failures / 2;
    }
  }
}

bool CServerSet::Save(const std::string& path) const {
  std::ostringstream out;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Both numbers are inside their bounds, so the buffer holds them; a
    // line that would not fit whole is left out rather than cut.
    for (const Server& server : m_servers) {
      char numbers[64];
      const int length =
          std::snprintf(numbers, sizeof numbers, " %.0f %.3f\n", std::min(server.bytesPerSecond, kMaxSpeed),
                        std::min(server.failures, kMaxFailures));
      if (length > 0 && static_cast<size_t>(length) < sizeof numbers) out << server.url << numbers;
    }
  }
  return WriteWholeFile(path, out.str());
}

std::vector<std::string> SplitUrlList(const std::string& text) {
  std::vector<std::string> urls;
  std::istringstream words(text);
  std::string url;
  while (words >> url) urls.push_back(url);
  return urls;
}

}  // namespace VodoZorezire
