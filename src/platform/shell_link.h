// Shortcuts: small files that start a program. Windows: ".lnk" files made
// and read through the shell's link object (COM, initialised on the calling
// thread for the call). POSIX: desktop entries (".desktop" files) whose Exec
// names the program, Path its working folder and Icon its icon.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct ShellLinkFields {
  std::string target;            // the program
  std::string workingDirectory;  // empty: none
  std::string iconPath;          // empty: none; the icon index is 0
};

// The system's result codes, as HRESULT values.
using ShellResult = int32_t;
constexpr ShellResult kShellOk = 0;
constexpr ShellResult kShellInvalidArgument = static_cast<ShellResult>(0x80070057u);
constexpr ShellResult kShellPathNotFound = static_cast<ShellResult>(0x80070003u);
constexpr ShellResult kShellFailed = static_cast<ShellResult>(0x80004005u);

// Writes the link to linkPath, replacing a file there, with no arguments.
// The folder must exist. The result of making the link object when that
// failed, else of saving it.
ShellResult SaveShellLink(const ShellLinkFields& link, const std::string& linkPath);
// Reads a link back; false when there is none or it cannot be read.
bool LoadShellLink(const std::string& linkPath, ShellLinkFields* link);
// The file name ending of a link: ".lnk" or ".desktop".
const char* ShellLinkExtension();

}  // namespace platform
