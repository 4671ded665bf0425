// The libcurl objects a request owns, each released by its owner: no path
// out of a transfer, early or late, can leak a handle or free it twice.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <utility>

#include "net/connection_share.h"
#include "net/transfer_context.h"
#include "platform/scoped_handle.h"

namespace VodoZorezire {

struct EasyTraits {
  static CURL* InvalidValue() { return nullptr; }
  static void Free(CURL* curl) { curl_easy_cleanup(curl); }
};

// A parsed URL (curl_url).
struct UrlTraits {
  static CURLU* InvalidValue() { return nullptr; }
  static void Free(CURLU* url) { curl_url_cleanup(url); }
};
using CurlUrl = platform::ScopedHandle<CURLU*, UrlTraits>;

// A string libcurl made for the caller (a URL part, an escaped text).
struct CurlStringTraits {
  static char* InvalidValue() { return nullptr; }
  static void Free(char* text) { curl_free(text); }
};
using CurlString = platform::ScopedHandle<char*, CurlStringTraits>;

// One easy handle, cleaned up when it goes; the run's shared connections it
// joined stay alive until then. A worker keeps one for all its transfers:
// libcurl's set-up of a handle (its wake-up socket pair among it) then
// happens once per worker, not once per file.
class EasyHandle {
 public:
  EasyHandle() : m_curl(curl_easy_init()) {}
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;

  // Null when libcurl could not make one.
  CURL* get() const { return m_curl.Get(); }
  // As curl_easy_init leaves a handle: no option of an earlier transfer, and
  // no pointer into one, reaches the next. What libcurl keeps across a reset
  // stays: the open connections, the caches and the joined share. A handle
  // libcurl could not make is tried again.
  void Reset() {
    if (m_curl)
      curl_easy_reset(m_curl.Get());
    else
      m_curl.Reset(curl_easy_init());
  }
  // Joins the context's shared connections; without a context or a share
  // the handle connects on its own. A handle that already joined them stays
  // as it is.
  void JoinConnections(const CTransferContext* context) {
    std::shared_ptr<ConnectionShare> share = context ? context->Connections() : nullptr;
    if (share && !share->Handle()) share.reset();
    if (share == m_share || !m_curl) return;
    // The old share is left before it may go.
    curl_easy_setopt(m_curl.Get(), CURLOPT_SHARE, share ? share->Handle() : nullptr);
    m_share = std::move(share);
  }

 private:
  // Declared first so it goes last: the handle is cleaned up while the share
  // it joined still lives.
  std::shared_ptr<ConnectionShare> m_share;
  platform::ScopedHandle<CURL*, EasyTraits> m_curl;
};

struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A request's own header lines; libcurl reads them until the handle's
// transfer has ended, so the list outlives it.
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

}  // namespace VodoZorezire
