// The server certificate of a Schannel session, checked with the system's
// chain building and its SSL policy for trust, dates and usage, so that
// Windows and the Wine-based layers refuse the same servers. The name is
// matched here: the policy of the Wine-based layers knows DNS names only and
// refused every certificate issued for an address.
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>
#include <schannel.h>
#include <wincrypt.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/tls_names.h"
#include "platform/tls_peer.h"

namespace platform {

namespace {

struct CertificateRelease {
  void operator()(const CERT_CONTEXT* certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateRelease>;

struct StoreRelease {
  void operator()(void* store) const { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreRelease>;

struct ChainRelease {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainRelease>;

struct EngineRelease {
  void operator()(void* engine) const { CertFreeCertificateChainEngine(static_cast<HCERTCHAINENGINE>(engine)); }
};
using Engine = std::unique_ptr<void, EngineRelease>;

// The engine configuration up to the fields Windows 7 knows: a larger
// structure makes it refuse the call, and the exclusive root is all that is
// needed beyond the original fields.
struct EngineConfigWin7 {
  DWORD cbSize;
  HCERTSTORE hRestrictedRoot;
  HCERTSTORE hRestrictedTrust;
  HCERTSTORE hRestrictedOther;
  DWORD cAdditionalStore;
  HCERTSTORE* rghAdditionalStore;
  DWORD dwFlags;
  DWORD dwUrlRetrievalTimeout;
  DWORD MaximumCachedCertificates;
  DWORD CycleDetectionModulus;
  HCERTSTORE hExclusiveRoot;
  HCERTSTORE hExclusiveTrustedPeople;
};

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The roots a chain may end in when a CA bundle is given: the system's and
// the bundle's. Without a bundle the system's default engine is used, with
// everything Windows adds to it (root updates among them).
struct TrustedRoots {
  std::string bundlePath;
  Store bundle;
  Store systemRoots;
  Store all;
  Engine engine;
  std::string error;  // why the bundle cannot be used; the engine is then null
};

std::string ReadWholeFile(const std::string& path, bool* ok) {
  std::string text;
  File file;
  *ok = file.Open(path, File::ReadExisting);
  if (!*ok) return text;
  char buffer[16384];
  for (long long got; (got = file.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  return text;
}

// Adds each "CERTIFICATE" block of a PEM text to the store; the number added.
int AddPemCertificates(const std::string& pem, HCERTSTORE store) {
  static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
  static const std::string kEnd = "-----END CERTIFICATE-----";
  int added = 0;
  for (size_t begin = pem.find(kBegin); begin != std::string::npos; begin = pem.find(kBegin, begin + 1)) {
    const size_t end = pem.find(kEnd, begin);
    if (end == std::string::npos) break;
    const std::string block = pem.substr(begin, end + kEnd.size() - begin);
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr))
      continue;
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr))
      continue;
    if (CertAddEncodedCertificateToStore(store, kEncoding, der.data(), size, CERT_STORE_ADD_USE_EXISTING, nullptr))
      ++added;
  }
  return added;
}

bool LoadBundle(TrustedRoots& roots) {
  bool readable = false;
  const std::string pem = ReadWholeFile(roots.bundlePath, &readable);
  if (!readable) {
    roots.error = "cannot read the CA bundle " + roots.bundlePath;
    return false;
  }
  roots.bundle.reset(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!roots.bundle || AddPemCertificates(pem, roots.bundle.get()) == 0) {
    roots.error = "no certificate in the CA bundle " + roots.bundlePath;
    return false;
  }
  return true;
}

bool MakeEngine(TrustedRoots& roots) {
  roots.systemRoots.reset(CertOpenSystemStoreW(0, L"ROOT"));
  roots.all.reset(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!roots.all || !CertAddStoreToCollection(roots.all.get(), roots.bundle.get(), 0, 0) ||
      (roots.systemRoots && !CertAddStoreToCollection(roots.all.get(), roots.systemRoots.get(), 0, 0))) {
    roots.error = "cannot gather the trusted roots";
    return false;
  }
  EngineConfigWin7 config{};
  config.cbSize = sizeof config;
  config.hExclusiveRoot = roots.all.get();
  HCERTCHAINENGINE engine = nullptr;
  if (!CertCreateCertificateChainEngine(reinterpret_cast<CERT_CHAIN_ENGINE_CONFIG*>(&config), &engine)) {
    roots.error = "the system cannot build chains to the CA bundle's roots";
    return false;
  }
  roots.engine.reset(engine);
  return true;
}

// Made once per bundle and kept: reading the file and opening the stores for
// every request would cost more than the check itself.
std::shared_ptr<const TrustedRoots> RootsFor(const std::string& bundlePath) {
  static std::mutex mutex;
  static std::shared_ptr<const TrustedRoots> cached;
  std::lock_guard<std::mutex> lock(mutex);
  if (cached && cached->bundlePath == bundlePath) return cached;
  auto roots = std::make_shared<TrustedRoots>();
  roots->bundlePath = bundlePath;
  if (LoadBundle(*roots)) MakeEngine(*roots);
  cached = roots;
  return cached;
}

Chain BuildChain(HCERTCHAINENGINE engine, const CERT_CONTEXT* server) {
  static char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
  static char serverGated[] = szOID_SERVER_GATED_CRYPTO;
  static char netscapeGated[] = szOID_SGC_NETSCAPE;
  static LPSTR usages[] = {serverAuth, serverGated, netscapeGated};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  para.RequestedUsage.Usage.cUsageIdentifier = 3;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  const CERT_CHAIN_CONTEXT* chain = nullptr;
  // The server's own store carries the intermediates it sent.
  if (!CertGetCertificateChain(engine, server, nullptr, server->hCertStore, &para, 0, nullptr, &chain)) return Chain();
  return Chain(chain);
}

std::string Hex(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(code));
  return text;
}

std::string PolicyReason(DWORD error, const std::string& host) {
  switch (error) {
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_CHAINING):
      return "issued by an unknown certificate authority";
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
      return "not issued for the name " + host;
    case static_cast<DWORD>(CERT_E_EXPIRED):
      return "expired or not yet valid";
    case static_cast<DWORD>(CERT_E_WRONG_USAGE):
      return "not issued for server authentication";
    case static_cast<DWORD>(CERT_E_REVOKED):
    case static_cast<DWORD>(CRYPT_E_REVOKED):
      return "revoked";
    default:
      return "refused by the system's check (" + Hex(error) + ")";
  }
}

// wchar_t is UTF-16 here.
std::string Utf8(const wchar_t* wide) {
  return wide ? Utf16ToUtf8(reinterpret_cast<const char16_t*>(wide)) : std::string();
}

struct LocalRelease {
  void operator()(void* memory) const { LocalFree(memory); }
};

// The names the server certificate carries: its subjectAltName entries (DNS
// names and addresses) and the subject's common name.
CertificateNames NamesOf(const CERT_CONTEXT* server) {
  CertificateNames names;
  const CERT_INFO* info = server->pCertInfo;
  const CERT_EXTENSION* extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  if (!extension) extension = CertFindExtension(szOID_SUBJECT_ALT_NAME, info->cExtension, info->rgExtension);
  if (extension) {
    names.hasAltNames = true;
    CERT_ALT_NAME_INFO* decoded = nullptr;
    DWORD size = 0;
    if (CryptDecodeObjectEx(kEncoding, X509_ALTERNATE_NAME, extension->Value.pbData, extension->Value.cbData,
                            CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &size)) {
      const std::unique_ptr<void, LocalRelease> hold(decoded);
      for (DWORD i = 0; i < decoded->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = decoded->rgAltEntry[i];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME)
          names.dns.push_back(Utf8(entry.pwszDNSName));
        else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS)
          names.ips.emplace_back(reinterpret_cast<const char*>(entry.IPAddress.pbData), entry.IPAddress.cbData);
      }
    }
  }
  static char commonName[] = szOID_COMMON_NAME;
  wchar_t buffer[512] = {};
  if (CertGetNameStringW(server, CERT_NAME_ATTR_TYPE, 0, commonName, buffer, 512) > 1) names.commonName = Utf8(buffer);
  return names;
}

// The system's SSL policy: the chain's trust, dates and usage; the name is
// matched on its own (NamesOf), so the policy is asked for no name check.
TlsPeerVerdict ApplySslPolicy(const CERT_CHAIN_CONTEXT* chain, const std::string& host) {
  TlsPeerVerdict verdict;
  constexpr DWORD kIgnoreNameCheck = 0x00001000;  // SECURITY_FLAG_IGNORE_CERT_CN_INVALID
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = kIgnoreNameCheck;
  ssl.pwszServerName = nullptr;
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
    verdict.reason = "the system's SSL policy could not be applied (" + Hex(GetLastError()) + ")";
    return verdict;
  }
  if (status.dwError != 0) {
    verdict.reason = PolicyReason(status.dwError, host);
    return verdict;
  }
  // A policy that let an error of the chain pass is not taken at its word;
  // only what no revocation check was asked for may stay unknown.
  const DWORD tolerated =
      CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION | CERT_TRUST_IS_NOT_TIME_NESTED;
  const DWORD errors = chain->TrustStatus.dwErrorStatus & ~tolerated;
  if (errors & CERT_TRUST_IS_UNTRUSTED_ROOT || errors & CERT_TRUST_IS_PARTIAL_CHAIN)
    verdict.reason = PolicyReason(static_cast<DWORD>(CERT_E_UNTRUSTEDROOT), host);
  else if (errors & CERT_TRUST_IS_NOT_TIME_VALID)
    verdict.reason = PolicyReason(static_cast<DWORD>(CERT_E_EXPIRED), host);
  else if (errors != 0)
    verdict.reason = "its chain has errors (" + Hex(errors) + ")";
  verdict.trusted = errors == 0;
  return verdict;
}

}  // namespace

