// Files and directories. Paths are narrow strings: the system code page on
// Windows (as the "A" functions take them), bytes on POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

bool PathExists(const std::string& path);  // file or directory
bool IsDirectory(const std::string& path);
bool CreateDirectoryOne(const std::string& path);  // one level; false if it failed or exists
bool DeleteFileAt(const std::string& path);
bool RemoveDirectoryAt(const std::string& path);  // empty directories only
// -1 when the file does not exist or cannot be queried.
int64_t FileSize64(const std::string& path);

// What stands at a path, from one look at the path itself (a link is
// reported as a link, not followed): the kind, and the size of a file.
enum class PathKind { Missing, File, Folder, Link, Other };
struct PathInfo {
  PathKind kind = PathKind::Missing;
  int64_t size = -1;  // a file's only
};
// Missing also when the path cannot be queried, as with PathExists. Other is
// anything that is not a plain file or folder (a device, a pipe).
PathInfo LookAt(const std::string& path);
bool IsReadOnly(const std::string& path);
bool SetReadOnly(const std::string& path, bool readOnly);
// One segment of a path in the form in which two segments are equal exactly
// when the file system takes them for one name: on Windows without regard to
// case and without the dots and spaces that end it; unchanged on POSIX.
std::string ComparableSegment(const std::string& segment);
// The same as Windows makes it, on every system: lists are made for
// Windows, so names that are one file there are one name everywhere. POSIX
// folds case with the C library's Unicode tables (ASCII alone where none
// are installed), which is Windows' folding for the letters games use.
std::string WindowsComparableSegment(const std::string& segment);

// Moves source over target, replacing it, allowing a copy across volumes. The
// source's data is synced to disk first, so a crash never leaves an empty
// target (then MoveFileEx 0x0B on Windows; rename, or copy and delete across
// file systems, on POSIX). A caller that has synced the data itself (a
// batch of files, each flushed through its open handle) says so and skips
// the second sync.
bool MoveReplace(const std::string& source, const std::string& target, bool dataOnDisk = false);
// Renames a folder (with everything in it) to a name that does not exist
// yet, on the same volume; false when the name is taken or the move fails.
bool MoveFolder(const std::string& source, const std::string& target);
// The last resort of a move: the shell's file move on Windows, a plain copy
// followed by deleting the source on POSIX.
bool ShellMove(const std::string& source, const std::string& target, int* code);
// Forces a file's data to disk.
bool FlushFileToDisk(const std::string& path);
class File;
// Moves the file open in file, opened for writing at source, over target,
// replacing it; the move is refused when source no longer names that file
// (another process replaced it since). Windows renames through the handle
// itself; POSIX compares the open file with the one at source first.
// The file stays open.
bool MoveOpenFile(File& file, const std::string& source, const std::string& target);
// Forces the data of several open files to disk at once: on Linux one
// syncfs per file system they are on (one journal commit for the lot, where
// a sync per file costs one each); elsewhere a flush per file. False when
// any of them failed.
bool FlushFilesToDisk(File* const* files, size_t count);
// Opens a text file for appending, created when missing: in text mode on
// Windows, so each "\n" is written as the system's line end. nullptr on failure.
std::FILE* OpenTextForAppend(const std::string& path);

// An open file with 64-bit offsets. Readers share with other readers and
// writers; writers share reading. A writer's open fails on a symbolic link
// or junction at the path instead of following it (see platform/links.h).
class File {
 public:
  enum Mode {
    ReadExisting,   // read only, the file must exist
    WriteTruncate,  // create or truncate
    WriteAppend,    // create or open, position at the end
    // Create or open without truncating, position at the start; other
    // writers of the same file share it, each writing its own part of it.
    WriteShared,
  };
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  bool Open(const std::string& path, Mode mode, bool writeThrough = false);
  bool IsOpen() const;
  // Bytes read, 0 at the end, -1 on error.
  long long Read(void* buffer, size_t size);
  // Writes everything or fails.
  bool Write(const void* data, size_t size);
  bool Seek(int64_t offset);
  int64_t Size() const;
  bool Flush();  // to disk
  // Gives the file this length, its space reserved on the disk where the
  // system can (so that parts written later at their offsets find room);
  // never shortens it.
  bool Reserve(int64_t length);
  // Starts writing the given range to disk without waiting for it, so that
  // a later Flush has little left to do (Linux); does nothing elsewhere.
  // A length of 0 means up to the end of the file.
  void StartWriteBack(int64_t offset, int64_t length);
  void Close();
#ifndef _WIN32
  int Descriptor() const { return m_fd; }
#else
  void* NativeHandle() const { return m_handle; }
#endif

 private:
#ifdef _WIN32
  void* m_handle = nullptr;
#else
  int m_fd = -1;
#endif
};

}  // namespace platform
