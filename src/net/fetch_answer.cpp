// Answer checks of a fetch: the headers the transfer layer reads, the
// Content-Range of a partial answer, and the server an answer came from.
#include "net/fetch_answer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "net/easy_handle.h"

namespace VodoZorezire {

namespace {

bool SameName(const std::string& name, const char* wanted) {
  if (name.size() != std::strlen(wanted)) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != wanted[i]) return false;
  return true;
}

std::string Trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// A decimal number that fills text up to `end` (one of its characters);
// false when there is none.
bool ReadNumber(const char*& text, char end, uint64_t& value) {
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  char* after = nullptr;
  value = std::strtoull(text, &after, 10);
  if (*after != end) return false;
  text = after + (end ? 1 : 0);
  return true;
}

// "bytes first-last/total", total "*" when the server does not know it (-1).
bool ParseContentRange(const std::string& value, uint64_t& first, uint64_t& last, int64_t& total) {
  if (value.compare(0, 6, "bytes ") != 0) return false;
  const char* text = value.c_str() + 6;
  if (!ReadNumber(text, '-', first) || !ReadNumber(text, '/', last) || first > last) return false;
  total = -1;
  if (std::strcmp(text, "*") == 0) return true;
  uint64_t length = 0;
  if (!ReadNumber(text, '\0', length) || last >= length) return false;
  total = static_cast<int64_t>(std::min<uint64_t>(length, std::numeric_limits<int64_t>::max()));
  return true;
}

}  // namespace

// Takes one header line of libcurl's into the answer. True at the blank line
// that ends an answer's headers.
bool ReadHeaderLine(AnswerHeaders& answer, const char* data, size_t size) {
  const std::string line = Trimmed(std::string(data, size));
  if (line.compare(0, 5, "HTTP/") == 0) {
    answer = AnswerHeaders();
    const size_t space = line.find(' ');
    if (space != std::string::npos) answer.status = std::strtol(line.c_str() + space + 1, nullptr, 10);
    return false;
  }
  if (line.empty()) return true;
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  const std::string name = line.substr(0, colon);
  const std::string value = Trimmed(line.substr(colon + 1));
  if (SameName(name, "content-range")) answer.contentRange = value;
  if (SameName(name, "etag")) answer.etag = value;
  if (SameName(name, "last-modified")) answer.lastModified = value;
  return false;
}

// A partial answer is appended to the bytes before it only when it holds
// what was asked for: its Content-Range starts at the first byte asked for,
// ends at the last one (or the resource's end), names the resource's length
// where the caller knows it, and the answer is of the version If-Range named.
// A server may answer a range with other bytes and say so; appended as if
// they started where the partial file ends, they would make a wrong file.
bool AnswersRange(const FetchTransfer& transfer, const AnswerHeaders& answer) {
  const FetchLimits& limits = transfer.request.limits;
  uint64_t first = 0, last = 0;
  int64_t total = -1;
  if (!ParseContentRange(answer.contentRange, first, last, total)) return false;
  if (limits.resourceSize >= 0 && total >= 0 && total != limits.resourceSize) return false;
  const char* asked = transfer.range.c_str();
  uint64_t askedFirst = 0, askedLast = 0;
  if (*asked != '-') {  // a suffix range ("-n") names no first byte
    if (!ReadNumber(asked, '-', askedFirst) || first != askedFirst) return false;
    const bool toTheEnd = *asked == '\0';
    if (!toTheEnd && !ReadNumber(asked, '\0', askedLast)) return false;
    if (total > 0) {
      const uint64_t end = static_cast<uint64_t>(total) - 1;
      if (last != (toTheEnd ? end : std::min(askedLast, end))) return false;
    }
  }
  if (limits.ifRange.empty()) return true;
  const std::string& named = limits.ifRange.front() == '"' ? answer.etag : answer.lastModified;
  return named.empty() || named == limits.ifRange;
}

// "host:port" of a URL, the scheme's port when it names none; empty when
// it does not parse.
std::string ServerOf(const char* url) {
  const CurlUrl parts(curl_url());
  CurlString host, port;
  if (parts && url && curl_url_set(parts.Get(), CURLUPART_URL, url, 0) == CURLUE_OK &&
      curl_url_get(parts.Get(), CURLUPART_HOST, host.Receive(), 0) == CURLUE_OK &&
      curl_url_get(parts.Get(), CURLUPART_PORT, port.Receive(), CURLU_DEFAULT_PORT) == CURLUE_OK)
    return std::string(host.Get()) + ":" + port.Get();
  return std::string();
}

}  // namespace VodoZorezire