bool ChecksTlsPeerItself() { return true; }

TlsPeerVerdict CheckTlsPeer(void* session, const std::string& host, const std::string& caBundlePath) {
  TlsPeerVerdict verdict;
  const CERT_CONTEXT* raw = nullptr;
  if (!session ||
      QueryContextAttributesW(static_cast<PCtxtHandle>(session), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &raw) != SEC_E_OK ||
      !raw) {
    verdict.reason = "the server showed no certificate";
    return verdict;
  }
  const Certificate server(raw);
  std::shared_ptr<const TrustedRoots> roots;
  if (!caBundlePath.empty()) {
    roots = RootsFor(caBundlePath);
    if (!roots->engine) {
      verdict.reason = roots->error;
      return verdict;
    }
  }
  const Chain chain = BuildChain(roots ? static_cast<HCERTCHAINENGINE>(roots->engine.get()) : nullptr, server.get());
  if (!chain) {
    verdict.reason = "no certificate chain could be built (" + Hex(GetLastError()) + ")";
    return verdict;
  }
  verdict = ApplySslPolicy(chain.get(), host);
  if (verdict.trusted && !CertificateNamesHost(NamesOf(server.get()), host)) {
    verdict.trusted = false;
    verdict.reason = PolicyReason(static_cast<DWORD>(CERT_E_CN_NO_MATCH), host);
  }
  return verdict;
}

}  // namespace platform
