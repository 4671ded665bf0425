// The program-wide download log: one file per download run, shared by every
// engine thread. Each entry is "hh.mm.ss:[Info]" or
// "hh.mm.ss:[Error]" followed directly by the message, which carries its own
// line break. While a log is open, std::cout is captured into a file beside
// the process (the console capture).
#pragma once

#include <string>

namespace VodoZorezire {

enum class LogLevel { Info, Error };

// Opens dlDir + "/Logs/dl_" + startStamp + ".log" (creating the folders) in
// append mode, starts the console capture and writes the two opening lines.
// First it deletes the logs of older runs: the folder keeps this run's log
// and those of the 4 runs before it, as far as those stay within 64 MiB in
// all; the previous run's log always stays.
void OpenLog(const std::string& dlDir, const std::string& startStamp);
void WriteLog(LogLevel level, const char* format, ...)
#if defined(__MINGW32__)
    // C++ on mingw formats with its own C99 printf, not the system's.
    __attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void CloseLog();

bool IsLogOpen();
// The path of the log opened last (empty before the first).
std::string CurrentLogPath();
// The logging switch: when off nothing is opened and nothing written.
void SetLoggingEnabled(bool enabled);
// The console copy of each message on standard output. On by default; a
// console program that draws its own progress line turns it off.
void SetLogConsoleCopy(bool enabled);

// While a scope of this type lives, Info entries are buffered and reach the
// file (and the console copy) at least once a second; each Error entry is
// flushed with everything before it at once. For the stretch of a run that
// writes several entries per file of tens of thousands. Its end flushes.
class BufferedLogScope {
 public:
  BufferedLogScope();
  ~BufferedLogScope();
  BufferedLogScope(const BufferedLogScope&) = delete;
  BufferedLogScope& operator=(const BufferedLogScope&) = delete;
};

}  // namespace VodoZorezire
