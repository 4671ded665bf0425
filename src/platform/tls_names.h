// Whether a server certificate names the host a request went to, by the
// rules browsers and HTTP clients share: an address only by an address entry
// of the certificate, compared as bytes; a DNS name by its DNS entries, a
// wildcard standing for one whole leftmost label; the common name only when
// the certificate has no alternative names at all. Where the system's own
// check matches DNS names only (the SSL policy of Wine-based layers), the
// program matches with this and asks the system for the rest.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct CertificateNames {
  bool hasAltNames = false;      // the certificate carries a subjectAltName extension
  std::vector<std::string> dns;  // its DNS entries, UTF-8
  std::vector<std::string> ips;  // its address entries, 4 or 16 raw bytes each
  std::string commonName;        // the subject's common name, UTF-8
};

// The address in host ("127.0.0.1", "::1", without brackets) as 4 or 16
// bytes; empty when host is no address.
std::string ParseIpAddress(const std::string& host);

// True when the certificate with these names was issued for host.
bool CertificateNamesHost(const CertificateNames& names, const std::string& host);

}  // namespace platform
