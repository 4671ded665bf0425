#include <dirent.h>

#include <cstring>

#include "platform/directory_list.h"

namespace platform {

bool ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  std::string native = dir;
  for (char& c : native)
    if (c == '\\') c = '/';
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
