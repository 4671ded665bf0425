/*
 * Serves files from a folder over HTTP or HTTPS on a loopback port, built on cpp-httplib. Each
 * request is recorded, then Impl::Handle takes one Fault (the path's own, else the global one) and
 * lets it bend the answer. A fault can give a status, a redirect or silence, ignore or misplace
 * ranges, or cut short, stall, chunk, slow or endlessly repeat the body. Providers pace file bytes
 * by the throttle. Stop wakes every waiting handler through the shared condition variable before
 * it stops the library server.
 */
#include "support/test_http_server.h"

#include "platform/codepage.h"
#include "platform/tcp.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#endif

namespace fs = std::filesystem;

namespace testing_support {

// Returns the first header of exactly this name; the match is case-sensitive, and an absent header
// gives "".
std::string HeaderOf(const RequestRecord& request, const std::string& name) {
  for (const auto& header : request.headers)
    if (header.first == name) return header.second;
  return std::string();
}

// Returns the port of a probe listener that goes out of scope at once, so the port was free just
// before. Gives 0 when listening fails.
uint16_t ClosedPort() {
  platform::TcpListener probe;
  if (!probe.ListenOnLoopback()) return 0;
  return probe.Port();
}

// Each factory sets the kind and the field that kind reads: status and body, a byte count, or text
// in location. That text is a redirect target, or an ETag for ValidatorOfOldVersion.
Fault Fault::WithStatus(int status, std::string body) {
  Fault f;
  f.kind = Status;
  f.status = status;
  f.body = std::move(body);
  return f;
}

Fault Fault::DropAfterBytes(uint64_t bytes) {
  Fault f;
  f.kind = DropAfter;
  f.bytes = bytes;
  return f;
}

Fault Fault::StallAfterBytes(uint64_t bytes) {
  Fault f;
  f.kind = Stall;
  f.bytes = bytes;
  return f;
}

Fault Fault::IgnoringRange() {
  Fault f;
  f.kind = IgnoreRange;
  return f;
}

Fault Fault::RangeNotSatisfiable() {
  Fault f;
  f.kind = Unsatisfiable;
  return f;
}

Fault Fault::RedirectTo(std::string path) {
  Fault f;
  f.kind = Redirect;
  f.location = std::move(path);
  return f;
}

Fault Fault::ShortBodyBy(uint64_t missingBytes) {
  Fault f;
  f.kind = ShortBody;
  f.bytes = missingBytes;
  return f;
}

Fault Fault::ChunkedBody() {
  Fault f;
  f.kind = Chunked;
  return f;
}

Fault Fault::Silence() {
  Fault f;
  f.kind = NoAnswer;
  return f;
}

Fault Fault::EndlessBody() {
  Fault f;
  f.kind = Endless;
  return f;
}

Fault Fault::SlowBody(uint64_t bytesPerSecond) {
  Fault f;
  f.kind = Slow;
  f.bytes = bytesPerSecond;
  return f;
}

Fault Fault::RangeFromFileStart() {
  Fault f;
  f.kind = FromStart;
  return f;
}

Fault Fault::RangeTotalLargerBy(uint64_t bytes) {
  Fault f;
  f.kind = WrongTotal;
  f.bytes = bytes;
  return f;
}

Fault Fault::MisplacedRange() {
  Fault f;
  f.kind = Misplaced;
  return f;
}

Fault Fault::ValidatorOfOldVersion(std::string etag) {
  Fault f;
  f.kind = OldETag;
  f.location = std::move(etag);
  return f;
}

// Returns a changed copy, so it chains after a factory. Take counts a positive times down and
// clears the fault at zero.
Fault Fault::Times(int count) const {
  Fault f = *this;
  f.times = count;
  return f;
}

Fault Fault::OnlyFor(std::string requestMethod) const {
  Fault f = *this;
  f.method = std::move(requestMethod);
  return f;
}

namespace {

constexpr size_t kChunk = 64 * 1024;

// A single range "bytes=a-b", "bytes=a-" or "bytes=-n". Anything else
// (several ranges, bad syntax) is ignored as the HTTP rules allow, and the
// whole file is served.
struct ByteRange {
  bool present = false;
  bool satisfiable = false;
  uint64_t first = 0;
  uint64_t length = 0;
};

// Digits only, 1 to 19 of them, so the value fits in 64 bits.
bool ParseNumber(const std::string& s, uint64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// For a 1000-byte file, "bytes=100-199" gives first 100 and length 100, "bytes=900-" gives 900 and
// 100, and "bytes=-300" gives 700 and 300. "bytes=1000-" is present but unsatisfiable, which leads
// to 416. "bytes=5-2" and "bytes=1-2,4-5" are not present, so the whole file goes out.
ByteRange ParseRange(const std::string& header, uint64_t size) {
  ByteRange r;
  const std::string prefix = "bytes=";
  if (header.compare(0, prefix.size(), prefix) != 0) return r;
  const std::string ranges = header.substr(prefix.size());
  const size_t dash = ranges.find('-');
  if (dash == std::string::npos || ranges.find(',') != std::string::npos) return r;
  const std::string a = ranges.substr(0, dash), b = ranges.substr(dash + 1);
  uint64_t first = 0, last = 0;
  if (a.empty()) {  // suffix: the last n bytes
    if (!ParseNumber(b, last)) return r;
    r.present = true;
    // A zero-byte suffix, or any suffix of an empty file, is present but unsatisfiable.
    if (last == 0 || size == 0) return r;
    r.satisfiable = true;
    r.length = std::min(last, size);
    r.first = size - r.length;
    return r;
  }
  if (!ParseNumber(a, first)) return r;
  if (b.empty()) {
    last = size ? size - 1 : 0;
  } else {
    if (!ParseNumber(b, last) || last < first) return r;
    // An end past the file is clamped, so bytes=0-5000 on 1000 bytes serves 0 to 999.
    last = std::min(last, size ? size - 1 : 0);
  }
  r.present = true;
  // A start at or past the end is unsatisfiable, so every such range on an empty file is.
  if (first >= size) return r;
  r.satisfiable = true;
  r.first = first;
  r.length = last - first + 1;
  return r;
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") from seconds since 1970,
// by the civil calendar's arithmetic: gmtime is not safe on server threads.
std::string HttpDate(int64_t seconds) {
  static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Traced for 0 seconds: days 0, z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10. That gives
  // day 1, month 1 and year 369 + 1600 + 1 = 1970, with kDays[0] Thu, so the result is Thu, 01 Jan
  // 1970 00:00:00 GMT. The computed year starts in March, hence the added year for January and
  // February.
  const int64_t days = seconds / 86400, rest = seconds % 86400;
  const int64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char out[64];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[days % 7], static_cast<int>(day),
                kMonths[month - 1], static_cast<int>(year), static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return out;
}

struct Validators {
  std::string etag;
  std::string lastModified;
};

// Requires a leading '/' and rejects any segment that is "." or ".." or that holds a backslash.
// Empty segments, as from a trailing or double slash, pass.
bool SafePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    if (segment == ".." || segment == "." || segment.find('\\') != std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// State shared by the library's handler threads and the test thread. The fields from lock down are
// guarded by it, except bytesSent, which is atomic.
struct TestHttpServer::Impl {
  std::string root;
  bool tls = false;
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  // Stays -1 until the first bind, then is kept so that Restart binds the same port.
  int port = -1;
  bool running = false;

  mutable std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::string, Fault> faults;
  Fault global;
  uint64_t throttle = 0;
  std::vector<RequestRecord> requests;
  std::atomic<uint64_t> bytesSent{0};
  bool etags = true;
  bool lastModifieds = true;
  // Seconds to add to the file clock's count for the system clock's, taken
  // once so that a file's Last-Modified never wavers between answers.
  const int64_t fileClockToUnix =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
      std::chrono::duration_cast<std::chrono::seconds>(fs::file_time_type::clock::now().time_since_epoch()).count();

  // Joins root and the request path as UTF-8 text before converting them to a wide path.
  fs::path FileOf(const std::string& path) const { return fs::path(platform::Utf8ToUtf16(root + path)); }

  // Both validators the file has now, whether served or not.
  Validators ValidatorsOf(const fs::path& file) const {
    std::error_code ec;
    const auto modified = fs::last_write_time(file, ec).time_since_epoch();
    const uint64_t size = fs::file_size(file, ec);
    char etag[64];
    // The ETag quotes the modification count and the size in hex, so it changes when either does;
    // a size of 255 ends in -ff.
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(modified.count()),
                  static_cast<unsigned long long>(size));
    const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(modified).count() + fileClockToUnix;
    return {etag, HttpDate(seconds)};
  }

  // An If-Range matches when it names a validator the file has and serves.
  bool IfRangeHolds(const std::string& ifRange, const Validators& now) {
    std::lock_guard<std::mutex> hold(lock);
    return (etags && ifRange == now.etag) || (lastModifieds && ifRange == now.lastModified);
  }

  void SetValidatorHeaders(httplib::Response& res, const Validators& now, const Fault& fault) {
    std::lock_guard<std::mutex> hold(lock);
    if (fault.kind == Fault::OldETag) {
      res.set_header("ETag", fault.location);
      return;
    }
    if (etags) res.set_header("ETag", now.etag);
    if (lastModifieds) res.set_header("Last-Modified", now.lastModified);
  }

  // Waits for the duration; false when the server is stopping.
  bool Pause(std::chrono::steady_clock::duration d) {
    std::unique_lock<std::mutex> hold(lock);
    // wait_for with a predicate returns true once stopping is set, so the pause reports false.
    // Stop's notify_all ends it early.
    return !wake.wait_for(hold, d, [this] { return stopping; });
  }

  void WaitForStop() {
    std::unique_lock<std::mutex> hold(lock);
    wake.wait(hold, [this] { return stopping; });
  }

  // A fault for another method, or a Misplaced fault on an unranged request, is passed over
  // without using a count. Otherwise Take returns a copy and clears the slot when a positive count
  // reaches zero.
  static Fault Take(Fault& slot, const std::string& method, bool ranged) {
    if (!slot.method.empty() && slot.method != method) return Fault();
    if (slot.kind == Fault::Misplaced && !ranged) return Fault();
    Fault f = slot;
    if (slot.times > 0 && --slot.times == 0) slot = Fault();
    return f;
  }

  Fault TakeFault(const std::string& path, const std::string& method, bool ranged) {
    std::lock_guard<std::mutex> hold(lock);
    auto it = faults.find(path);
    if (it != faults.end()) {
      Fault f = Take(it->second, method, ranged);
      // An exhausted entry is erased so that the path falls back to the global fault. While the
      // entry stands, the global fault is never consulted for that path, even when the method does
      // not match.
      if (it->second.kind == Fault::None) faults.erase(it);
      return f;
    }
    return Take(global, method, ranged);
  }

  // Sends body bytes [from, from + count) of the file, paced by the throttle;
  // false when the connection or the server went away.
  // A fixed rate (bytes per second) overrides the throttle; 0 follows it.
  bool SendFileBytes(std::ifstream& in, uint64_t fileOffset, uint64_t from, uint64_t count, httplib::DataSink& sink,
                     uint64_t fixedRate = 0) {
    std::vector<char> buffer(kChunk);
    uint64_t done = 0;
    uint64_t pacedRate = 0, pacedFrom = 0;
    std::chrono::steady_clock::time_point pacedStart;
    while (done < count) {
      uint64_t rate;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (stopping) return false;
        rate = fixedRate ? fixedRate : throttle;
      }
      size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, count - done));
      if (rate > 0) {
        // Paced from the last chunk on, so that a changed rate holds at once.
        if (rate != pacedRate) {
          pacedRate = rate;
          // Restarting the pacing base here keeps earlier bytes at the old rate from counting
          // against the new one.
          pacedFrom = done;
          pacedStart = std::chrono::steady_clock::now();
        }
        // Pieces are a fiftieth of the rate and at least one byte. At 10000 bytes/s each piece is
        // 200 bytes, due 20 ms after the previous one.
        n = static_cast<size_t>(std::min<uint64_t>(n, std::max<uint64_t>(1, rate / 50)));
        // Due times count from the pacing base, so sleep overshoot does not add up.
        const auto due = pacedStart + std::chrono::microseconds((done - pacedFrom) * 1000000 / rate);
        const auto now = std::chrono::steady_clock::now();
        if (due > now && !Pause(due - now)) return false;
      } else {
        pacedRate = 0;
      }
      // Each piece seeks afresh, so no read position is shared between calls. A short read ends
      // the answer.
      in.seekg(static_cast<std::streamoff>(fileOffset + from + done));
      in.read(buffer.data(), static_cast<std::streamsize>(n));
      if (in.gcount() != static_cast<std::streamsize>(n)) return false;
      if (!sink.write(buffer.data(), n)) return false;
      bytesSent += n;
      done += n;
    }
    return true;
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    const std::string rangeHeader = req.get_header_value("Range");
    {
      std::lock_guard<std::mutex> hold(lock);
      // Recorded before any fault or check, so rejected and 404 requests are listed too.
      requests.push_back({req.method, req.path, rangeHeader, req.body, {req.headers.begin(), req.headers.end()}});
    }
    // The library would apply the parsed ranges to our answer on its own;
    // each fault decides alone what goes out. The request object is the
    // library's own non-const local, handed to us as const.
    const_cast<httplib::Request&>(req).ranges.clear();

    // A request counts as ranged when it has any Range header, parsed or not.
    const Fault fault = TakeFault(req.path, req.method, !rangeHeader.empty());
    switch (fault.kind) {
      case Fault::Status:
        res.status = fault.status;
        res.set_content(fault.body, "text/html");
        return;
      case Fault::NoAnswer:
        // Holds this handler thread until Stop, then answers a connection that may already be
        // gone.
        WaitForStop();
        res.status = 503;
        return;
      case Fault::Redirect:
        res.status = 302;
        res.set_header("Location", fault.location);
        res.set_content("moved", "text/plain");
        return;
      default:
        break;
    }
    // A POST reaches this point only to meet a fault above; otherwise it gets 405.
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      res.set_content("method not allowed", "text/plain");
      return;
    }
    // Request paths are UTF-8; a wide path names the same file on every
    // system, whatever its narrow code page.
    const fs::path file = FileOf(req.path);
    std::error_code ec;
    // The request text is checked first, and is_regular_file turns away folders and missing names.
    if (!SafePath(req.path) || !fs::is_regular_file(file, ec)) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    const uint64_t size = fs::file_size(file, ec);
    if (ec) {
      res.status = 500;
      return;
    }
    if (fault.kind == Fault::Unsatisfiable) {
      res.status = 416;
      // Answers 416 with the file's size, whatever range was asked for.
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }

