// SHA-256 file digest throughput and the release signature check's cost.
//   bench_sha256 FILE      hashes FILE with the engine's SHA-256 (the
//                          system's, as the downloader uses it) and with
//                          libsodium's portable one; prints the digest,
//                          seconds and MB/s of each, so a script can set them
//                          beside sha256sum
//   bench_sha256 --verify  signs a 2 MB list and checks it 200 times as a
//                          download checks it; prints the mean milliseconds
#include <sodium.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "run/body_digest.h"
#include "release/release_trust.h"
#include "platform/files.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string SodiumFileSha256(const char* path) {
  platform::File file;
  if (!file.Open(path, platform::File::ReadExisting)) return std::string();
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> buffer(1 << 20);
  for (long long got; (got = file.Read(buffer.data(), buffer.size())) > 0;)
    crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(got));
  platform::Sha256Digest digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return VodoZorezire::Sha256Hex(digest);
}

int HashFile(const char* path) {
  const double megabytes = static_cast<double>(platform::FileSize64(path)) / 1e6;
  auto start = std::chrono::steady_clock::now();
  std::clock_t cpuStart = std::clock();
  const std::string ours = VodoZorezire::FileSha256Hex(path);
  const double oursSeconds = SecondsSince(start);
  const double oursCpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  start = std::chrono::steady_clock::now();
  cpuStart = std::clock();
  const std::string sodium = SodiumFileSha256(path);
  const double sodiumSeconds = SecondsSince(start);
  const double sodiumCpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  if (ours.empty() || ours != sodium) {
    std::fprintf(stderr, "cannot hash %s, or the digests differ\n", path);
    return 1;
  }
  std::printf("%s %.3f s %.1f MB/s, processor %.3f s (libsodium: %.3f s %.1f MB/s, processor %.3f s)\n", ours.c_str(),
              oursSeconds, megabytes / oursSeconds, oursCpu, sodiumSeconds, megabytes / sodiumSeconds, sodiumCpu);
  return 0;
}

int TimeVerify() {
  using namespace VodoZorezire;
  std::string list(2 << 20, '\0');
  randombytes_buf(&list[0], list.size());
  ReleasePolicy policy;
  MinisignPublicKey key;
  const MinisignSecretKey secret = GenerateKeyPair(key);
  policy.keys = {key};
  const std::string signature = SignData(secret, list, FormatReleaseTerms({kReleaseProduct, 1, 0}, 0, "list"));
  constexpr int kRounds = 200;
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  for (int i = 0; i < kRounds; ++i) {
    if (CheckRelease(policy, list, &signature, nullptr, nullptr) != ReleaseVerdict::Accepted) return 1;
  }
  // The processor time too: on a busy machine the wall time counts others' work.
  const double cpuMs = static_cast<double>(std::clock() - cpuStart) * 1000 / CLOCKS_PER_SEC / kRounds;
  std::printf("signature check of a 2 MB list: %.3f ms (processor time %.3f ms)\n",
              SecondsSince(start) * 1000 / kRounds, cpuMs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--verify") return TimeVerify();
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_sha256 FILE | --verify\n");
    return 2;
  }
  return HashFile(argv[1]);
}
