// Stands in for the program a player's system opens log files with, in the
// window program's tests: registered for ".log" in the test's private Wine
// prefix as `tarvo-log-handler RECORD "%1"`, it writes the path it was handed
// into RECORD (UTF-8) and ends. A window program, so that no console window
// opens over the screen being photographed.
#include <windows.h>

#include <cstdio>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 3) return 2;
  FILE* file = _wfopen(argv[1], L"w, ccs=UTF-8");
  if (!file) return 1;
  fwprintf(file, L"%ls\n", argv[2]);
  fclose(file);
  LocalFree(argv);
  return 0;
}
