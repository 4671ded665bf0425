// The application object: start-up of the downloader window program.
#pragma once

#include <windows.h>

#include "platform/win32/win_handle.h"

namespace ui {

class RAROzazaZer {
 public:
  RAROzazaZer() = default;
  virtual ~RAROzazaZer() = default;
  RAROzazaZer(const RAROzazaZer&) = delete;
  RAROzazaZer& operator=(const RAROzazaZer&) = delete;

  // Runs the program's windows; FALSE always (the application then ends).
  virtual BOOL InitInstance();
  // Lets go of the single-instance guard; the program's exit code.
  virtual int ExitInstance();

 private:
  // Keeps a second normal instance out: false when one already runs.
  bool ClaimSingleInstance();

  platform::KernelHandle m_singleInstance;  // the named file mapping, or none
};

}  // namespace ui
