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

}  // namespace platform
