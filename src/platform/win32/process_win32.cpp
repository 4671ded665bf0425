// Starting other programs on Windows.
#include <windows.h>
#include <shellapi.h>

#include "platform/process.h"
#include "platform/win32/win_handle.h"

namespace platform {

bool StartProgram(const std::string& path, const std::string& workingDir) {
  // Quoted, so that a folder with spaces in its name stays one file name.
  std::string file = "\"" + path + "\"";
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  // The caller tells the user about a failure in its own words; the shell's
  // own error box would come on top of that.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = "open";
  info.lpFile = file.c_str();
  info.lpParameters = "";
  info.lpDirectory = workingDir.empty() ? nullptr : workingDir.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) return false;
  const KernelHandle started(info.hProcess);  // not waited for
  return true;
}

}  // namespace platform
