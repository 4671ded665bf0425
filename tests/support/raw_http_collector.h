// A plain TCP peer on 127.0.0.1 that takes HTTP requests as the raw bytes
// that arrived, for code that writes its requests by hand. It reads each
// request to the end its Content-Length announces (or until the peer
// closes), answers 200 and closes the connection.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp.h"

namespace testing_support {

class RawHttpCollector {
 public:
  // Listens at a free port at once; check started().
  RawHttpCollector();
  ~RawHttpCollector();
  RawHttpCollector(const RawHttpCollector&) = delete;
  RawHttpCollector& operator=(const RawHttpCollector&) = delete;

  bool started() const { return m_started; }
  // "127.0.0.1:<port>".
  std::string HostAndPort() const;
  std::vector<std::string> Requests() const;
  // Waits up to the limit until this many requests have arrived.
  bool WaitForRequests(size_t count, unsigned milliseconds) const;

 private:
  void Serve();
  void Collect(platform::TcpSocket& peer);

  bool m_networking = false;
  bool m_started = false;
  platform::TcpListener m_listener;
  mutable std::mutex m_lock;
  mutable std::condition_variable m_arrived;
  bool m_stopping = false;
  std::vector<std::string> m_requests;
  std::thread m_thread;
};

// The body of a raw request (what follows the blank line), "" when none.
std::string RawRequestBody(const std::string& request);
// The value of a header of a raw request, "" when absent.
std::string RawRequestHeader(const std::string& request, const std::string& name);

}  // namespace testing_support
