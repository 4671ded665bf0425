// The connections, DNS answers and TLS sessions the transfers of one run
// share, each kind under its own lock.
#include "net/connection_share.h"

#include <curl/curl.h>

namespace VodoZorezire {

namespace {

void LockShared(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<ConnectionShare*>(self)->LockFor(static_cast<int>(data)).lock();
}

void UnlockShared(CURL*, curl_lock_data data, void* self) {
  static_cast<ConnectionShare*>(self)->LockFor(static_cast<int>(data)).unlock();
}

}  // namespace

ConnectionShare::ConnectionShare() {
  CURLSH* share = curl_share_init();
  if (!share) return;
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &LockShared);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &UnlockShared);
  curl_share_setopt(share, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  m_share = share;
}

// Every easy handle that used the share is gone: transfers hold the share
// for as long as their handle lives.
ConnectionShare::~ConnectionShare() {
  if (m_share) curl_share_cleanup(static_cast<CURLSH*>(m_share));
}

}  // namespace VodoZorezire
