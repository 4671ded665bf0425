// The application object: start-up of the window program.
#include "ui/application.h"

#include <commctrl.h>

#include <memory>
#include <utility>

#include "ui/back_window.h"
#include "ui/command_line.h"
#include "ui/png_resource.h"

namespace ui {

bool RAROzazaZer::ClaimSingleInstance() {
  platform::KernelHandle mapping(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 13, L"tarvo_download"));
  if (mapping && GetLastError() == ERROR_ALREADY_EXISTS) {
    mapping.Reset();
    MessageBoxW(nullptr, L"Tarvo下载器已经在运行了", L"提示", MB_ICONERROR);
    return false;
  }
  m_singleInstance = std::move(mapping);  // none when the call failed: the start goes on unguarded
  return true;
}

BOOL RAROzazaZer::InitInstance() {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  const bool automatic = IsAutomaticStart(CommandLineTail(GetCommandLineW()));
  if (!automatic && !ClaimSingleInstance()) return FALSE;
  GdiplusSession gdiplus;
  {
    // The window (and the pictures it holds) goes before GDI+ shuts down.
    auto backWindow = std::make_unique<ZIZAveraRuzezizivezAva>(nullptr, automatic);
    backWindow->DoModal();
  }
  return FALSE;
}

int RAROzazaZer::ExitInstance() {
  m_singleInstance.Reset();
  return 0;
}

}  // namespace ui
