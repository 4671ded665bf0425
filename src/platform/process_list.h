// Processes of the system: a child started from a command line and owned by
// a handle, and the list of running processes by identifier and program name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class ChildProcess {
 public:
  ChildProcess() = default;
  // Lets the process run on; only the handle goes.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the command line without a console window. The first word names
  // the program; double quotes keep words with spaces together. On POSIX the
  // line is split into arguments the way the Windows C runtime splits it
  // (spaces separate, double quotes group). False, with the system's error
  // code set, when nothing started.
  bool Start(const std::string& commandLine);
  bool Started() const { return m_id != 0; }
  uint32_t Id() const { return m_id; }
  // True once the process has ended, waiting up to the limit for it.
  bool Wait(unsigned milliseconds);
  // Ends the process through its handle; POSIX kills it (the exit code is
  // the signal's).
  bool Terminate(int exitCode);
  // The exit code once ended (128 + signal on POSIX for a killed one); -1
  // while it runs.
  int ExitCode();
  // Forgets the process without ending it.
  void Release();

 private:
  uint32_t m_id = 0;
  intptr_t m_handle = 0;  // a process HANDLE on Windows; unused on POSIX
  int m_exitCode = -1;
  bool m_ended = false;
};

// The words of a command line as the Windows C runtime splits it: spaces and
// tabs separate, double quotes group, a doubled quote inside quotes is one
// quote. Backslashes are plain characters.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

struct ProcessEntry {
  uint32_t id = 0;
  std::string name;  // base name of the program file, as the system reports it
};

// Every live process the caller may see (Windows: a toolhelp snapshot;
// POSIX: /proc, without processes that have ended but are not yet reaped).
// False when the system cannot list them.
bool ListProcesses(std::vector<ProcessEntry>* processes);
// Whether a live process has this identifier (0 never matches).
bool ProcessExists(uint32_t id);
// Ends a process by identifier with the exit code (POSIX: SIGKILL).
bool TerminateProcessById(uint32_t id, int exitCode);

}  // namespace platform
