// Listing a folder on POSIX.
#include <dirent.h>

#include <cstring>

#include "platform/directory_list.h"
#include "platform/posix/native_path.h"

namespace platform {

bool ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  // The list is cleared first, so a folder that cannot be opened leaves it empty; names come in
  // readdir's order, unsorted, without "." and "..".
  names->clear();
  const std::string native = NativePath(dir);
  DIR* d = ::opendir(native.c_str());
  if (!d) return false;
  while (struct dirent* entry = ::readdir(d)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names->emplace_back(entry->d_name);
  }
  ::closedir(d);
  return true;
}

}  // namespace platform
