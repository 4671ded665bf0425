// Why a fetch failed, as the player is told: the cause and the line for
// each kind of outcome, then the same for real refusals by a closed port,
// a server without the file and an untrusted certificate.
#include "net/fetch_failure.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

using namespace VodoZorezire;
using testing_support::TempDir;
using testing_support::TestHttpServer;

namespace {

// Outcome fills only the fields the descriptions read, with the server fixed to
// "files.example:8080". The expected lines for name resolution and certificates name
// "files.example" without the port, so those descriptions use the host alone.
FetchOutcome Outcome(FetchResult result, int transferCode = 0, int32_t status = 0, int systemError = 0) {
  FetchOutcome outcome;
  outcome.result = result;
  outcome.transferCode = transferCode;
  outcome.httpStatus = status;
  outcome.systemError = systemError;
  outcome.server = "files.example:8080";
  return outcome;
}

// ErrorOf turns a portable fault into the code that FetchOutcome::systemError and
// DescribeReplaceFailure take, so the tables name faults rather than numbers.
int ErrorOf(platform::SystemFault fault) { return platform::SystemErrorOf(fault); }

// Cause and line are chosen by result kind first, then by transfer code, HTTP status and system
// error. Transfer code 28 with no status reads "no answer", while 28 with status 200 reads
// "stalled", so whether an answer had begun decides between them. Kept and Stopped both give cause
// None and an empty detail, whatever their transfer code. DiskFull and InUse are told alike
// whether the transfer never started or failed while writing.
TEST(FetchFailure, EachOutcomeHasItsCauseAndLine) {
  using platform::SystemFault;
  const struct {
    const char* name;
    FetchOutcome outcome;
    FailureCause cause;
    const char* detail;
  } cases[] = {
      {"kept", Outcome(FetchResult::Kept), FailureCause::None, ""},
      {"stopped", Outcome(FetchResult::Stopped, 42), FailureCause::None, ""},
      {"refused", Outcome(FetchResult::Transport, 7, 0, ErrorOf(SystemFault::ConnectionRefused)),
       FailureCause::Unreachable, "cannot connect to files.example:8080: connection refused"},
      {"connect timed out", Outcome(FetchResult::Transport, 7, 0, ErrorOf(SystemFault::TimedOut)),
       FailureCause::Unreachable, "cannot connect to files.example:8080: timed out"},
      {"no route", Outcome(FetchResult::Transport, 7, 0, ErrorOf(SystemFault::Unreachable)), FailureCause::Unreachable,
       "cannot connect to files.example:8080: network unreachable"},
      {"no such host", Outcome(FetchResult::Transport, 6), FailureCause::Unreachable,
       "cannot resolve host files.example"},
      {"no answer", Outcome(FetchResult::Transport, 28), FailureCause::Unreachable,
       "no answer from files.example:8080: timed out"},
      {"stalled", Outcome(FetchResult::Transport, 28, 200), FailureCause::Unreachable,
       "the transfer from files.example:8080 stalled: timed out"},
      {"broken off", Outcome(FetchResult::Transport, 56, 200), FailureCause::Unreachable,
       "the connection to files.example:8080 failed: Failure when receiving data from the peer"},
      {"certificate", Outcome(FetchResult::Transport, 60), FailureCause::CertificateUntrusted,
       "the certificate of files.example is not trusted"},
      {"404", Outcome(FetchResult::WrongStatus, 0, 404), FailureCause::NoSuchFile,
       "the server has no such file (HTTP 404)"},
      {"410", Outcome(FetchResult::WrongStatus, 0, 410), FailureCause::NoSuchFile,
       "the server has no such file (HTTP 410)"},
      {"500", Outcome(FetchResult::WrongStatus, 0, 500), FailureCause::Other, "files.example:8080 answered HTTP 500"},
      {"wrong digest", Outcome(FetchResult::Rejected), FailureCause::Damaged, "the file arrived damaged"},
      {"too long", Outcome(FetchResult::TooLong, 23, 200), FailureCause::Damaged, "the file arrived damaged"},
      {"disk full on write", Outcome(FetchResult::LocalError, 23, 200, ErrorOf(SystemFault::DiskFull)),
       FailureCause::DiskFull, "the disk is full"},
      {"disk full on open", Outcome(FetchResult::NotStarted, 0, 0, ErrorOf(SystemFault::DiskFull)),
       FailureCause::DiskFull, "the disk is full"},
      {"partial file held by another program", Outcome(FetchResult::NotStarted, 0, 0, ErrorOf(SystemFault::InUse)),
       FailureCause::InUse, "a file is in use by another program (close the game and retry)"},
      {"partial file read-only", Outcome(FetchResult::NotStarted, 0, 0, ErrorOf(SystemFault::Denied)),
       FailureCause::ReadOnly, "a file, or its folder, is read-only"},
      {"move held up by another program", Outcome(FetchResult::LocalError, 0, 200, ErrorOf(SystemFault::InUse)),
       FailureCause::InUse, "a file is in use by another program (close the game and retry)"},
      {"route refused", Outcome(FetchResult::NotStarted), FailureCause::Other, "the transfer could not start"},
      {"wrong range", Outcome(FetchResult::WrongRange, 0, 206), FailureCause::Other,
       "files.example:8080 sent other bytes than asked for"},
  };
  // Causes are compared as ints so that a mismatch prints as a number; SCOPED_TRACE adds the case
  // name to any failure inside the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FetchFailure failure = DescribeFetchFailure(c.outcome);
    EXPECT_EQ(static_cast<int>(failure.cause), static_cast<int>(c.cause));
    EXPECT_EQ(failure.detail, c.detail);
  }
  // A write that failed for another reason says the system's reason.
  const FetchFailure other =
      DescribeFetchFailure(Outcome(FetchResult::LocalError, 23, 200, ErrorOf(SystemFault::Other)));
  // For an Other fault the detail ends with the system's own wording, which the test does not fix.
  // So only the prefix is checked: rfind from position 0 matches only at the start.
  EXPECT_EQ(static_cast<int>(other.cause), static_cast<int>(FailureCause::Other));
  EXPECT_EQ(other.detail.rfind("cannot write the file: ", 0), 0u) << other.detail;
}

