// The install report: the machine's JSON posted once after an install.
#include "telemetry/install_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "net/proxy_setup.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/codepage.h"
#include "platform/network.h"
#include "platform/proxy.h"
#include "platform/tcp.h"
#include "support/download_log.h"
#include "telemetry/machine_profile.h"

namespace VodoZorezire {

namespace {

constexpr const char* kDefaultReportHost = "report.tarvo.example";
constexpr uint16_t kDefaultPort = 80;
constexpr size_t kAnswerBufferSize = 10000;

struct Endpoint {
  std::string host;
  uint16_t port = kDefaultPort;
};

// "host" or "host:port"; a suffix that is no port stays part of the name
// (which then does not resolve).
Endpoint ParseEndpoint(const std::string& text) {
  Endpoint target{text, kDefaultPort};
  const size_t colon = text.rfind(':');
  // The whole text stays the host, with port 80, when there is no colon, nothing after it, or more
  // than five characters after it: "host:8080" gives host "host" and port 8080, while "host:" and
  // "host:123456" stay whole.
  if (colon == std::string::npos || colon + 1 == text.size() || text.size() - colon > 6) return target;
  unsigned long port = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return target;
    port = port * 10 + static_cast<unsigned long>(text[i] - '0');
  }
  // Port 0 and values above 65535 are turned down; the five-character limit keeps the digit sum
  // below 100000.
  if (port == 0 || port > 65535) return target;
  target.host = text.substr(0, colon);
  target.port = static_cast<uint16_t>(port);
  return target;
}

// The answer is read to its end so the peer sees a polite close; its
// printable part is all a reader would look at, and nobody does.
void DrainAnswer(platform::TcpSocket& socket) {
  std::string printable;
  char buffer[kAnswerBufferSize];
  // A Receive result of zero or below ends the loop.
  for (long n; (n = socket.Receive(buffer, sizeof buffer)) > 0;) {
    for (long i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(buffer[i]);
      if (c > 31 || c == '\r' || c == '\n') printable.push_back(static_cast<char>(c));
    }
  }
}

void Exchange(const Endpoint& target, const std::string& request) {
  platform::TcpSocket socket;
  if (socket.Connect(target.host, target.port) != platform::TcpSocket::ConnectResult::Connected) {
    WriteLog(LogLevel::Error, "Could not connect\n");
    return;
  }
  // Only a failed connect is logged; a failed send just skips reading the answer.
  if (socket.SendAll(request.data(), request.size())) DrainAnswer(socket);
}

void AppendMember(std::string& body, const char* separator, const char* name, const std::string& value) {
  body += separator;
  body += '"';
  body += name;
  body += "\":\"";
  body += JsonEscape(value, &platform::IsActiveCodePageLeadByte);
  body += '"';
}

}  // namespace

std::string JsonEscape(const std::string& text, bool (*isLeadByte)(unsigned char)) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The byte after a lead byte is copied as it is, even when it has the value of a quote or a
    // backslash, because the pair is one character of the code page. A lead byte at the very end
    // goes on to the other cases.
    if (isLeadByte(c) && i + 1 < text.size()) {
      out += text[i];
      out += text[++i];
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += text[i];
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string BuildInstallReportBody(const InstallReportFields& f) {
  std::string body = "{";
  // The separators are written as given, so the body starts
  // {"project":"velmor","source":"quorvex_p2", "type":..., with a space only from the third member
  // on.
  AppendMember(body, "", "project", "velmor");
  AppendMember(body, ",", "source", "quorvex_p2");
  AppendMember(body, ", ", "type", "Install");
  AppendMember(body, ", ", "install_time", f.installTime + " +0800");
  AppendMember(body, ", ", "device_model", f.deviceModel);
  AppendMember(body, ", ", "os_name", f.osName);
  AppendMember(body, ", ", "os_ver", f.osVersion);
  AppendMember(body, ", ", "mac_addr", f.macAddress);
  AppendMember(body, ", ", "app_ver", f.appVersion);
  return body + "}";
}

std::string BuildInstallReportRequest(const std::string& host, const std::string& body) {
  char length[32];
  // Content-Length is the body's size in bytes: a 150-byte body gives "Content-Length: 150".
  std::snprintf(length, sizeof length, "%" PRIu64, static_cast<uint64_t>(body.size()));
  return "POST / HTTP/1.1\r\nHost: " + host + "\r\nAccept: */*\r\nContent-Length: " + length +
         "\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + body;
}

std::string GetInstallTimeText() {
  const platform::LocalTime now = platform::GetLocalTimeNow();
  char text[48];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
  return text;
}

std::string ReportHost() { return platform::EnvironmentOr("TARVO_REPORT_HOST", kDefaultReportHost); }

void PostInstallReport(const std::string& host, const std::string& body) {
  std::string request = BuildInstallReportRequest(host, body);
  // Without a proxy, the request goes to the host parsed from the same text that fills the Host
  // header.
  Endpoint target = ParseEndpoint(host);
  // The process's proxy choice holds here too: an HTTP proxy takes the
  // request with its whole URL in the request line.
  const std::string proxy = ProxyFor("http://" + host + "/");
  if (!proxy.empty()) {
    const platform::UrlParts parts = platform::SplitUrl(proxy);
    // Only an http proxy with a port and no '@' in its URL is used. Anything else drops the report
    // with an Error entry, and no direct connection is tried.
    if (parts.scheme != "http" || parts.port <= 0 || proxy.find('@') != std::string::npos) {
      WriteLog(LogLevel::Error, "Install report not sent: the proxy %s is not a plain HTTP proxy\n",
               ProxyForDisplay(proxy).c_str());
      return;
    }
    target = Endpoint{parts.host, static_cast<uint16_t>(parts.port)};
    request.replace(0, std::strlen("POST /"), "POST http://" + host + "/");
  }
  // When starting fails, the function returns before Exchange, and StopNetworking is not called.
  if (!platform::StartNetworking()) {
    WriteLog(LogLevel::Error, "WSAStartup failed.\n");
    return;
  }
  Exchange(target, request);
  platform::StopNetworking();
}

void SendInstallReport() {
  // The fields are gathered first; then the body is built from them and posted to
  // TARVO_REPORT_HOST or the default host.
  InstallReportFields fields;
  fields.macAddress = GetNetbiosMacText();
  fields.osName = GetOsNameAndVersion(fields.osVersion);
  fields.deviceModel = GetMachineProfile();
  fields.installTime = GetInstallTimeText();
  PostInstallReport(ReportHost(), BuildInstallReportBody(fields));
}

}  // namespace VodoZorezire
