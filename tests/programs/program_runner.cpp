#include "program_runner.h"

#include <atomic>
#include <cstdlib>

#include "platform/environment.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace testing_support {

#ifdef _WIN32
constexpr int kCannotStartExitCode = 9009;
#else
constexpr int kCannotStartExitCode = 127;
#endif

void SetProgramLanguage(const std::string& locale) {
  const std::string all = platform::EnvironmentOr("LC_ALL", "");
  if (!all.empty()) {
    platform::SetEnvironmentValue("LC_CTYPE", all);
    platform::SetEnvironmentValue("LC_ALL", "");
  }
  platform::SetEnvironmentValue("LANG", "");
  platform::SetEnvironmentValue("LC_MESSAGES", locale);
}

namespace {
// Every test reads English from the programs unless it asks for Chinese.
const bool kEnglishByDefault = (SetProgramLanguage("en_US.UTF-8"), true);
}  // namespace

std::string CommandPath(const std::string& path) {
#ifdef _WIN32
  std::string native = path;
  if (!native.empty() && native[0] == '/') native = "Z:" + native;
  for (char& c : native)
    if (c == '/') c = '\\';
  return native;
#else
  return path;
#endif
}

std::string QuoteArgument(const std::string& arg) {
#ifdef _WIN32
  return "\"" + arg + "\"";
#else
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& args, const std::string& outPath,
                        const std::string& errPath) {
  std::string line = QuoteArgument(CommandPath(program));
  for (const std::string& arg : args) line += " " + QuoteArgument(arg);
  line += " >" + QuoteArgument(CommandPath(outPath)) + " 2>" + QuoteArgument(CommandPath(errPath));
#ifdef _WIN32
  // cmd /c drops the first and the last quote of a line that starts with
  // one; an extra pair keeps the program's own quotes intact.
  line = "\"" + line + "\"";
#endif
  return line;
}

int ExitCodeOf(int systemResult) {
#ifdef _WIN32
  return systemResult;
#else
  if (systemResult == -1 || !WIFEXITED(systemResult)) return -1;
  return WEXITSTATUS(systemResult);
#endif
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& scratchDir) {
  static std::atomic<int> counter{0};
  const std::string stem = scratchDir + "/run" + std::to_string(counter++);
  ProgramResult result;
  const std::string line = CommandLine(program, args, stem + ".out", stem + ".err");
  result.exitCode = ExitCodeOf(std::system(line.c_str()));
  // Wine's command interpreter now and then fails to start a program it
  // found a moment before, under load; our programs never exit with its
  // "cannot start" code, so one more try is safe.
  if (result.exitCode == kCannotStartExitCode) result.exitCode = ExitCodeOf(std::system(line.c_str()));
  result.out = ReadFile(stem + ".out");
  result.err = ReadFile(stem + ".err");
  return result;
}

}  // namespace testing_support
