// The install report: one JSON object describing the machine, sent once after
// an installation as a hand-built HTTP/1.1 POST over a plain TCP connection.
// Its outcome is never used; every failure just ends it.
#pragma once

#include <cstdint>
#include <string>

namespace VodoZorezire {

struct InstallReportFields {
  std::string installTime;  // GetInstallTimeText(); the body adds the zone
  std::string deviceModel;  // GetMachineProfile()
  std::string osName;
  std::string osVersion;
  std::string macAddress;  // GetNetbiosMacText()
  std::string appVersion = "0";
};

// Gathers the machine's facts and sends the report to ReportHost(). Blocks
// until the exchange ends: run it on a thread of its own.
void SendInstallReport();
// Sends a built body to "host" (port 80) or "host:port": the request goes
// out in one piece, the answer is read to its end and dropped. An
// unresolvable host ends it without sending.
void PostInstallReport(const std::string& host, const std::string& body);

// The body: the members in their fixed order and spacing, the values JSON
// escaped, the text in the active code page as gathered.
std::string BuildInstallReportBody(const InstallReportFields& fields);
// The request line, the headers (Content-Length in bytes) and the body.
std::string BuildInstallReportRequest(const std::string& host, const std::string& body);
// A value for a JSON string: quote, backslash and control characters
// escaped. The second byte of a two-byte character (as isLeadByte tells)
// is kept as it is, even where it looks like a backslash.
std::string JsonEscape(const std::string& text, bool (*isLeadByte)(unsigned char));

// The local time, "%d-%02d-%02d %02d:%02d:%02d".
std::string GetInstallTimeText();
// TARVO_REPORT_HOST, else the deployment's.
std::string ReportHost();

}  // namespace VodoZorezire
