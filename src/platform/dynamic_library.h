// Loading code libraries at run time.
#pragma once

#include <string>

namespace platform {

// An opaque handle of a loaded library; nullptr when none.
using LibraryHandle = void*;

// LoadLibraryA on Windows, dlopen (symbols resolved at once, kept local) on
// POSIX. nullptr when the library cannot be loaded.
LibraryHandle LoadDynamicLibrary(const std::string& path);
// The address of an exported symbol, nullptr when the library has none.
void* FindLibrarySymbol(LibraryHandle library, const char* name);
// Drops one reference of the library; it is unmapped with the last one.
bool FreeDynamicLibrary(LibraryHandle library);

// Marks a written-out library file as in use by this process for as long as
// it lives, so that another process's clean-up leaves it alone: a handle that
// does not share deletion on Windows, a shared lock on POSIX. The file is
// created when missing, so the mark can come before the library is written.
class LibraryFileInUse {
 public:
  explicit LibraryFileInUse(const std::string& path);
  ~LibraryFileInUse();
  LibraryFileInUse(const LibraryFileInUse&) = delete;
  LibraryFileInUse& operator=(const LibraryFileInUse&) = delete;

 private:
#ifdef _WIN32
  void* m_handle = nullptr;
#else
  int m_fd = -1;
#endif
};

// Deletes a written-out library file unless a process has it loaded or
// marked in use. False when it is in use or could not be deleted.
bool DeleteUnusedLibraryFile(const std::string& path);

}  // namespace platform
