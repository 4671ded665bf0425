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

}  // namespace platform
