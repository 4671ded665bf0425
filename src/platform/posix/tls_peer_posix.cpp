// The TLS library verifies the peer on POSIX; this check is never asked for.
#include "platform/tls_peer.h"

namespace platform {

bool ChecksTlsPeerItself() { return false; }

TlsPeerVerdict CheckTlsPeer(void*, const std::string&, const std::string&) {
  TlsPeerVerdict verdict;
  verdict.reason = "the TLS library checks certificates on this platform";
  return verdict;
}

}  // namespace platform
