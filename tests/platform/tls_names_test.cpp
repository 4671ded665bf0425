// A server certificate's names against the host a request went to: the
// match the Windows program makes itself, since the system's check there
// knows DNS names only.
#include "platform/tls_names.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(TlsNames, AddressesParseToTheirBytesAndNothingElseDoes) {
  EXPECT_EQ(ParseIpAddress("127.0.0.1"), Bytes({127, 0, 0, 1}));
  EXPECT_EQ(ParseIpAddress("::1"), std::string(15, '\0') + Bytes({1}));
  EXPECT_EQ(ParseIpAddress("::"), std::string(16, '\0'));
  EXPECT_EQ(ParseIpAddress("fe80::1:2"), Bytes({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2}));
  EXPECT_EQ(ParseIpAddress("1:2:3:4:5:6:7:8"), Bytes({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}));
  EXPECT_EQ(ParseIpAddress("::ffff:127.0.0.1"), std::string(10, '\0') + Bytes({0xff, 0xff, 127, 0, 0, 1}));
  for (const char* no : {"localhost", "", "127.0.0", "127.0.0.1.", "127.0.0.256", "0127.0.0.1", "1.2.3.4.5", "1::2::3",
                         "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7", "12345::", "1:", ":1", "g::1", "example.com"})
    EXPECT_EQ(ParseIpAddress(no), "") << no;
}

TEST(TlsNames, HostsAgainstTheNamesACertificateCarries) {
  CertificateNames ip;
  ip.hasAltNames = true;
  ip.ips = {Bytes({127, 0, 0, 1}), std::string(15, '\0') + Bytes({1})};
  ip.commonName = "localhost";
  CertificateNames dns;
  dns.hasAltNames = true;
  dns.dns = {"localhost", "*.Example.com", "*.com", "a*.test.org", "xn--*.intl.net"};
  dns.commonName = "127.0.0.1";
  CertificateNames old;  // no subjectAltName: the common name decides
  old.commonName = "*.legacy.example";
  CertificateNames oldIp;
  oldIp.commonName = "127.0.0.1";
  CertificateNames noNames;
  noNames.hasAltNames = true;
  noNames.commonName = "localhost";
  const struct {
    const CertificateNames& names;
    const char* host;
    bool issued;
  } cases[] = {
      {ip, "127.0.0.1", true},           {ip, "::1", true},
      {ip, "0:0:0:0:0:0:0:1", true},     {ip, "127.0.0.2", false},
      {ip, "localhost", false},  // the common name does not count beside alternative names
      {dns, "localhost", true},          {dns, "LOCALHOST.", true},
      {dns, "www.example.com", true},    {dns, "WWW.EXAMPLE.COM", true},
      {dns, "example.com", false},                                      // the wildcard stands for one label, never none
      {dns, "a.b.example.com", false},                                  // nor two
      {dns, "example.com.evil", false},  {dns, "anything.com", false},  // never a wildcard over a top-level domain
      {dns, "ab.test.org", false},                                      // only a whole label is a wildcard
      {dns, "xn--abc.intl.net", false},  {dns, "127.0.0.1", false},     // an address needs an address entry
      {old, "www.legacy.example", true}, {old, "legacy.example", false},
      {oldIp, "127.0.0.1", true},        {oldIp, "127.0.0.2", false},
      {noNames, "localhost", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CertificateNamesHost(c.names, c.host), c.issued) << c.host;
}

}  // namespace
}  // namespace platform
