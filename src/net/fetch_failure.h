// Why a download failed, in the terms a player can act on: each failed
// transfer is told by its cause and by one line as a command-line HTTP
// client would print it ("cannot connect to 127.0.0.1:8080: connection
// refused").
#pragma once

#include <cstdint>
#include <string>

#include "net/fetch.h"

namespace VodoZorezire {

// From the most to the least a player can do about (see FailureCauseRank).
enum class FailureCause : uint32_t {
  None = 0,
  Unreachable = 1,           // no connection, no such host, no answer, or the line broke off
  CertificateUntrusted = 2,  // the server's certificate is not trusted
  NoSuchFile = 3,            // the server answered that it has no such file
  DiskFull = 4,              // the download folder's disk is full
  Damaged = 5,               // a file arrived, but not as the list describes it
  SignatureInvalid = 6,      // the release's signature does not verify
  Other = 7,                 // the stage's own message says what went wrong
  Proxy = 8,                 // the proxy the run goes through refused or failed
  InUse = 9,                 // another program holds a file open (the game itself, mostly)
  ReadOnly = 10,             // a file, or its folder, may not be written
};

// Which of two causes a run reports when its files failed for several:
// the one with the higher rank, as acting on it helps the most (a full disk
// fails every file after it; a damaged file may be the server's passing
// fault).
int FailureCauseRank(FailureCause cause);

struct FetchFailure {
  FailureCause cause = FailureCause::None;
  std::string detail;  // "" for None
};

// The cause of a fetch that was not kept; None for a kept or stopped one.
FetchFailure DescribeFetchFailure(const FetchOutcome& outcome);
// A checked file that could not take its name, by the system's code of the
// failed move.
FetchFailure DescribeReplaceFailure(int systemError);

}  // namespace VodoZorezire
