// What the transfers of one run share: libcurl's connection cache, its DNS
// cache and its TLS sessions. Each worker keeps its own easy handle, and
// every handle of a run takes a connection that an earlier transfer left
// open to the same server, instead of paying a TCP (and TLS) handshake per
// request. The share is created with the run and lives as long as any
// handle that joined it (handles hold it by shared_ptr).
#pragma once

#include <memory>
#include <mutex>

namespace VodoZorezire {

class ConnectionShare {
 public:
  ConnectionShare();
  ~ConnectionShare();
  ConnectionShare(const ConnectionShare&) = delete;
  ConnectionShare& operator=(const ConnectionShare&) = delete;

  // The CURLSH* to set as CURLOPT_SHARE; null when libcurl could not make
  // one (transfers then open their own connections, as without a share).
  void* Handle() const { return m_share; }
  // The lock of one kind of shared data (libcurl's lock callbacks take it):
  // a mutex per kind, so a DNS lookup never waits for the connection cache.
  std::mutex& LockFor(int data) { return m_locks[data >= 0 && data < kLockSlots ? data : 0]; }

 private:
  static constexpr int kLockSlots = 8;  // covers libcurl's CURL_LOCK_DATA_* values
  std::mutex m_locks[kLockSlots];
  void* m_share = nullptr;
};

}  // namespace VodoZorezire
