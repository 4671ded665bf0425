// Forking a child whose failed exec is reported back to the parent.
#include "platform/posix/exec_report.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

[[noreturn]] void ReportAndExit(int pipeEnd, int error) {
  ssize_t ignored = ::write(pipeEnd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// The child's error, or 0 once every writer has closed the pipe unread.
int ReadReport(int pipeEnd) {
  int error = 0;
  ssize_t got;
  do {
    got = ::read(pipeEnd, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

void Reap(pid_t child) {
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

pid_t ForkWithExecReport(int (*inChild)(const void* context), const void* context) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) {
    const int saved = errno;
    ::close(report[0]);
    ::close(report[1]);
    errno = saved;
    return -1;
  }
  if (child == 0) {
    ::close(report[0]);
    ReportAndExit(report[1], inChild(context));
  }
  ::close(report[1]);
  const int error = ReadReport(report[0]);
  ::close(report[0]);
  if (error == 0) return child;
  Reap(child);
  errno = error;
  return -1;
}

}  // namespace platform
