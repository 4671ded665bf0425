// Running the built console programs as real processes, with their standard
// output and standard error captured into files (never a terminal), through
// the system's command interpreter on both platforms.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A path the command interpreter can start: under Wine a POSIX build path
// ("/home/...") becomes its drive-Z form.
std::string CommandPath(const std::string& path);
// One argument quoted for the command interpreter.
std::string QuoteArgument(const std::string& arg);
// The command line that runs program with args, output into outPath and
// errors into errPath.
std::string CommandLine(const std::string& program, const std::vector<std::string>& args, const std::string& outPath,
                        const std::string& errPath);
// The exit code from what std::system returned.
int ExitCodeOf(int systemResult);
// Runs the program to its end; scratchDir takes the two capture files.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& scratchDir);

}  // namespace testing_support
