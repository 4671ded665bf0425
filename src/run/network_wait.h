// Waiting for a network that went away in the middle of a run: the run keeps
// what it has, tries a server of the run again after a growing pause, and
// goes on once one answers.
#pragma once

#include <cstdint>
#include <string>

namespace VodoZorezire {

class CDownloadContext;

// The pause before the try-th try (from 1): a few seconds, doubling, at
// most a minute.
uint32_t NetworkRetryPauseSeconds(uint32_t attempt);

// Waits in DOWNLOAD_STATE_WAITING_FOR_NETWORK until a file server of the run
// answers for fileName (any HTTP answer: true), the run's wait limit has passed since
// outageStartMs (a TickCount64 time: false) or a stop is asked for (false).
bool WaitForNetwork(CDownloadContext* context, uint64_t outageStartMs, const std::string& fileName);

}  // namespace VodoZorezire
