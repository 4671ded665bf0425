// The checks a download folder must pass before a run starts. The main
// window and the console downloader apply the same rules, in the same order:
// a folder on a local drive, created when missing, with at least 35 GB free.
#pragma once

#include <cstdint>
#include <string>

namespace VodoZorezire {

constexpr int kRequiredSpaceGB = 35;

// Free bytes as the GB figure the rules compare: whole megabytes / 1024.
double BytesToFreeSpaceGB(uint64_t bytes);
// The space available to the user on the volume holding path, in GB; 0 when
// the volume cannot be queried, so an unknown volume is never taken for a
// large one.
double GetFreeSpaceGB(const std::string& path);
// The required size as shown in messages: "35".
std::string GetRequiredSpaceText();

// A folder on a local drive: "X:" followed by the rest on Windows (network
// paths are refused), an absolute path on POSIX.
bool IsDrivePath(const std::string& path);

enum class DirectoryCheck {
  Usable,
  NotADrivePath,   // refused as it is
  CannotCreate,    // missing and could not be created (or not a folder)
  NotEnoughSpace,  // fewer than kRequiredSpaceGB free
  NotWritable,     // the work folder, or a file in it, could not be made
};

// Whether a file can be made in dir: one is created and removed again.
// problem, when given, receives the system's reason when not.
bool CanWriteInFolder(const std::string& dir, std::string* problem = nullptr);

// Applies the rules to dir, creating it and its missing parents when it does
// not exist, and then its work folder "DL" with a file in it, so that a
// folder the run could not write is refused before the run starts. The
// space rule is skipped when checkSpace is false. freeGB, when given,
// receives the free space that was measured (0 when not measured); problem,
// for NotWritable, the system's reason.
DirectoryCheck CheckDownloadDirectory(const std::string& dir, bool checkSpace, double* freeGB = nullptr,
                                      std::string* problem = nullptr);

// The message shown for a refused folder (UTF-8); empty for Usable.
std::string DirectoryCheckMessage(DirectoryCheck outcome);

}  // namespace VodoZorezire
