// A failed download told by its cause, and the one line a command-line HTTP
// client would print for it.
#include "net/fetch_failure.h"

#include <curl/curl.h>

#include "platform/errors.h"

namespace VodoZorezire {

namespace {

// Falls back to the caller's wording when the outcome recorded no server, so every message still
// names something to blame.
std::string ServerOr(const FetchOutcome& outcome, const char* unknown) {
  return outcome.server.empty() ? unknown : outcome.server;
}

// The host alone: "host:port" less its port.
std::string HostOf(const FetchOutcome& outcome) {
  // rfind takes the last colon, so "host:443" gives "host"; with no colon at all, the whole server
  // text stands in, or "the server" when it is empty.
  const size_t colon = outcome.server.rfind(':');
  return colon == std::string::npos ? ServerOr(outcome, "the server") : outcome.server.substr(0, colon);
}

// Adds a suffix only for the three socket faults the platform classifies; any other code adds
// nothing, and the line then ends at the server's name.
const char* SocketFaultText(int systemError) {
  switch (platform::ClassifySystemError(systemError)) {
    case platform::SystemFault::ConnectionRefused:
      return ": connection refused";
    case platform::SystemFault::TimedOut:
      return ": timed out";
    case platform::SystemFault::Unreachable:
      return ": network unreachable";
    default:
      return "";
  }
}

FetchFailure Transport(const FetchOutcome& outcome) {
  const std::string server = ServerOr(outcome, "the server");
  // A code not listed falls to the default, which appends libcurl's own text for it.
  switch (static_cast<CURLcode>(outcome.transferCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return {FailureCause::Unreachable, "cannot resolve host " + HostOf(outcome)};
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {FailureCause::Unreachable, "cannot resolve the proxy's host"};
    case CURLE_COULDNT_CONNECT:
      return {FailureCause::Unreachable, "cannot connect to " + server + SocketFaultText(outcome.systemError)};
    case CURLE_OPERATION_TIMEDOUT:
      // With no status (httpStatus 0), the server never answered; with one, the answer had begun
      // and then stopped.
      if (outcome.httpStatus == 0) return {FailureCause::Unreachable, "no answer from " + server + ": timed out"};
      return {FailureCause::Unreachable, "the transfer from " + server + " stalled: timed out"};
    case CURLE_PEER_FAILED_VERIFICATION:
      return {FailureCause::CertificateUntrusted, "the certificate of " + HostOf(outcome) + " is not trusted"};
    default:
      return {FailureCause::Unreachable, "the connection to " + server + " failed: " +
                                             curl_easy_strerror(static_cast<CURLcode>(outcome.transferCode))};
  }
}

FetchFailure WrongStatus(const FetchOutcome& outcome) {
  const std::string status = "HTTP " + std::to_string(outcome.httpStatus);
  // Both 404 and 410 mean the server itself says the file is absent; any other status is reported
  // along with the server that gave it.
  if (outcome.httpStatus == 404 || outcome.httpStatus == 410)
    return {FailureCause::NoSuchFile, "the server has no such file (" + status + ")"};
  return {FailureCause::Other, ServerOr(outcome, "the server") + " answered " + status};
}

const char kInUse[] = "a file is in use by another program (close the game and retry)";
const char kReadOnly[] = "a file, or its folder, is read-only";

// A fault of the player's machine that the player can remove, or None.
FetchFailure LocalFault(platform::SystemFault fault) {
  switch (fault) {
    case platform::SystemFault::DiskFull:
      return {FailureCause::DiskFull, "the disk is full"};
    case platform::SystemFault::InUse:
      return {FailureCause::InUse, kInUse};
    case platform::SystemFault::Denied:
      return {FailureCause::ReadOnly, kReadOnly};
    default:
      // Any other fault yields cause None, which tells the callers to fall back to their own
      // generic message.
      return {};
  }
}

FetchFailure LocalError(const FetchOutcome& outcome) {
  const FetchFailure fault = LocalFault(platform::ClassifySystemError(outcome.systemError));
  if (fault.cause != FailureCause::None) return fault;
  std::string detail = "cannot write the file";
  if (outcome.systemError != 0) {
    std::string reason = platform::SystemErrorMessage(outcome.systemError);
    // Strips trailing newlines, carriage returns and full stops so that the system's text fits
    // after the colon: "Some reason.\r\n" becomes "Some reason".
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
      reason.pop_back();
    if (!reason.empty()) detail += ": " + reason;
  }
  return {FailureCause::Other, detail};
}

}  // namespace

// The rank order differs from the enum's numbering. DiskFull (value 4) ranks highest at 10, and
// Other (value 7) ranks 1, just above None.
int FailureCauseRank(FailureCause cause) {
  switch (cause) {
    case FailureCause::None:
      return 0;
    case FailureCause::Other:
      return 1;
    case FailureCause::Damaged:
      return 2;
    case FailureCause::NoSuchFile:
      return 3;
    case FailureCause::ReadOnly:  // one file or folder each
      return 4;
    case FailureCause::InUse:
      return 5;
    case FailureCause::Unreachable:
      return 6;
    case FailureCause::Proxy:  // behind it, the server may be fine
      return 7;
    case FailureCause::CertificateUntrusted:
      return 8;
    case FailureCause::SignatureInvalid:
      return 9;
    case FailureCause::DiskFull:
      return 10;
  }
  // Reached only for a value cast into the enum that is none of its members.
  return 0;
}

FetchFailure DescribeReplaceFailure(int systemError) {
  // The move has its own classification, so a failed rename is not read as a failed write.
  const FetchFailure fault = LocalFault(platform::ClassifyReplaceError(systemError));
  if (fault.cause != FailureCause::None) return fault;
  return {FailureCause::Other, "the file could not be moved into place"};
}

FetchFailure DescribeFetchFailure(const FetchOutcome& outcome) {
  const bool ended = outcome.result == FetchResult::Kept || outcome.result == FetchResult::Stopped;
  // A proxy fault overrides the result, so a broken proxy reports Proxy rather than Transport; a
  // kept or stopped fetch still reports nothing, even with the flag set.
  if (outcome.proxyFailed && !ended) return {FailureCause::Proxy, "the proxy refused or failed the connection"};
  switch (outcome.result) {
    case FetchResult::Kept:
    case FetchResult::Stopped:
      return {};
    case FetchResult::Transport:
      return Transport(outcome);
    case FetchResult::WrongStatus:
      return WrongStatus(outcome);
    // A refused check and an overlong body both mean the bytes are not the described file.
    case FetchResult::Rejected:
    case FetchResult::TooLong:
      return {FailureCause::Damaged, "the file arrived damaged"};
    case FetchResult::LocalError:
      return LocalError(outcome);
    case FetchResult::WrongRange:
      return {FailureCause::Other, ServerOr(outcome, "the server") + " sent other bytes than asked for"};
    case FetchResult::NotStarted:
      // The partial file could not be opened (its system code kept), or the
      // route refused the request.
      if (outcome.systemError != 0) return LocalError(outcome);
      // Without a system code, the route refused the request, and the generic line below is
      // returned.
      break;
  }
  return {FailureCause::Other, "the transfer could not start"};
}

}  // namespace VodoZorezire
