// A small HTTP/1.1 server inside the test process, on a free port of
// 127.0.0.1 only. It serves the files of one folder (HEAD, GET, single byte
// ranges with 206 and Content-Range, 416 when unsatisfiable) and can be told
// to misbehave per path or for every path, so that transfer code meets the
// faults of real networks and servers: error statuses, dropped and stalled
// connections, ignored ranges, redirects, short bodies, chunked and endless
// bodies and slow lines. Every request is logged with its Range header.
// File answers carry validators as a static server's do (an ETag made of the
// file's modification time and size, and Last-Modified), and a range request
// with an If-Range that no longer matches gets the whole file with 200.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct Fault {
  enum Kind {
    None,
    Status,         // answer `status` with `body`
    DropAfter,      // announce the full length, send `bytes` body bytes, close
    Stall,          // send `bytes` body bytes, then nothing until the server stops
    IgnoreRange,    // answer a range request with 200 and the whole file
    Unsatisfiable,  // answer 416
    Redirect,       // answer 302 with Location `location` (a path on this server, or a whole URL)
    ShortBody,      // announce `bytes` more than the body, send the body, close
    Chunked,        // no Content-Length: chunked transfer coding
    NoAnswer,       // read the request, answer nothing until the server stops
    Endless,        // no Content-Length: the file over and over until the client leaves
    Slow,           // the body at `bytes` bytes per second, whatever the throttle
    FromStart,      // answer a range with 206 and as many bytes from the file's start, saying so
    WrongTotal,     // answer a range rightly, but name a total `bytes` larger in Content-Range
    OldETag,        // answer as usual, but with ETag `location` and no Last-Modified
    Misplaced,      // answer a range with 206 and its own Content-Range, but bytes from one byte earlier
                    // (requests without a range pass and do not count)
  };
  Kind kind = None;
  int status = 0;
  std::string body;
  uint64_t bytes = 0;
  std::string location;
  // How many requests the fault applies to before it clears itself; -1 for
  // all of them.
  int times = -1;
  // Only requests of this method meet the fault (and count for `times`);
  // empty for every method.
  std::string method;

  static Fault WithStatus(int status, std::string body = std::string());
  static Fault DropAfterBytes(uint64_t bytes);
  static Fault StallAfterBytes(uint64_t bytes);
  static Fault IgnoringRange();
  static Fault RangeNotSatisfiable();
  static Fault RedirectTo(std::string path);
  static Fault ShortBodyBy(uint64_t missingBytes);
  static Fault ChunkedBody();
  static Fault Silence();
  static Fault EndlessBody();
  static Fault SlowBody(uint64_t bytesPerSecond);
  static Fault RangeFromFileStart();
  static Fault RangeTotalLargerBy(uint64_t bytes);
  // The validator of an earlier version of the file: as if it was replaced
  // right after this answer.
  static Fault ValidatorOfOldVersion(std::string etag);
  // A range answered rightly in every header, but with bytes from the wrong
  // place: only a check of the bytes themselves finds it.
  static Fault MisplacedRange();
  Fault Times(int count) const;
  Fault OnlyFor(std::string requestMethod) const;
};

struct RequestRecord {
  std::string method;
  std::string path;
  std::string range;  // the Range header as sent, empty when none
  std::string body;
  // Every header, names as the client wrote them.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The value of the request's first header of that name, empty when none.
std::string HeaderOf(const RequestRecord& request, const std::string& name);

// A port on 127.0.0.1 where nobody listens: a connection there is refused.
uint16_t ClosedPort();

class TestHttpServer {
 public:
  // Serves the files under `root`. Starts at once; check started().
  explicit TestHttpServer(std::string root);
  // HTTPS with a PEM certificate chain and key; only where the test build's
  // HTTP library has TLS (see TlsAvailable()).
  TestHttpServer(std::string root, const std::string& certPath, const std::string& keyPath);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  static bool TlsAvailable();

  bool started() const;
  int port() const;
  // "http://127.0.0.1:<port>" + path (https for a TLS server).
  std::string Url(const std::string& path) const;
  // The same with a host name instead of the address.
  std::string UrlWithHost(const std::string& host, const std::string& path) const;

  void SetFault(const std::string& path, Fault fault);
  void SetGlobalFault(Fault fault);  // for paths without a fault of their own
  void ClearFaults();
  // Caps every body at this many bytes per second; 0 for none. A body that
  // is under way follows a new rate from its next bytes on.
  void SetThrottle(uint64_t bytesPerSecond);
  // Which validators file answers carry; both by default.
  void ServeValidators(bool etag, bool lastModified);
  // The validators the file at `path` has now.
  std::string ETagOf(const std::string& path) const;
  std::string LastModifiedOf(const std::string& path) const;
  // Body bytes handed to the connections so far, all requests together.
  uint64_t BytesSent() const;

  std::vector<RequestRecord> Requests() const;
  std::vector<RequestRecord> RequestsFor(const std::string& path) const;
  void ClearRequests();

  // Ends stalled and throttled answers, closes the listening socket and
  // waits for every server thread. Idempotent; the destructor calls it.
  void Stop();
  // A plain server that stopped listens again on the same port, with its
  // files, faults and records as they were; false when the port is taken.
  bool Restart();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A self-signed CA and a server certificate it signed for `host` (an IP
// address or a DNS name), written as PEM files into `dir`. False where TLS
// is not available or generation failed.
struct TestCertificates {
  std::string caPath;
  std::string certPath;
  std::string keyPath;
};
bool MakeTestCertificates(const std::string& dir, const std::string& host, TestCertificates& out);

}  // namespace testing_support
