// The dialog layer: dialogs from resources or templates and their messages.
#include "ui/dialog_base.h"

#include "ui/subclassed_control.h"

namespace ui {

namespace {

// Each dialog window stores its CDialogBase pointer under this property. Windows without it map to
// nullptr in FromHandle.
const wchar_t kDialogProperty[] = L"tarvo.dialog";

}  // namespace

CDialogBase::CDialogBase(UINT templateId, HWND parent) : m_templateId(templateId), m_parent(parent) {}

CDialogBase::~CDialogBase() {
  // SubclassProc clears m_hwnd at WM_NCDESTROY, so a window that is already gone is not destroyed
  // a second time.
  if (m_hwnd) DestroyWindow(m_hwnd);
}

CDialogBase* CDialogBase::FromHandle(HWND window) {
  return window ? static_cast<CDialogBase*>(GetPropW(window, kDialogProperty)) : nullptr;
}

bool CDialogBase::MakeWindow(HWND owner) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  const LPARAM self = reinterpret_cast<LPARAM>(this);
  if (!m_memoryTemplate.empty()) {
    auto* tmpl = reinterpret_cast<LPCDLGTEMPLATEW>(m_memoryTemplate.data());
    // The handle returned is not kept. Attach sets m_hwnd during WM_INITDIALOG, which arrives
    // inside this call, so m_hwnd tells whether the window was made.
    CreateDialogIndirectParamW(module, tmpl, owner, DialogProc, self);
  } else {
    CreateDialogParamW(module, MAKEINTRESOURCEW(m_templateId), owner, DialogProc, self);
  }
  return m_hwnd != nullptr;
}

bool CDialogBase::Create() {
  m_modal = false;
  return MakeWindow(m_parent);
}

INT_PTR CDialogBase::DoModal() {
  m_modal = true;
  m_running = true;
  m_result = -1;
  HWND owner = m_parent;
  // The owner is re-enabled afterwards only when this call disabled it. An owner that was already
  // disabled stays disabled.
  const bool disableOwner = owner && IsWindowEnabled(owner);
  if (!MakeWindow(owner)) return -1;
  if (disableOwner) EnableWindow(owner, FALSE);
  // OnInitDialog may already have called EndDialog. In that case the window is never shown and the
  // loop ends at once.
  if (m_running) ShowWindow(m_hwnd, SW_SHOWNORMAL);
  RunModalLoop();
  if (disableOwner) EnableWindow(owner, TRUE);
  if (m_hwnd) {
    // Activation goes back to the owner before the window is destroyed, so the owner becomes the
    // active window when the dialog goes.
    if (owner && GetActiveWindow() == m_hwnd) SetActiveWindow(owner);
    DestroyWindow(m_hwnd);
  }
  return m_result;
}

void CDialogBase::RunModalLoop() {
  MSG message;
  while (m_running) {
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
  // The root ancestor is used so that keys pressed on a child control reach the dialog that holds
  // it.
  HWND root = GetAncestor(message->hwnd, GA_ROOT);
  CDialogBase* dialog = FromHandle(root);
  if (!dialog) return false;
  // PreTranslateMessage runs before IsDialogMessageW, so a dialog can swallow Enter or Esc before
  // they turn into IDOK or IDCANCEL.
  if (dialog->PreTranslateMessage(message)) return true;
  return IsDialogMessageW(root, message) != FALSE;
}

void CDialogBase::EndDialog(INT_PTR result) {
  if (m_modal) {
    m_result = result;
    m_running = false;
    // Clearing m_running alone would leave GetMessageW waiting. The posted message makes it return
    // so the loop checks the flag again.
    if (m_hwnd) PostMessageW(m_hwnd, WM_NULL, 0, 0);  // wakes the modal loop
  } else if (m_hwnd) {
    // A modeless dialog is only hidden here, and its window stays until it is destroyed.
    ShowWindow(m_hwnd, SW_HIDE);
  }
}

void CDialogBase::Attach(HWND window) {
  m_hwnd = window;
  SetPropW(window, kDialogProperty, this);
  // The dialog class's procedure is kept so that Default can call it and SubclassProc can put it
  // back at WM_NCDESTROY.
  m_dialogClassProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
}

INT_PTR CALLBACK CDialogBase::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Once Attach has run, SubclassProc sees each message first. The dialog manager's default
  // handling then calls this procedure, and FALSE hands the message back to that default handling.
  if (message != WM_INITDIALOG) return FALSE;  // everything else reaches WindowProc first
  auto* dialog = reinterpret_cast<CDialogBase*>(lParam);
  dialog->Attach(window);
  return dialog->OnInitDialog();
}

LRESULT CALLBACK CDialogBase::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CDialogBase* dialog = FromHandle(window);
  if (!dialog) return DefDlgProcW(window, message, wParam, lParam);
  // Removing the property, restoring the procedure and clearing m_hwnd and m_running lets DoModal
  // and the destructor see the window as gone, and stops the modal loop.
  if (message == WM_NCDESTROY) {
    WNDPROC original = dialog->m_dialogClassProc;
    RemovePropW(window, kDialogProperty);
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    dialog->m_hwnd = nullptr;
    dialog->m_running = false;
    return CallWindowProcW(original, window, message, wParam, lParam);
  }
  return dialog->WindowProc(message, wParam, lParam);
}

LRESULT CDialogBase::Default(UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcW(m_dialogClassProc, m_hwnd, message, wParam, lParam);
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
    // A drawing message for a control that is not a CSubclassedControl stays unhandled and goes on
    // to Default.
    if (!control) return 0;
    control->DrawItem(*item);
    *handled = true;
    return TRUE;
  }
  // Subtracting gives the CTLCOLOR_* number. For example, WM_CTLCOLORSTATIC (0x138) minus
  // WM_CTLCOLORMSGBOX (0x132) is 6, which is CTLCOLOR_STATIC.
  const UINT kind = message - WM_CTLCOLORMSGBOX;
  HWND child = reinterpret_cast<HWND>(lParam);
  HDC dc = reinterpret_cast<HDC>(wParam);
  // For WM_CTLCOLORDLG, lParam is the dialog itself, so only OnCtlColor is asked. For a control,
  // the control answers first and the dialog answers when the control gives no brush.
  if (child != m_hwnd) {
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
      // Commands that OnCommand does not take go on to the dialog manager's default handling.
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
