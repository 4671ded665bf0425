#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"
#include "platform/posix/native_path.h"

namespace platform {

bool StartProgram(const std::string& path, const std::string& workingDir) {
  const std::string program = NativePath(path);
  const std::string dir = NativePath(workingDir);

  struct stat st;
  if (::stat(program.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return false;
  }
  if (::access(program.c_str(), X_OK) != 0) return false;

  // The child reports a failed chdir or exec through a pipe that a
  // successful exec closes. A second fork leaves the program to init, so
  // nobody has to reap it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const char* file = program.c_str();
  const char* cwd = dir.empty() ? nullptr : dir.c_str();
  pid_t child = ::fork();
  if (child < 0) {
    int saved = errno;
    ::close(report[0]);
    ::close(report[1]);
    errno = saved;
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      int error = 0;
      if (cwd && ::chdir(cwd) != 0) {
        error = errno;
      } else {
        ::execl(file, file, static_cast<char*>(nullptr));
        error = errno;
      }
      ssize_t ignored = ::write(report[1], &error, sizeof error);
      (void)ignored;
      ::_exit(127);
    }
    if (grandchild < 0) {
      int error = errno;
      ssize_t ignored = ::write(report[1], &error, sizeof error);
      (void)ignored;
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    errno = error;
    return false;
  }
  return true;
}

}  // namespace platform
