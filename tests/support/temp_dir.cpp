/*
 * Supports the tests with a uniquely named folder under the system temporary directory that is
 * removed with all its contents. It also reads and writes files through the platform layer and
 * generates repeatable test input.
 */
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
  // The shared counter, the tick count and a random number make clashes between threads and runs
  // unlikely. create_directory fails on an existing name, so the loop tries again, up to 100
  // times.
  static std::atomic<unsigned> counter{0};
  std::string base = platform::TemporaryDirectory();
  for (char& c : base)
    if (c == '\\') c = '/';
  // With '/' separators and no trailing one, operator/ always joins with exactly one '/'.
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
  // Errors go into ec, because a destructor must not throw. An error ends the walk, and remove_all
  // still runs.
  std::error_code ec;
  // Read-only files left by a test must not keep their folder alive.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// Through the platform layer, so that narrow names mean the same as in the
// engine (the system code page on Windows).
void WriteFile(const std::string& path, const std::string& bytes) {
  platform::File out;
  if (!out.Open(path, platform::File::WriteTruncate) || !out.Write(bytes.data(), bytes.size()))
    throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  platform::File in;
  std::string all;
  if (!in.Open(path, platform::File::ReadExisting)) return all;
  char buffer[65536];
  for (long long got; (got = in.Read(buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(got));
  return all;
}

std::string ReadText(const std::string& path) {
  std::string text = ReadFile(path), out;
  out.reserve(text.size());
  // Only a CR directly before an LF is dropped; a lone CR stays.
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
  return out;
}

std::string RandomBytes(size_t size, unsigned seed) {
  // A plain LCG so that expected digests can be computed anywhere.
  uint32_t x = seed;
  std::string out(size, '\0');
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    // Each byte is the top byte of the state.
    c = static_cast<char>(x >> 24);
  }
  return out;
}

#ifndef _WIN32
void BindSocketAt(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The name needs room for its terminating zero, which the zero-initialised address supplies.
  if (fd < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("no socket at " + path);
  path.copy(address.sun_path, path.size());
  // The descriptor is closed right after binding. A bound Unix socket's name stays in the file
  // system after its descriptor closes.
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("cannot bind a socket at " + path);
}
#endif

}  // namespace testing_support
