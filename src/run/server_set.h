// The servers a run's files may come from: the release's own first, then
// its mirrors, as the seed names them. Workers ask it which server to try
// next and tell it how each transfer went; it keeps a small score per server
// (speed of what it served, failures) that the work folder keeps for the next
// run, and the servers whose files failed their check in this run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace VodoZorezire {

class CServerSet {
 public:
  // Starts afresh with these base URLs; scores and suspicions go.
  void SetUrls(std::vector<std::string> urls);
  size_t Count() const;
  std::string Url(size_t server) const;
  // Every server, the one to try first first: those whose files have matched
  // by score (speed over failures; an untried one counts as fast as the best
  // known, so it gets its chance), ties in the seed's order; suspect ones last.
  std::vector<size_t> Order() const;

  // A transfer that brought `bytes` in `seconds`.
  void ReportSuccess(size_t server, uint64_t bytes, double seconds);
  void ReportFailure(size_t server);
  // A file from this server failed its check: its bytes are not resumed on
  // and it is tried last, for the rest of the run.
  void MarkSuspect(size_t server);
  bool IsSuspect(size_t server) const;

  // The scores of an earlier run for the servers of this one (lines of URL,
  // speed, failures; unknown URLs and bad lines are skipped). Old failures
  // weigh half as much in each new run.
  void Load(const std::string& path);
  // False when the file could not be written (logged by the caller).
  bool Save(const std::string& path) const;

 private:
  struct Server {
    std::string url;
    double bytesPerSecond = 0;  // 0: not known
    double failures = 0;
    bool suspect = false;
  };
  double ScoreLocked(const Server& server, double bestSpeed) const;

  mutable std::mutex m_lock;
  std::vector<Server> m_servers;
};

// Splits a list of URLs separated by spaces (as --server and
// TARVO_SERVER_URL take them); empty entries are dropped.
std::vector<std::string> SplitUrlList(const std::string& text);

}  // namespace VodoZorezire
