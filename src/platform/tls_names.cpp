// Host against a certificate's names: addresses by bytes, DNS names with the
// one-label wildcard rule, the common name only without alternative names.
#include "platform/tls_names.h"

#include <cctype>
#include <cstdint>

namespace platform {

namespace {

bool ParseIpv4(const std::string& text, std::string* bytes) {
  std::string out;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    const size_t start = pos;
    unsigned value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && pos - start < 3)
      value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
    // No empty part, no leading zero (an octal form elsewhere), nothing over 255.
    if (pos == start || value > 255 || (pos - start > 1 && text[start] == '0')) return false;
    out.push_back(static_cast<char>(value));
  }
  if (pos != text.size()) return false;
  *bytes = out;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Groups of up to four hex digits separated by ':', one "::" for a run of
// zero groups, and an IPv4 address as the last 32 bits.
bool ParseIpv6(const std::string& text, std::string* bytes) {
  std::string head, tail;
  std::string* out = &head;
  bool compressed = false;
  size_t pos = 0;
  if (text.compare(0, 2, "::") == 0) {
    compressed = true;
    out = &tail;
    pos = 2;
  }
  while (pos < text.size()) {
    const size_t end = text.find(':', pos);
    const std::string group = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (end == std::string::npos && group.find('.') != std::string::npos) {
      std::string v4;
      if (!ParseIpv4(group, &v4)) return false;
      *out += v4;
      pos = text.size();
      break;
    }
    if (group.empty() || group.size() > 4) return false;
    unsigned value = 0;
    for (char c : group) {
      const int digit = HexDigit(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    out->push_back(static_cast<char>(value >> 8));
    out->push_back(static_cast<char>(value & 0xff));
    if (end == std::string::npos) {
      pos = text.size();
      break;
    }
    pos = end + 1;
    if (pos < text.size() && text[pos] == ':') {
      if (compressed) return false;
      compressed = true;
      out = &tail;
      ++pos;
    } else if (pos == text.size()) {
      return false;  // a lone ':' at the end
    }
  }
  const size_t have = head.size() + tail.size();
  if (have > 16 || (!compressed && have != 16) || (compressed && have == 16)) return false;
  *bytes = head + std::string(16 - have, '\0') + tail;
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!text.empty() && text.back() == '.') text.pop_back();  // the root's dot
  return text;
}

// A DNS name against one pattern: equal ignoring case, or a pattern whose
// whole leftmost label is "*" standing for one non-empty label of the host,
// with at least two labels after it (never "*.com") and never over an
// internationalised label.
bool DnsNameMatches(const std::string& pattern, const std::string& host) {
  const std::string p = Lower(pattern), h = Lower(host);
  if (p.empty() || h.empty()) return false;
  if (p == h) return true;
  if (p.compare(0, 2, "*.") != 0) return false;
  const std::string suffix = p.substr(1);  // ".example.com"
  if (suffix.find('.', 1) == std::string::npos || suffix.find('*') != std::string::npos) return false;
  const size_t dot = h.find('.');
  if (dot == 0 || dot == std::string::npos || h.substr(dot) != suffix) return false;
  return h.compare(0, 4, "xn--") != 0;
}

}  // namespace

std::string ParseIpAddress(const std::string& host) {
  std::string bytes;
  if (ParseIpv4(host, &bytes)) return bytes;
  if (host.find(':') != std::string::npos && ParseIpv6(host, &bytes)) return bytes;
  return std::string();
}

bool CertificateNamesHost(const CertificateNames& names, const std::string& host) {
  const std::string address = ParseIpAddress(host);
  if (names.hasAltNames) {
    if (!address.empty()) {
      for (const std::string& ip : names.ips)
        if (ip == address) return true;
      return false;
    }
    for (const std::string& dns : names.dns)
      if (DnsNameMatches(dns, host)) return true;
    return false;
  }
  // An old certificate with its name in the subject alone; an address there
  // is taken as written, without a wildcard.
  if (!address.empty()) return ParseIpAddress(names.commonName) == address;
  return DnsNameMatches(names.commonName, host);
}

}  // namespace platform