    const Validators now = ValidatorsOf(file);
    const std::string ifRange = req.get_header_value("If-Range");
    // An If-Range matching no served validator drops the range, so the whole file goes out with
    // 200.
    const bool rangeStands = ifRange.empty() || IfRangeHolds(ifRange, now);
    SetValidatorHeaders(res, now, fault);

    uint64_t first = 0, length = size;
    res.status = 200;
    if (!rangeHeader.empty() && fault.kind != Fault::IgnoreRange && rangeStands) {
      const ByteRange r = ParseRange(rangeHeader, size);
      if (r.present && !r.satisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
      }
      if (r.present) {
        // FromStart announces the requested range but sends from offset 0.
        first = fault.kind == Fault::FromStart ? 0 : r.first;
        length = r.length;
        const uint64_t total = fault.kind == Fault::WrongTotal ? size + fault.bytes : size;
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) +
                                            "/" + std::to_string(total));
        // The announced range stays right, but the bytes shift one back, or one forward at 0: a
        // request for 100-199 is sent bytes 99-198.
        if (fault.kind == Fault::Misplaced) first = first > 0 ? first - 1 : first + 1;
      }
    }
    res.set_header("Accept-Ranges", "bytes");

    // What is announced, what is sent, and how the answer ends.
    uint64_t announced = length, sent = length;
    bool stall = false;
    // The announced length becomes Content-Length. DropAfter and Stall send fewer bytes, and
    // ShortBody announces more than is sent.
    switch (fault.kind) {
      case Fault::DropAfter:
        sent = std::min(fault.bytes, length);
        break;
      case Fault::Stall:
        sent = std::min(fault.bytes, length);
        stall = true;
        break;
      case Fault::ShortBody:
        announced = length + fault.bytes;
        break;
      default:
        break;
    }
    // An empty body needs no provider. Chunked still uses one so that the answer is chunked.
    if (announced == 0 && fault.kind != Fault::Chunked) return;  // Content-Length: 0

    // Shared by the provider lambdas, which run after this call returns.
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (fault.kind == Fault::Chunked) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [this, in, first, length](size_t offset, httplib::DataSink& sink) {
                                         // The offset is what has been sent so far, so one call
                                         // sends the rest and ends the body.
                                         if (!SendFileBytes(*in, first, offset, length - offset, sink)) return false;
                                         sink.done();
                                         return true;
                                       });
      return;
    }
    if (fault.kind == Fault::Endless) {
      // Called again and again with the total sent so far; never done.
      res.set_chunked_content_provider("application/octet-stream",
                                       [this, in, first, length](size_t offset, httplib::DataSink& sink) {
                                         if (length == 0) return false;
                                         // Repeats the range: offset 2500 on 1000 bytes resumes at
                                         // byte 500.
                                         const uint64_t at = offset % length;
                                         return SendFileBytes(*in, first, at, length - at, sink);
                                       });
      return;
    }
    const uint64_t fixedRate = fault.kind == Fault::Slow ? fault.bytes : 0;
    res.set_content_provider(
        static_cast<size_t>(announced), "application/octet-stream",
        [this, in, first, sent, announced, stall, fixedRate](size_t offset, size_t, httplib::DataSink& sink) {
          // A later call at or past sent skips sending and goes straight to ending the answer.
          if (offset < sent && !SendFileBytes(*in, first, offset, sent - offset, sink, fixedRate)) return false;
          if (sent == announced) return true;
          // Cut short: a stall keeps the connection open and silent until
          // the server stops; the others close it here.
          if (stall) WaitForStop();
          return false;
        });
  }
};

