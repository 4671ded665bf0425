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
// The language the programs started from here speak, by the locale of their
// messages (LC_MESSAGES; the character set stays the test process's, so that
// Wine keeps its code page): English unless a test chooses another.
void SetProgramLanguage(const std::string& locale);
// Chinese for the life of a scope, then English again.
class ChineseProgramsScope {
 public:
  ChineseProgramsScope() { SetProgramLanguage("zh_CN.UTF-8"); }
  ~ChineseProgramsScope() { SetProgramLanguage("en_US.UTF-8"); }
  ChineseProgramsScope(const ChineseProgramsScope&) = delete;
  ChineseProgramsScope& operator=(const ChineseProgramsScope&) = delete;
};

// Runs the program to its end; scratchDir takes the two capture files.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& scratchDir);

}  // namespace testing_support
