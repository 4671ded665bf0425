// Run-time loading of DLLs on Windows.
#include <windows.h>

#include "platform/dynamic_library.h"

namespace platform {

LibraryHandle LoadDynamicLibrary(const std::string& path) {
  return reinterpret_cast<LibraryHandle>(LoadLibraryA(path.c_str()));
}

void* FindLibrarySymbol(LibraryHandle library, const char* name) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool FreeDynamicLibrary(LibraryHandle library) { return library && FreeLibrary(static_cast<HMODULE>(library)) != 0; }

// A loaded library cannot be deleted; the handle covers the moments between
// writing the file and loading it.
LibraryFileInUse::LibraryFileInUse(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) m_handle = h;
}

LibraryFileInUse::~LibraryFileInUse() {
  if (m_handle) CloseHandle(static_cast<HANDLE>(m_handle));
}

bool DeleteUnusedLibraryFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

}  // namespace platform
