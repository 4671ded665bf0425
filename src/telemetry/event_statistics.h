// Usage events for the maker's statistics service: one small record per step
// of a download run, posted in a JSON envelope to a message-queue endpoint.
// Fire and forget: nothing here reaches the user, the log or the run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace VodoZorezire {

// Posts one event: the record of the local time, the elapsed seconds, the
// machine's adapter address and the event name. Synchronous; a slow or
// absent endpoint costs at most the post's 5-second limits.
void PostStatisticsEvent(int32_t time, const std::string& eventName);
// Wraps a record (active code page) in the envelope, writes the envelope
// ("post string: ...") to the open download log and posts it as UTF-8.
void PostStatistics(const std::string& record);
// The machine's adapter address text (see FormatAdapterAddressText); sixteen
// zeros without an Ethernet or wireless adapter.
std::string GetMacAddressText();
// Text of the active code page in UTF-8.
std::string AnsiToUtf8(const std::string& text);

// "%08x%08x" of the 8-byte hardware-address field read as two big-endian
// 32-bit numbers: 00-1A-2B-3C-4D-5E gives "001a2b3c4d5e0000".
std::string FormatAdapterAddressText(const std::array<uint8_t, 8>& field);
// The endpoint: TARVO_STATS_URL, else the deployment's.
std::string StatisticsUrl();

}  // namespace VodoZorezire
