// Test fixtures on the real file system: a fresh folder per test and small
// file helpers.
#pragma once

#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder, with '/' separators and no trailing separator.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// A text file as written in text mode, with "\r\n" read back as "\n" (the
// log is a text file; Windows writes its line ends as CR LF).
std::string ReadText(const std::string& path);
// Deterministic pseudo-random bytes.
std::string RandomBytes(size_t size, unsigned seed);
#ifndef _WIN32
// A Unix socket's name at path, left behind as by a program that ended
// without removing it: something at a name that is no file.
void BindSocketAt(const std::string& path);
#endif

}  // namespace testing_support
