// Paths joined under a release's folder or its source.
#include "publish/release_folder.h"

#include "platform/directories.h"

namespace tarvo_publish {

std::string Join(const std::string& dir, const std::string& relative) {
  std::string path = dir + "/" + relative;
  // Only '/' is ours to change: on POSIX a backslash is part of a name.
  const char native = platform::NativeSeparator();
  for (char& c : path)
    if (c == '/') c = native;
  return path;
}

}  // namespace tarvo_publish
