// The libcurl objects a request owns, each released by its owner: no path
// out of a transfer, early or late, can leak a handle or free it twice.
#pragma once

#include <curl/curl.h>

#include <memory>

#include "net/connection_share.h"
#include "net/transfer_context.h"

namespace VodoZorezire {

// One easy handle, cleaned up when it goes; the run's shared connections it
// joined stay alive until then.
class EasyHandle {
 public:
  EasyHandle() : m_curl(curl_easy_init()) {}
  ~EasyHandle() {
    if (m_curl) curl_easy_cleanup(m_curl);
  }
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;

  // Null when libcurl could not make one.
  CURL* get() const { return m_curl; }
  // Joins the context's shared connections; without a context or a share
  // the handle connects on its own.
  void JoinConnections(const CTransferContext* context) {
    m_share = context ? context->Connections() : nullptr;
    if (m_share && m_share->Handle()) curl_easy_setopt(m_curl, CURLOPT_SHARE, m_share->Handle());
  }

 private:
  CURL* m_curl;
  std::shared_ptr<ConnectionShare> m_share;
};

struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A request's own header lines; libcurl reads them until the handle's
// transfer has ended, so the list outlives it.
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

}  // namespace VodoZorezire
