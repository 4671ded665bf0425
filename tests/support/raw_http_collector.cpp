/*
 * Serves one connection at a time on a background thread. Serve polls with a short accept timeout
 * so that it sees the stop flag. Collect reads a request to its end, answers, and records the
 * bytes under the lock, waking WaitForRequests. The destructor sets the flag and joins the thread
 * before it closes the listener and stops networking.
 */
#include "support/raw_http_collector.h"

#include <chrono>
#include <cstdlib>

#include "platform/network.h"

namespace testing_support {

namespace {

constexpr unsigned kAcceptPollMs = 100;
constexpr unsigned kReadLimitMs = 5000;
const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

// True once the bytes hold the headers and as much body as they announce.
bool Complete(const std::string& bytes) {
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  const std::string length = RawRequestHeader(bytes, "Content-Length");
  // Without a Content-Length, strtoull reads "" as 0, so the headers alone complete a request. If
  // the blank line ends at byte 100 and Content-Length is 5, 105 bytes are needed.
  return bytes.size() - (end + 4) >= std::strtoull(length.c_str(), nullptr, 10);
}

}  // namespace

RawHttpCollector::RawHttpCollector() {
  m_networking = platform::StartNetworking();
  m_started = m_networking && m_listener.ListenOnLoopback();
  if (m_started) m_thread = std::thread([this] { Serve(); });
}

RawHttpCollector::~RawHttpCollector() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stopping = true;
  }
  if (m_thread.joinable()) m_thread.join();
  m_listener.Close();
  if (m_networking) platform::StopNetworking();
}

std::string RawHttpCollector::HostAndPort() const { return "127.0.0.1:" + std::to_string(m_listener.Port()); }

std::vector<std::string> RawHttpCollector::Requests() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_requests;
}

bool RawHttpCollector::WaitForRequests(size_t count, unsigned milliseconds) const {
  std::unique_lock<std::mutex> hold(m_lock);
  // The predicate also counts requests that arrived before the wait began.
  return m_arrived.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return m_requests.size() >= count; });
}

void RawHttpCollector::Serve() {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (m_stopping) return;
    }
    platform::TcpSocket peer;
    if (m_listener.Accept(peer, kAcceptPollMs)) Collect(peer);
  }
}

void RawHttpCollector::Collect(platform::TcpSocket& peer) {
  peer.SetReceiveTimeout(kReadLimitMs);
  std::string bytes;
  char buffer[4096];
  while (!Complete(bytes)) {
    const long n = peer.Receive(buffer, sizeof buffer);
    // A timeout, error or close ends reading. Partial bytes are still answered and recorded.
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  peer.SendAll(kAnswer, sizeof kAnswer - 1);
  peer.Close();
  std::lock_guard<std::mutex> hold(m_lock);
  m_requests.push_back(bytes);
  m_arrived.notify_all();
}

std::string RawRequestBody(const std::string& request) {
  const size_t end = request.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : request.substr(end + 4);
}

std::string RawRequestHeader(const std::string& request, const std::string& name) {
  // Only the head is searched, and the marker starts with CRLF. The request line never matches,
  // and a name must match whole, case included.
  const std::string head = request.substr(0, request.find("\r\n\r\n"));
  const std::string marker = "\r\n" + name + ": ";
  const size_t at = head.find(marker);
  if (at == std::string::npos) return std::string();
  const size_t start = at + marker.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace testing_support
