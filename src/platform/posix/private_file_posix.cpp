// Private files: O_CREAT | O_EXCL (which never follows a link at the name)
// with mode 0600 from the open itself.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/native_path.h"
#include "platform/private_file.h"

namespace platform {

NewFileResult WritePrivateFile(const std::string& path, const std::string& bytes) {
  const std::string native = NativePath(path);
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? NewFileResult::Exists : NewFileResult::Failed;
  bool ok = ::fchmod(fd, 0600) == 0;  // the umask may only have taken rights away; this says so plainly
  for (size_t at = 0; ok && at < bytes.size();) {
    const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (put < 0 && errno == EINTR) continue;
    ok = put > 0;
    if (ok) at += static_cast<size_t>(put);
  }
  ok = ok && ::fsync(fd) == 0;
  const int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok) return NewFileResult::Written;
  ::unlink(native.c_str());
  errno = saved;
  return NewFileResult::Failed;
}

}  // namespace platform