namespace {

void StartServer(TestHttpServer::Impl& impl) {
  // A TLS server built without OpenSSL has no server object, and an invalid one is not started;
  // started() then stays false.
  if (!impl.server || !impl.server->is_valid()) return;
  httplib::Server& server = *impl.server;
  // Short idle limits, so that no server thread lingers at teardown.
  server.set_keep_alive_timeout(1);
  server.set_read_timeout(2, 0);
  server.set_pre_routing_handler([&impl](const httplib::Request& req, httplib::Response& res) {
    // A POST goes through the route below, which has its body read first.
    if (req.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
    impl.Handle(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Any POST path matches the pattern and reaches Handle with its body read.
  server.Post(".*", [&impl](const httplib::Request& req, httplib::Response& res) { impl.Handle(req, res); });
  if (impl.port > 0) {
    // Back on the port it had: a server that went away and returned.
    if (!server.bind_to_port("127.0.0.1", impl.port)) return;
  } else {
    impl.port = server.bind_to_any_port("127.0.0.1");
  }
  if (impl.port <= 0) return;
  // Binds server by reference; Stop joins this thread before Restart replaces the server.
  impl.listener = std::thread([&server] { server.listen_after_bind(); });
  // stop() only takes effect once the accept loop runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A server that is not running within ten seconds counts as not started.
  impl.running = server.is_running();
}

}  // namespace

TestHttpServer::TestHttpServer(std::string root) : impl_(new Impl) {
  impl_->root = std::move(root);
  impl_->server.reset(new httplib::Server());
  StartServer(*impl_);
}

// Without OpenSSL the server stays empty, so StartServer returns at once.
TestHttpServer::TestHttpServer(std::string root, const std::string& certPath, const std::string& keyPath)
    : impl_(new Impl) {
  impl_->root = std::move(root);
  impl_->tls = true;
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  impl_->server.reset(new httplib::SSLServer(certPath.c_str(), keyPath.c_str()));
#else
  (void)certPath;
  (void)keyPath;
#endif
  StartServer(*impl_);
}

TestHttpServer::~TestHttpServer() { Stop(); }

bool TestHttpServer::TlsAvailable() {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  return true;
#else
  return false;
#endif
}

bool TestHttpServer::started() const { return impl_->running; }

int TestHttpServer::port() const { return impl_->port; }

std::string TestHttpServer::Url(const std::string& path) const { return UrlWithHost("127.0.0.1", path); }

std::string TestHttpServer::UrlWithHost(const std::string& host, const std::string& path) const {
  return std::string(impl_->tls ? "https://" : "http://") + host + ":" + std::to_string(port()) + path;
}

void TestHttpServer::SetFault(const std::string& path, Fault fault) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  // Replaces any fault already set for this exact request path.
  impl_->faults[path] = std::move(fault);
}

void TestHttpServer::SetGlobalFault(Fault fault) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  impl_->global = std::move(fault);
}

void TestHttpServer::ClearFaults() {
  std::lock_guard<std::mutex> hold(impl_->lock);
  impl_->faults.clear();
  impl_->global = Fault();
}

void TestHttpServer::SetThrottle(uint64_t bytesPerSecond) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  impl_->throttle = bytesPerSecond;
}

void TestHttpServer::ServeValidators(bool etag, bool lastModified) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  impl_->etags = etag;
  impl_->lastModifieds = lastModified;
}

