// Verify and repair of an installed game: every listed file, and every item
// an unpacked package installed, read against what the list (or the
// archive) says it is. Reading runs on several threads at once, each file is
// read once, progress is counted in bytes through the run's context, and a
// pause stops the reading at the next chunk; what was found intact so far is
// kept in the work folder, so the next verify of the same list resumes after
// it. Nothing is written outside the game folder's work folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "run/download_context.h"

namespace VodoZorezire {

enum class ContentCheck { Matches, Differs, Unreadable, Stopped };

// The one place a file's bytes are held against its list entry (size, then
// MD5; a stronger digest slots in here). bytesRead grows as the file is
// read; stop ends the read early.
ContentCheck CheckFileContent(const std::string& path, const FileInfo& entry, std::atomic<uint64_t>* bytesRead,
                              const std::atomic<bool>* stop);

// Reads every listed file (and installed package item) of the context's
// list under its target folder into context->Report(). listDigest names the
// list, so that a resumed verify only trusts what it found under the same
// list. False when a stop ended the reading.
bool VerifyInstallation(CDownloadContext* context, const std::string& listDigest);

// Ends the resumable record of a verify: the verify (or the repair it
// served) is complete.
void ForgetVerifyProgress(CDownloadContext* context);

// The list entries a repair fetches: the damaged and missing ones, less the
// archives that only wait to be unpacked. A folder (or a pipe, socket or
// device) standing at a file's name is renamed aside first (never deleted: it
// may hold the player's own files).
std::vector<FileInfo> RepairList(CDownloadContext* context);

// A repair marks every file its verify read and found intact in the
// completion record, with what it was found to be: a record that was lost
// is whole again, and the next run skips unpacked packages as before.
void MarkVerifiedIntact(CDownloadContext* context);

// Reads what a repair fetched once more. A file that does not match is
// fetched again through fetchAgain and read again; one that still fails is
// named in the log and in the report's suspects, with a hint that the disk
// or memory may be at fault. True when everything matches in the end.
bool ReadBackFetched(CDownloadContext* context, const std::vector<FileInfo>& fetched,
                     const std::function<bool(const std::vector<FileInfo>&)>& fetchAgain);

}  // namespace VodoZorezire