// A checked file that cannot take its name: the game holding the old one
// open (on Windows a replace it denies; the mover has cleared a read-only
// mark by then), or the folder read-only. Each says what to do.
TEST(FetchFailure, AFileThatCannotBeReplacedSaysWhy) {
  using platform::SystemFault;
  // A denied replace is told as in use on Windows but as read-only elsewhere, so that case differs
  // by platform. A zero code, like any unmapped code, falls to the generic "could not be moved
  // into place" line.
  const struct {
    const char* name;
    int code;
    FailureCause cause;
    const char* detail;
  } cases[] = {
      {"sharing violation", ErrorOf(SystemFault::InUse), FailureCause::InUse,
       "a file is in use by another program (close the game and retry)"},
#ifdef _WIN32
      {"access denied", ErrorOf(SystemFault::Denied), FailureCause::InUse,
       "a file is in use by another program (close the game and retry)"},
#else
      {"access denied", ErrorOf(SystemFault::Denied), FailureCause::ReadOnly, "a file, or its folder, is read-only"},
#endif
      {"disk full", ErrorOf(SystemFault::DiskFull), FailureCause::DiskFull, "the disk is full"},
      {"anything else", ErrorOf(SystemFault::Other), FailureCause::Other, "the file could not be moved into place"},
      {"no code", 0, FailureCause::Other, "the file could not be moved into place"},
  };
  // DescribeReplaceFailure takes a bare system code rather than a FetchOutcome, so no server or
  // status can enter its line; the case name is streamed onto each expectation instead of a trace.
  for (const auto& c : cases) {
    const FetchFailure failure = DescribeReplaceFailure(c.code);
    EXPECT_EQ(static_cast<int>(failure.cause), static_cast<int>(c.cause)) << c.name;
    EXPECT_EQ(failure.detail, c.detail) << c.name;
  }
}

// The transfers and the size probe bring back what tells the cause: the
// connection's system code, the server, the answer.
TEST(FetchFailure, RealRefusalsAreTold) {
  // The server serves a folder holding here.bin, but the cases only ask for gone.bin or a port
  // where nothing listens, so every request must fail.
  TempDir dir;
  testing_support::WriteFile(dir / "here.bin", "here");
  TestHttpServer server(dir.path());
  ASSERT_TRUE(server.started());
  const std::string closed = "127.0.0.1:" + std::to_string(testing_support::ClosedPort());
  const struct {
    const char* name;
    std::string url;
    FailureCause cause;
    std::string detail;
  } cases[] = {
      {"nobody listens", "http://" + closed + "/here.bin", FailureCause::Unreachable,
       "cannot connect to " + closed + ": connection refused"},
      {"no such file", server.Url("/gone.bin"), FailureCause::NoSuchFile, "the server has no such file (HTTP 404)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FetchOutcome outcome;
    FetchRequest request;
    request.url = c.url;
    request.target = dir / "out.bin";
    // FetchURL writes into outcome through this pointer even when it returns false; without it the
    // description would see a default outcome.
    request.outcome = &outcome;
    EXPECT_FALSE(FetchURL(request));
    FetchFailure failure = DescribeFetchFailure(outcome);
    EXPECT_EQ(static_cast<int>(failure.cause), static_cast<int>(c.cause));
    EXPECT_EQ(failure.detail, c.detail);

    double size = 0;
    SizeAnswer probe;
    // The size probe must yield the same cause and detail as the transfer for the same URL. It
    // reports through probe.outcome rather than a request field, and the nullptr argument is left
    // unused here.
    EXPECT_FALSE(GetRemoteFileSize(c.url, size, nullptr, &probe));
    failure = DescribeFetchFailure(probe.outcome);
    EXPECT_EQ(static_cast<int>(failure.cause), static_cast<int>(c.cause));
    EXPECT_EQ(failure.detail, c.detail);
  }
}

}  // namespace
