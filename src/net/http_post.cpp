// A small body posted to a collector over the transfers' TLS and proxy
// set-up.
#include "net/http_post.h"

#include "net/easy_handle.h"
#include "net/proxy_setup.h"
#include "net/tls_setup.h"
#include "net/web_protocols.h"

namespace VodoZorezire {

namespace {

// Every byte is reported as taken, so libcurl reads the answer's body to its end and drops it,
// rather than writing it out or ending the transfer with a write error.
size_t DropAnswer(char*, size_t size, size_t count, void*) { return size * count; }

HeaderList MakeHeaderList(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    curl_slist* longer = curl_slist_append(list, line.c_str());
    if (!longer) break;  // out of memory: the lines so far are still a list
    list = longer;
  }
  return HeaderList(list);
}

}  // namespace

int32_t PostBody(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                 int32_t timeoutSeconds) {
  EasyHandle handle;
  CURL* curl = handle.get();
  if (!curl) return 0;
  // The list must stay alive until curl_easy_perform returns, because libcurl uses the list it is
  // given rather than a copy.
  const HeaderList lines = MakeHeaderList(headers);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, lines.get());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  LimitToWebProtocols(curl);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // The size is given explicitly, so a body holding zero bytes is sent whole rather than cut at
  // the first one.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &DropAnswer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
  ApplyTls(curl);
  ApplyProxy(curl, url);
  // Any transport failure, a time-out included, gives 0; an HTTP error status still counts as an
  // answer and is returned as it came.
  if (curl_easy_perform(curl) != CURLE_OK) return 0;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int32_t>(status);
}

}  // namespace VodoZorezire
