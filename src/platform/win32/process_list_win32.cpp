// Child processes and the process list over CreateProcess and toolhelp.
#include <windows.h>
#include <tlhelp32.h>

#include <vector>

#include "platform/process_list.h"
#include "platform/win32/win_handle.h"

namespace platform {

namespace {

// The process handle is kept in m_handle as an intptr_t, and this turns it back.
HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

ChildProcess::~ChildProcess() { Release(); }

// Release closes any earlier child's handle and resets its state; the command line is copied
// because CreateProcessA may write to the buffer it is given.
bool ChildProcess::Start(const std::string& commandLine) {
  Release();
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // No handles are inherited: the child must not keep our sockets (the
  // control channel's listener among them) open after we close them.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &info))
    return false;
  const KernelHandle thread(info.hThread);  // the process handle is enough
  m_handle = reinterpret_cast<intptr_t>(info.hProcess);
  m_id = info.dwProcessId;
  return true;
}

// This returns true when no child was started or its end was already seen; false means a timeout
// or a failed wait. The exit code is read once and cached.
bool ChildProcess::Wait(unsigned milliseconds) {
  if (m_id == 0 || m_ended) return true;
  if (WaitForSingleObject(AsHandle(m_handle), milliseconds) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(AsHandle(m_handle), &code);
  m_exitCode = static_cast<int>(code);
  m_ended = true;
  return true;
}

// This does not wait for the child to end: a later Wait records its exit code.
bool ChildProcess::Terminate(int exitCode) {
  if (m_id == 0 || m_ended) return false;
  return TerminateProcess(AsHandle(m_handle), static_cast<UINT>(exitCode)) != 0;
}

// Polls without waiting: -1 while the child runs, and also when no child was ever started, since
// Release leaves m_exitCode at -1.
int ChildProcess::ExitCode() { return Wait(0) ? m_exitCode : -1; }

void ChildProcess::Release() {
  if (m_handle) CloseHandle(AsHandle(m_handle));
  m_handle = 0;
  m_id = 0;
  m_ended = false;
  m_exitCode = -1;
}

// The list is cleared first, so a failure leaves it empty; each name is the executable's file name
// as toolhelp reports it.
bool ListProcesses(std::vector<ProcessEntry>* processes) {
  processes->clear();
  const FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot.Get(), &entry); more; more = Process32Next(snapshot.Get(), &entry)) {
    ProcessEntry process;
    process.id = entry.th32ProcessID;
    process.name = entry.szExeFile;
    processes->push_back(process);
  }
  return true;
}

// Id 0 is refused before OpenProcess is tried.
bool TerminateProcessById(uint32_t id, int exitCode) {
  if (id == 0) return false;
  const KernelHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
  if (!process) return false;
  return TerminateProcess(process.Get(), static_cast<UINT>(exitCode)) != 0;
}

}  // namespace platform
