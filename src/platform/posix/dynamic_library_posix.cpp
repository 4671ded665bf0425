// Run-time loading of shared objects on POSIX.
#include <dlfcn.h>

#include "platform/dynamic_library.h"

namespace platform {

LibraryHandle LoadDynamicLibrary(const std::string& path) {
  // Resolve everything now so a broken library fails here, not in the middle
  // of a call; keep its symbols out of the global scope like a DLL's.
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindLibrarySymbol(LibraryHandle library, const char* name) {
  if (!library) return nullptr;
  return ::dlsym(library, name);
}

bool FreeDynamicLibrary(LibraryHandle library) { return library && ::dlclose(library) == 0; }

}  // namespace platform
