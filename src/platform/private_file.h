// Files for secrets: made new, by their owner alone, with nobody else's
// rights at any moment of their life.
#pragma once

#include <string>

namespace platform {

enum class NewFileResult {
  Written,
  Exists,  // something stands at the name already (a link too, even to nothing)
  Failed,  // the system's error is set
};

// Creates path holding bytes, exclusively (never over what stands at the
// name, never through a link there) and readable and writable by the
// current user alone from its creation: POSIX mode 0600; Windows an access
// list that names the user only and inherits nothing. A file that could not
// be written whole is removed.
NewFileResult WritePrivateFile(const std::string& path, const std::string& bytes);

}  // namespace platform
