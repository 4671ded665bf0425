#include "ui/dialog_base.h"

#include "ui/subclassed_control.h"

namespace ui {

namespace {

const wchar_t kDialogProperty[] = L"tarvo.dialog";

}  // namespace

CDialogBase::CDialogBase(UINT templateId, HWND parent) : templateId_(templateId), parent_(parent) {}

CDialogBase::~CDialogBase() {
  if (hwnd_) DestroyWindow(hwnd_);
}

CDialogBase* CDialogBase::FromHandle(HWND window) {
  return window ? static_cast<CDialogBase*>(GetPropW(window, kDialogProperty)) : nullptr;
}

bool CDialogBase::MakeWindow(HWND owner) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  const LPARAM self = reinterpret_cast<LPARAM>(this);
  if (!memoryTemplate_.empty()) {
    auto* tmpl = reinterpret_cast<LPCDLGTEMPLATEW>(memoryTemplate_.data());
    CreateDialogIndirectParamW(module, tmpl, owner, DialogProc, self);
  } else {
    CreateDialogParamW(module, MAKEINTRESOURCEW(templateId_), owner, DialogProc, self);
  }
  return hwnd_ != nullptr;
}

bool CDialogBase::Create() {
  modal_ = false;
  return MakeWindow(parent_);
}

INT_PTR CDialogBase::DoModal() {
  modal_ = true;
  running_ = true;
  result_ = -1;
  HWND owner = parent_;
  const bool disableOwner = owner && IsWindowEnabled(owner);
  if (!MakeWindow(owner)) return -1;
  if (disableOwner) EnableWindow(owner, FALSE);
  if (running_) ShowWindow(hwnd_, SW_SHOWNORMAL);
  RunModalLoop();
  if (disableOwner) EnableWindow(owner, TRUE);
  if (hwnd_) {
    if (owner && GetActiveWindow() == hwnd_) SetActiveWindow(owner);
    DestroyWindow(hwnd_);
  }
  return result_;
}

void CDialogBase::RunModalLoop() {
  MSG message;
  while (running_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // WM_QUIT belongs to the loop outside this one.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (RouteMessage(&message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool CDialogBase::RouteMessage(MSG* message) {
  if (!message->hwnd) return false;
  HWND root = GetAncestor(message->hwnd, GA_ROOT);
  CDialogBase* dialog = FromHandle(root);
  if (!dialog) return false;
  if (dialog->PreTranslateMessage(message)) return true;
  return IsDialogMessageW(root, message) != FALSE;
}

void CDialogBase::EndDialog(INT_PTR result) {
  if (modal_) {
    result_ = result;
    running_ = false;
    if (hwnd_) PostMessageW(hwnd_, WM_NULL, 0, 0);  // wakes the modal loop
  } else if (hwnd_) {
    ShowWindow(hwnd_, SW_HIDE);
  }
}

void CDialogBase::Attach(HWND window) {
  hwnd_ = window;
  SetPropW(window, kDialogProperty, this);
  dialogClassProc_ =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
}

INT_PTR CALLBACK CDialogBase::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;  // everything else reaches WindowProc first
  auto* dialog = reinterpret_cast<CDialogBase*>(lParam);
  dialog->Attach(window);
  return dialog->OnInitDialog();
}

LRESULT CALLBACK CDialogBase::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CDialogBase* dialog = FromHandle(window);
  if (!dialog) return DefDlgProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    WNDPROC original = dialog->dialogClassProc_;
    RemovePropW(window, kDialogProperty);
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    dialog->hwnd_ = nullptr;
    dialog->running_ = false;
    return CallWindowProcW(original, window, message, wParam, lParam);
  }
  return dialog->WindowProc(message, wParam, lParam);
}

LRESULT CDialogBase::Default(UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcW(dialogClassProc_, hwnd_, message, wParam, lParam);
}

BOOL CDialogBase::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case IDOK:
      OnOK();
      return TRUE;
    case IDCANCEL:
      OnCancel();
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CDialogBase::ReflectToControl(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = false;
  if (message == WM_DRAWITEM) {
    auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    CSubclassedControl* control = CSubclassedControl::FromHandle(item->hwndItem);
    if (!control) return 0;
    control->DrawItem(*item);
    *handled = true;
    return TRUE;
  }
  const UINT kind = message - WM_CTLCOLORMSGBOX;
  HWND child = reinterpret_cast<HWND>(lParam);
  HDC dc = reinterpret_cast<HDC>(wParam);
  if (child != hwnd_) {
    if (CSubclassedControl* control = CSubclassedControl::FromHandle(child)) {
      if (HBRUSH brush = control->OnReflectedCtlColor(dc, kind)) {
        *handled = true;
        return reinterpret_cast<LRESULT>(brush);
      }
    }
  }
  if (HBRUSH brush = OnCtlColor(dc, child, kind)) {
    *handled = true;
    return reinterpret_cast<LRESULT>(brush);
  }
  return 0;
}

LRESULT CDialogBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (OnCommand(wParam, lParam)) return 0;
      break;
    case WM_DRAWITEM:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      bool handled = false;
      const LRESULT result = ReflectToControl(message, wParam, lParam, &handled);
      if (handled) return result;
      break;
    }
    default:
      break;
  }
  return Default(message, wParam, lParam);
}

}  // namespace ui
