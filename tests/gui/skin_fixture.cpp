// tarvo-skin-fixture: shows one skinned control on its own, for the GUI
// tests to look at and drive.
//
//   tarvo-skin-fixture progress POSITION   an image progress bar (305 x 27, range 0-10000)
//                                          in a window titled "progress fixture"
//   tarvo-skin-fixture message-box         the read-only-folder message box: one plain
//                                          button; the exit code is the id that ended it
#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <string>

#include "resource.h"
#include "ui/dialog_base.h"
#include "ui/dialog_template.h"
#include "ui/gdi_object.h"
#include "ui/pic_progress.h"
#include "ui/resource_text.h"
#include "ui/tcx_msg_box.h"

namespace {

// A modal dialog built from an in-memory template, holding one image progress bar set to the
// position given on the command line.
class ProgressHost : public ui::CDialogBase {
 public:
  explicit ProgressHost(int position) : CDialogBase(0, nullptr), position_(position) {
    SetMemoryTemplate(ui::EmptyDialogTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU, 240, 60, 8, L"MS Shell Dlg"));
  }

 protected:
  BOOL OnInitDialog() override {
    HWND window = GetSafeHwnd();
    SetWindowTextW(window, L"progress fixture");
    // The client area is the 305 × 27 bar plus a 20-pixel margin on each side; AdjustWindowRect
    // turns that into an outer size for the caption style.
    RECT frame = {0, 0, 345, 67};
    AdjustWindowRect(&frame, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE);
    SetWindowPos(window, nullptr, 40, 40, frame.right - frame.left, frame.bottom - frame.top, SWP_NOZORDER);
    CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 20, 20, 305, 27, window,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_PROGRESS)), GetModuleHandleW(nullptr), nullptr);
    // Subclassing hands painting of the common-control bar to CPicProgress, which draws the two
    // bitmaps assigned to it below.
    bar_.SubclassDlgItem(IDC_PROGRESS, window);
    fill_.Reset(static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_PROGRESS_FILL), IMAGE_BITMAP, 0, 0, 0)));
    back_.Reset(static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_PROGRESS_BACK), IMAGE_BITMAP, 0, 0, 0)));
    bar_.m_fillBitmap = fill_.Get();
    bar_.m_backgroundBitmap = back_.Get();
    // The bar's range is 0 to 10000, so a position of 5000 fills half of it.
    SendMessageW(bar_.GetSafeHwnd(), PBM_SETRANGE32, 0, 10000);
    SendMessageW(bar_.GetSafeHwnd(), PBM_SETPOS, static_cast<WPARAM>(position_), 0);
    return TRUE;
  }
  void OnCancel() override { EndDialog(IDCANCEL); }
  // WM_CLOSE is handled here so that the probe's close command ends the modal loop with IDCANCEL.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CLOSE) {
      EndDialog(IDCANCEL);
      return 0;
    }
    return ui::CDialogBase::WindowProc(message, wParam, lParam);
  }

 private:
  int position_;
  ui::CPicProgress bar_;
  ui::Bitmap fill_;
  ui::Bitmap back_;
};

// The id returned by DoModal becomes the process's exit code.
int ReadOnlyFolderBox() {
  ui::CTcxMsgBox box;
  box.SetCaption(ui::ResourceText(IDS_PROMPT_CAPTION));
  box.SetText(L"该文件夹为只读，请重新选择！");
  box.SetIcon(static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_READ_ONLY), IMAGE_ICON, 48, 48, LR_SHARED)));
  box.AddButton(IDS_GOT_IT, false, false);
  return static_cast<int>(box.DoModal());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"progress") {
    ProgressHost host(argc > 2 ? _wtoi(argv[2]) : 0);
    host.DoModal();
    return 0;
  }
  if (mode == L"message-box") return ReadOnlyFolderBox();
  // Any unknown mode exits with 2.
  return 2;
}
