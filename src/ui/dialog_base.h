// The dialog layer: a dialog window made from a resource or an in-memory
// template, run modally or modelessly, whose messages reach virtual
// handlers of the object that owns it. Controls it hosts that are
// CSubclassedControl objects get their reflected drawing and colour
// messages.
#pragma once

#include <windows.h>

#include <vector>

namespace ui {

class CDialogBase {
 public:
  // A dialog made from the template `templateId` of the running program.
  CDialogBase(UINT templateId, HWND parent);
  virtual ~CDialogBase();
  CDialogBase(const CDialogBase&) = delete;
  CDialogBase& operator=(const CDialogBase&) = delete;

  // Runs the dialog modally: the parent is disabled while it runs, and the
  // call returns the value handed to EndDialog (-1 when it could not be made).
  virtual INT_PTR DoModal();
  // Makes the dialog as a modeless window; shown when its template says so.
  bool Create();
  void EndDialog(INT_PTR result);

  HWND GetSafeHwnd() const { return m_hwnd; }
  HWND GetParentWindow() const { return m_parent; }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hwnd, id); }
  static CDialogBase* FromHandle(HWND window);

 protected:
  // Uses an in-memory template (DLGTEMPLATE or DLGTEMPLATEEX words) instead
  // of the resource.
  void SetMemoryTemplate(std::vector<WORD> words) { m_memoryTemplate = std::move(words); }

  // The handlers. Each returns what the dialog manager expects of it.
  virtual BOOL OnInitDialog() { return TRUE; }
  // TRUE when the command was handled. The base sends IDOK to OnOK and
  // IDCANCEL to OnCancel.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // The colours of the dialog (CTLCOLOR_DLG) or of a control; no brush
  // leaves the dialog manager's colours.
  virtual HBRUSH OnCtlColor(HDC dc, HWND control, UINT kind) { return nullptr; }
  // Sees each message of the modal loop for this dialog's windows before it
  // is dispatched; true swallows it.
  virtual bool PreTranslateMessage(MSG* message) { return false; }
  // A press of Enter or Esc: the dialog manager would turn it into IDOK or
  // IDCANCEL, which ends a dialog that has no such buttons.
  static bool IsEnterOrEscape(const MSG& message) {
    return message.message == WM_KEYDOWN && (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE);
  }
  // Every message after WM_INITDIALOG. Overrides handle theirs and pass
  // the rest on to the base.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The dialog manager's own handling of a message.
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Routes one message of a modal loop: true when it was taken care of.
  static bool RouteMessage(MSG* message);
  bool MakeWindow(HWND owner);
  void Attach(HWND window);
  void RunModalLoop();
  LRESULT ReflectToControl(UINT message, WPARAM wParam, LPARAM lParam, bool* handled);

  UINT m_templateId;
  std::vector<WORD> m_memoryTemplate;
  HWND m_parent;
  HWND m_hwnd = nullptr;
  WNDPROC m_dialogClassProc = nullptr;
  bool m_modal = false;
  bool m_running = false;
  INT_PTR m_result = -1;
};

}  // namespace ui
