// The check of an HTTPS server's certificate where the TLS library leaves it
// to the program. On Windows libcurl's Schannel back end hands the chain to
// the system's automatic validation, which Wine-based layers pass for any
// root; there the program checks the chain and the name itself, after the
// handshake and before a request is sent. Elsewhere the TLS library's own
// check stands and nothing here is used.
#pragma once

#include <string>

namespace platform {

// True where CheckTlsPeer is to be called for every request over TLS.
bool ChecksTlsPeerItself();

struct TlsPeerVerdict {
  bool trusted = false;
  std::string reason;  // why the certificate was refused, for the log
};

// Checks the server certificate of an established TLS session: a chain up to
// a trusted root (the system's roots, plus the certificates of the PEM file
// caBundlePath when it is not empty), every certificate within its dates,
// and the server's certificate issued for host (a DNS name or an address,
// without brackets). session is the TLS back end's handle of the session:
// on Windows the Schannel context handle (CtxtHandle*).
TlsPeerVerdict CheckTlsPeer(void* session, const std::string& host, const std::string& caBundlePath);

}  // namespace platform
