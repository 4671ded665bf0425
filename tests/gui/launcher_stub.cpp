// Stands in for the game's Launcher.exe in the window program's tests: it
// writes its working folder and command line into "launched.txt" in its
// working folder and ends.
#include <windows.h>

#include <cstdio>

int wmain() {
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  FILE* file = _wfopen(L"launched.txt", L"w, ccs=UTF-8");
  if (!file) return 1;
  fwprintf(file, L"cwd=%ls\ncmd=%ls\n", folder, GetCommandLineW());
  fclose(file);
  return 0;
}
