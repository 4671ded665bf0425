#include "support/temp_dir.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/directories.h"

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::string base = platform::TemporaryDirectory();
  for (char& c : base)
    if (c == '\\') c = '/';
  if (!base.empty() && base.back() == '/') base.pop_back();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << base << "/tarvo-test-" << platform::TickCount64() << "-" << counter++ << "-"
         << std::random_device{}() % 100000;
    std::error_code ec;
    if (fs::create_directory(name.str(), ec)) {
      path_ = name.str();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files left by a test must not keep their folder alive.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string RandomBytes(size_t size, unsigned seed) {
  // A plain LCG so that expected digests can be computed anywhere.
  uint32_t x = seed;
  std::string out(size, '\0');
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

}  // namespace testing_support
