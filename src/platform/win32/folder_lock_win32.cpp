// The lock file is held open without sharing and byte-locked besides: no
// other open of it succeeds while the handle lives, and the system closes
// the handle when the process ends.
#include <windows.h>

#include "platform/folder_lock.h"
#include "platform/win32/win_handle.h"

namespace platform {

FolderLock::~FolderLock() { Release(); }

FolderLock::FolderLock(FolderLock&& other) noexcept : m_path(std::move(other.m_path)), m_handle(other.m_handle) {
  other.m_handle = nullptr;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    Release();
    m_path = std::move(other.m_path);
    m_handle = other.m_handle;
    other.m_handle = nullptr;
  }
  return *this;
}

FolderLock::Result FolderLock::Acquire(const std::string& lockPath) {
  Release();
  FileHandle h(CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? Result::Busy : Result::Failed;
  }
  OVERLAPPED whole = {};
  if (!LockFileEx(h.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION ? Result::Busy : Result::Failed;
  }
  m_handle = h.Release();
  m_path = lockPath;
  return Result::Acquired;
}

bool FolderLock::Held() const { return m_handle != nullptr; }

void FolderLock::Release() {
  if (!m_handle) return;
  CloseHandle(static_cast<HANDLE>(m_handle));
  m_handle = nullptr;
  m_path.clear();
}

}  // namespace platform
