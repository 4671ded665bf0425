// Proxy lists and bypass rules read the same way on every system.
#include "platform/proxy.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/number_text.h"

namespace platform {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Strips spaces, tabs, CR and LF from both ends; text that is all blank gives an empty string.
std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// Empty parts are dropped, so "a,,b " split on "," gives "a" and "b", and empty text gives no
// parts.
std::vector<std::string> Split(const std::string& text, const char* separators) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos) end = text.size();
    const std::string part = Trim(text.substr(start, end - start));
    if (!part.empty()) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// Schemes other than http and https get port 0.
int DefaultPort(const std::string& scheme) { return scheme == "https" ? 443 : scheme == "http" ? 80 : 0; }

// '*' matches any run of characters, everything else itself. Greedy with
// one step back to the last star: time bounded by the product of the two
// lengths, however many stars a bypass entry holds (trying every split of
// every star took exponential time).
bool Wildcard(const char* pattern, const char* text) {
  // star is the last '*' seen in the pattern; resume is the text position just past what that star
  // currently absorbs.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text) {
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == *text) {
      ++pattern;
      ++text;
    } else if (star) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool EntryMatches(const std::string& entry, const std::string& host, int port) {
  if (entry == "*") return true;
  if (entry == "<local>") return host.find('.') == std::string::npos && host.find(':') == std::string::npos;
  if (entry.find('*') != std::string::npos) {
    // Tried against the host and against host:port, so "*:8080" matches only port 8080, and
    // "*.corp" matches any port.
    const std::string withPort = host + ":" + std::to_string(port);
    return Wildcard(entry.c_str(), host.c_str()) || Wildcard(entry.c_str(), withPort.c_str());
  }
  // Split never yields an empty entry, so front() is valid. Dropping a leading '.' makes
  // ".example.com" behave like "example.com".
  std::string domain = entry.front() == '.' ? entry.substr(1) : entry;
  const size_t colon = domain.rfind(':');
  // Exactly one colon marks a host:port entry. An entry with several colons, such as an IPv6
  // address, is compared whole. A port that does not parse rejects the entry.
  if (colon != std::string::npos && domain.find(':') == colon) {
    int entryPort = 0;
    if (!ParsePort(domain.substr(colon + 1), entryPort) || entryPort != port) return false;
    domain.resize(colon);
  }
  if (host == domain) return true;
  return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

UrlParts SplitUrl(const std::string& url) {
  UrlParts parts;
  const size_t schemeEnd = url.find("://");
  size_t start = 0;
  if (schemeEnd != std::string::npos) {
    parts.scheme = Lower(url.substr(0, schemeEnd));
    start = schemeEnd + 3;
  }
  const size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // rfind takes the last '@', so an '@' inside the password stays in the dropped user part.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  std::string portText;
  // A bracketed address keeps its colons: "[::1]:8080" gives host "::1" and port 8080.
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    parts.host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':')
      portText = authority.substr(close + 2);
  } else {
    const size_t colon = authority.rfind(':');
    // With no colon, substr(0, npos) takes the whole authority as the host.
    parts.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  parts.host = Lower(parts.host);
  if (portText.empty())
    parts.port = DefaultPort(parts.scheme);
  else if (!ParsePort(portText, parts.port))
    parts.port = -1;
  return parts;
}

bool InBypassList(const std::string& list, const std::string& host, int port) {
  // The list and the host are both lowered, so matching ignores case.
  const std::string name = Lower(host);
  for (const std::string& entry : Split(Lower(list), ",; \t\r\n"))
    if (EntryMatches(entry, name, port)) return true;
  return false;
}

std::string ProxyForScheme(const std::string& setting, const std::string& scheme) {
  const std::vector<std::string> entries = Split(setting, "; \t\r\n");
  if (entries.empty()) return std::string();
  bool perScheme = false;
  std::string socks;
  for (const std::string& entry : entries) {
    const size_t equals = entry.find('=');
    // Once any entry has '=', plain entries are ignored; the first entry is used only when none
    // has '='.
    if (equals == std::string::npos) continue;
    perScheme = true;
    const std::string name = Lower(entry.substr(0, equals));
    const std::string value = Trim(entry.substr(equals + 1));
    // The first entry named for the scheme wins, even over a socks entry seen earlier. scheme must
    // be lower case to match.
    if (name == scheme) return value;
    if (name == "socks") socks = "socks4://" + value;
  }
  return perScheme ? socks : entries.front();
}

std::string WithProxyScheme(const std::string& proxy) {
  if (proxy.empty() || proxy.find("://") != std::string::npos) return proxy;
  return "http://" + proxy;
}

}  // namespace platform
