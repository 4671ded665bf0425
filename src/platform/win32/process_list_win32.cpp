// Child processes and the process list over CreateProcess and toolhelp.
#include <windows.h>
#include <tlhelp32.h>

#include <vector>

#include "platform/process_list.h"

namespace platform {

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

ChildProcess::~ChildProcess() { Release(); }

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
  CloseHandle(info.hThread);
  handle_ = reinterpret_cast<intptr_t>(info.hProcess);
  id_ = info.dwProcessId;
  return true;
}

bool ChildProcess::Wait(unsigned milliseconds) {
  if (id_ == 0 || ended_) return true;
  if (WaitForSingleObject(AsHandle(handle_), milliseconds) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(AsHandle(handle_), &code);
  exitCode_ = static_cast<int>(code);
  ended_ = true;
  return true;
}

bool ChildProcess::Terminate(int exitCode) {
  if (id_ == 0 || ended_) return false;
  return TerminateProcess(AsHandle(handle_), static_cast<UINT>(exitCode)) != 0;
}

int ChildProcess::ExitCode() { return Wait(0) ? exitCode_ : -1; }

void ChildProcess::Release() {
  if (handle_) CloseHandle(AsHandle(handle_));
  handle_ = 0;
  id_ = 0;
  ended_ = false;
  exitCode_ = -1;
}

bool ListProcesses(std::vector<ProcessEntry>* processes) {
  processes->clear();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    ProcessEntry process;
    process.id = entry.th32ProcessID;
    process.name = entry.szExeFile;
    processes->push_back(process);
  }
  CloseHandle(snapshot);
  return true;
}

bool TerminateProcessById(uint32_t id, int exitCode) {
  if (id == 0) return false;
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
  if (!process) return false;
  const bool ended = TerminateProcess(process, static_cast<UINT>(exitCode)) != 0;
  CloseHandle(process);
  return ended;
}

}  // namespace platform
