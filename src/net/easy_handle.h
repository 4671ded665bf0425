// The libcurl objects a request owns, each released by its owner: no path
// out of a transfer, early or late, can leak a handle or free it twice.
#pragma once

#include <curl/curl.h>

#include <memory>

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
// joined stay alive until then.
class EasyHandle {
 public:
  EasyHandle() : m_curl(curl_easy_init()) {}
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;

  // Null when libcurl could not make one.
  CURL* get() const { return m_curl.Get(); }
  // Joins the context's shared connections; without a context or a share
  // the handle connects on its own.
  void JoinConnections(const CTransferContext* context) {
    m_share = context ? context->Connections() : nullptr;
    if (m_share && m_share->Handle()) curl_easy_setopt(m_curl.Get(), CURLOPT_SHARE, m_share->Handle());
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
