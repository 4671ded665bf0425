// Answer checks of a fetch: the headers of an answer, whether a partial
// answer holds the range asked for, and the server an answer came from.
#pragma once

#include <cstddef>
#include <string>

#include "net/fetch.h"

namespace VodoZorezire {

// The headers of one answer that the transfer layer reads. The answer of a
// redirect comes first and is replaced by the next.
struct AnswerHeaders {
  long status = 0;
  std::string contentRange;
  std::string etag;
  std::string lastModified;

  // What If-Range may carry: the ETag unless it is weak, else Last-Modified.
  std::string Validator() const { return !etag.empty() && etag.compare(0, 2, "W/") != 0 ? etag : lastModified; }
};

// Takes one header line of libcurl's into the answer. True at the blank line
// that ends an answer's headers.
bool ReadHeaderLine(AnswerHeaders& answer, const char* data, size_t size);

// Whether a partial answer holds the range the transfer asked for, of the
// version it named.
bool AnswersRange(const FetchTransfer& transfer, const AnswerHeaders& answer);

// "host:port" of a URL, the scheme's port when it names none; empty when
// it does not parse.
std::string ServerOf(const char* url);

}  // namespace VodoZorezire
