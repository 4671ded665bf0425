// tarvo-downloader: the window program the players run.
#include <windows.h>

#include "ui/application.h"

namespace {

ui::RAROzazaZer theApp;  // built before the entry point runs

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  theApp.InitInstance();
  return theApp.ExitInstance();
}
