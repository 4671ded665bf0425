// Owners of Win32 kernel handles. Closing one keeps the thread's last error,
// so a function can still report the error of the call that failed after
// its handles have gone.
#pragma once

#include <windows.h>

#include "platform/scoped_handle.h"

namespace platform {

inline void CloseKeepingLastError(HANDLE handle) {
  const DWORD saved = GetLastError();
  CloseHandle(handle);
  SetLastError(saved);
}

// Null when there is none: processes, threads, file mappings.
struct KernelHandleTraits {
  static HANDLE InvalidValue() { return nullptr; }
  static void Free(HANDLE handle) { CloseKeepingLastError(handle); }
};
using KernelHandle = ScopedHandle<HANDLE, KernelHandleTraits>;

// INVALID_HANDLE_VALUE when there is none: files and snapshots, as
// CreateFile and CreateToolhelp32Snapshot answer.
struct FileHandleTraits {
  static HANDLE InvalidValue() { return INVALID_HANDLE_VALUE; }
  static void Free(HANDLE handle) { CloseKeepingLastError(handle); }
};
using FileHandle = ScopedHandle<HANDLE, FileHandleTraits>;

}  // namespace platform
