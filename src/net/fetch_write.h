// Writing a fetch's body: the partial file opened, the body's bytes observed,
// and what the transfer's end keeps of the file.
#pragma once

#include <curl/curl.h>

#include <cstdint>

#include "net/fetch.h"
#include "net/fetch_setup.h"
#include "platform/files.h"

namespace VodoZorezire {

// A range written straight into its place in the target: no partial file
// of its own, so nothing is deleted or moved when it ends.
bool WritesInPlace(const FetchTransfer& transfer);

// Opens the partial file: appended to when resuming, else started afresh.
// A resume without a partial file has nothing to append to and fails.
bool OpenPartialFile(const FetchTransfer& transfer, platform::File& file);

// After a broken-off transfer: keeps what arrived of the requested bytes for
// the next attempt to resume, or discards it. Always 0 (not kept).
int KeepOrDiscardPartial(FetchTransfer* transfer, WriteFileContext& sink, platform::File& file, CURLcode code,
                         long status, long expected, const TransferState& state);

// After a complete transfer: 1 when the partial file is kept.
int KeepCompletePartial(FetchTransfer* transfer, WriteFileContext& sink, platform::File& file, long status,
                        long expected);

// Restarts the request's observer on the bytes the transfer appends to.
void ObserveResumedPart(const FetchTransfer& transfer, int64_t length);

void LogWrongStatus(const FetchTransfer& transfer, long status);

}  // namespace VodoZorezire
