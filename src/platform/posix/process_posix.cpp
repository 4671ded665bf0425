// Starting other programs on POSIX.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"
#include "platform/posix/exec_report.h"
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

  // A second fork leaves the program to init, so nobody has to reap it; the
  // grandchild reports a failed chdir or exec in its child's place.
  const char* file = program.c_str();
  const char* cwd = dir.empty() ? nullptr : dir.c_str();
  const pid_t child = ForkWithExecReport([file, cwd]() -> int {
    const pid_t grandchild = ::fork();
    if (grandchild < 0) return errno;
    if (grandchild > 0) ::_exit(0);
    if (cwd && ::chdir(cwd) != 0) return errno;
    ::execl(file, file, static_cast<char*>(nullptr));
    return errno;
  });
  if (child < 0) return false;
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace platform
