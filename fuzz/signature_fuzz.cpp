// Signatures, keys and the release terms a signature's trusted comment
// carries: "key\n--\nsignature\n--\ndata". A key and a signature that both
// read are verified over the data.
#include "release/minisign_format.h"
#include "release/release_trust.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VodoZorezire;
  const std::vector<std::string> parts = FuzzParts(data, size, 3);
  std::string problem;
  MinisignPublicKey key;
  MinisignSecretKey secret;
  MinisignSignature signature;
  const bool keyRead = ParsePublicKey(parts[0], key, &problem);
  ParseSecretKey(parts[0], secret, &problem);
  if (ParseSignature(parts[1], signature, &problem)) {
    ParseReleaseTerms(signature.trustedComment);
    if (keyRead) VerifySignature({key}, signature, parts[2]);
  }
  ParseReleaseTerms(parts[1]);
  return 0;
}
