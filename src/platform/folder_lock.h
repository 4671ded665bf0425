// An exclusive claim on a folder, held through a lock file inside it for as
// long as the object lives. The system lets the claim go when the process
// ends in any way, so a killed run never leaves its folder locked. The lock
// is per open file, not per process: a second claim in the same process is
// refused as one from another process is. Deleting the lock file does not
// end the claim (POSIX locks the folder that holds it too; Windows keeps
// the open file from being deleted).
#pragma once

#include <string>

namespace platform {

class FolderLock {
 public:
  enum class Result {
    Acquired,
    Busy,    // another claim holds the lock file
    Failed,  // the lock file could not be made or opened (the system's error is set)
  };

  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;

  // Creates lockPath when missing and locks it without waiting; a lock held
  // already is released first.
  Result Acquire(const std::string& lockPath);
  bool Held() const;
  const std::string& path() const { return m_path; }
  void Release();

 private:
  std::string m_path;
#ifdef _WIN32
  void* m_handle = nullptr;
#else
  int m_fd = -1;
  int m_folderFd = -1;  // the folder that holds the lock file, locked as well
#endif
};

}  // namespace platform