std::string TestHttpServer::ETagOf(const std::string& path) const {
  // Computed from the file now, whether or not answers carry it.
  return impl_->ValidatorsOf(impl_->FileOf(path)).etag;
}

std::string TestHttpServer::LastModifiedOf(const std::string& path) const {
  return impl_->ValidatorsOf(impl_->FileOf(path)).lastModified;
}

uint64_t TestHttpServer::BytesSent() const { return impl_->bytesSent.load(); }

std::vector<RequestRecord> TestHttpServer::Requests() const {
  std::lock_guard<std::mutex> hold(impl_->lock);
  return impl_->requests;
}

// Filters a copy, so the lock is not held while filtering.
std::vector<RequestRecord> TestHttpServer::RequestsFor(const std::string& path) const {
  std::vector<RequestRecord> out;
  for (const RequestRecord& r : Requests())
    if (r.path == path) out.push_back(r);
  return out;
}

void TestHttpServer::ClearRequests() {
  std::lock_guard<std::mutex> hold(impl_->lock);
  impl_->requests.clear();
}

// stopping is set under the lock before notify_all, so no Pause or WaitForStop misses it. The
// library then stops and the listener is joined. A second call finds nothing to stop or join.
void TestHttpServer::Stop() {
  {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  if (impl_->running) impl_->server->stop();
  if (impl_->listener.joinable()) impl_->listener.join();
  impl_->running = false;
}

bool TestHttpServer::Restart() {
  // Restart builds only a plain server, so a TLS server refuses. Faults, requests and the throttle
  // carry over.
  if (impl_->tls) return false;
  Stop();
  {
    std::lock_guard<std::mutex> hold(impl_->lock);
    // Cleared only after the old server is gone, so the new server's handlers are not cut off.
    impl_->stopping = false;
  }
  impl_->server.reset(new httplib::Server());
  StartServer(*impl_);
  return impl_->running;
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
namespace {

// Deleters that free keys and certificates on every early return.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// Sets issuer and subject in the context, which the key identifier extensions need. The extension
// is freed whether adding succeeds or not.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

Cert MakeCert(EVP_PKEY* key, const char* commonName, long serial, X509* issuer) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  // Version value 2 is X.509 v3, which extensions need; the certificate is valid from an hour ago
  // for seven days.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // Without an issuer, the certificate names itself, as a self-signed CA does.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

// Writes the certificate if given, else the key unencrypted. Both the write and the close must
// succeed.
bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok =
      cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// Signs both certificates with the CA key and writes ca.pem, server.pem and server.key into dir.
// out's paths are set even if a write fails.
bool MakeTestCertificates(const std::string& dir, const std::string& host, TestCertificates& out) {
  Pkey caKey(EVP_EC_gen("P-256"));
  Pkey serverKey(EVP_EC_gen("P-256"));
  if (!caKey || !serverKey) return false;

  Cert ca = MakeCert(caKey.get(), "Tarvo test CA", 1, nullptr);
  if (!ca || !AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0)
    return false;

  const bool isAddress = host.find_first_not_of("0123456789.") == std::string::npos;
  const std::string altName = (isAddress ? "IP:" : "DNS:") + host;
  Cert server = MakeCert(serverKey.get(), host.c_str(), 2, ca.get());
  if (!server || !AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(server.get(), ca.get(), NID_subject_alt_name, altName.c_str()) ||
      !AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      !AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
      X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0)
    return false;

  out.caPath = dir + "/ca.pem";
  out.certPath = dir + "/server.pem";
  out.keyPath = dir + "/server.key";
  return WritePem(out.caPath, ca.get(), nullptr) && WritePem(out.certPath, server.get(), nullptr) &&
         WritePem(out.keyPath, nullptr, serverKey.get());
}
#else
// Without OpenSSL nothing is made and out is left untouched.
bool MakeTestCertificates(const std::string&, const std::string&, TestCertificates&) { return false; }
#endif

}  // namespace testing_support
