// Child processes and the process list over fork/exec and /proc.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/clock.h"
#include "platform/posix/exec_report.h"
#include "platform/process_list.h"

namespace platform {

namespace {

// The one-letter state of /proc/<id>/stat: after the name in parentheses,
// which may itself hold spaces and parentheses.
char ProcessState(const std::string& id) {
  std::ifstream in("/proc/" + id + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  // rfind finds the last parenthesis, so a name such as "a) b" cannot mislead it; the state sits
  // two places later, past a space, as in "12 (a) b) S ...". A process gone before the read gives
  // "" and so '?'.
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program file's name: the executable's link, else the first argument
// (a process of another user hides its link).
std::string ProgramName(const std::string& id) {
  char target[4096];
  // readlink does not end the text with a nul, so only n bytes are used; one byte of the buffer is
  // kept spare.
  const ssize_t n = ::readlink(("/proc/" + id + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::string path(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    // The kernel adds " (deleted)" to the link of a program whose file was removed; cutting it
    // keeps the plain name.
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
      path.resize(path.size() - deleted.size());
    return BaseName(path);
  }
  std::ifstream in("/proc/" + id + "/cmdline");
  std::string first;
  // cmdline holds the arguments separated by nul bytes; the first is read up to its nul.
  std::getline(in, first, '\0');
  return BaseName(first);
}

bool AllDigits(const char* text) {
  // An empty name is no process id; other /proc entries such as "self" fail the digit test.
  if (!*text) return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

}  // namespace

ChildProcess::~ChildProcess() { Release(); }

bool ChildProcess::Start(const std::string& commandLine) {
  Release();
  const std::vector<std::string> words = SplitCommandLine(commandLine);
  if (words.empty()) {
    errno = ENOENT;
    return false;
  }
  std::vector<char*> argv;
  // The pointers point into words, which stays alive until Start returns.
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ForkWithExecReport([&argv]() -> int {
    ::execv(argv[0], argv.data());
    return errno;
  });
  if (child < 0) return false;
  m_id = static_cast<uint32_t>(child);
  return true;
}

bool ChildProcess::Wait(unsigned milliseconds) {
  if (m_id == 0 || m_ended) return true;
  // With 0 the deadline is now, so the loop polls once and returns false if the child still runs;
  // otherwise it polls every 10 ms until the deadline.
  const uint64_t deadline = TickCount64() + milliseconds;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(static_cast<pid_t>(m_id), &status, WNOHANG);
    if (done == static_cast<pid_t>(m_id)) {
      m_ended = true;
      // A child ended by a signal reports 128 plus the signal number, so SIGKILL gives 137.
      m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    // EINTR only retries; any other error, such as a child already reaped elsewhere, ends the wait
    // with the exit code left at -1 from Release.
    if (done < 0 && errno != EINTR) {
      m_ended = true;  // not ours to reap any more
      return true;
    }
    if (TickCount64() >= deadline) return false;
    SleepMs(10);
  }
}

bool ChildProcess::Terminate(int) {
  if (m_id == 0 || m_ended) return false;
  // The signal is SIGKILL whatever the argument; the killed child can be reaped afterwards by Wait
  // or ExitCode.
  return ::kill(static_cast<pid_t>(m_id), SIGKILL) == 0;
}

// -1 while the child still runs.
int ChildProcess::ExitCode() { return Wait(0) ? m_exitCode : -1; }

void ChildProcess::Release() {
  // A child that has ended is reaped, so it leaves no zombie behind.
  if (m_id != 0 && !m_ended) Wait(0);
  m_id = 0;
  m_ended = false;
  m_exitCode = -1;
}

bool ListProcesses(std::vector<ProcessEntry>* processes) {
  processes->clear();
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  while (dirent* entry = ::readdir(proc)) {
    if (!AllDigits(entry->d_name)) continue;
    const char state = ProcessState(entry->d_name);
    // Zombies, dead processes and ones that vanished since readdir are left out.
    if (state == '?' || state == 'Z' || state == 'X') continue;
    ProcessEntry process;
    process.id = static_cast<uint32_t>(std::strtoul(entry->d_name, nullptr, 10));
    process.name = ProgramName(entry->d_name);
    processes->push_back(process);
  }
  ::closedir(proc);
  return true;
}

bool TerminateProcessById(uint32_t id, int) {
  // Id 0 is refused, since kill with 0 signals the caller's whole process group.
  if (id == 0) return false;
  return ::kill(static_cast<pid_t>(id), SIGKILL) == 0;
}

}  // namespace platform
