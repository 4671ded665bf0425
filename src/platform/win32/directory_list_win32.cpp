// Listing a folder on Windows.
#include <windows.h>

#include <cstring>

#include "platform/directory_list.h"

namespace platform {

bool ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((dir + "/*.*").c_str(), &data);
  // A failed search counts as success with an empty list only when no file matched; any other
  // error, such as a missing folder, gives false.
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    // The folder's own "." and ".." entries are not children, so they are left out.
    if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) continue;
    names->emplace_back(data.cFileName);
  } while (FindNextFileA(h, &data));
  FindClose(h);
  return true;
}

}  // namespace platform
