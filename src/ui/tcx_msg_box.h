// A message box that sizes itself to its text: the text in a rich edit
// control, an optional icon, and a row of buttons whose texts come from the
// string table.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ui/dialog_base.h"
#include "ui/gdi_object.h"

namespace ui {

class CTcxMsgBox : public CDialogBase {
 public:
  explicit CTcxMsgBox(HWND parent = nullptr);

  void SetCaption(std::wstring caption) { m_caption = std::move(caption); }
  void SetText(std::wstring text) { m_text = std::move(text); }
  // The icon is the caller's; its size is read from its colour bitmap.
  void SetIcon(HICON icon);
  // A button whose command id is `id` and whose text is string-table entry `id`.
  void AddButton(UINT id, bool isDefault, bool isCancel);
  // Button id then runs action and leaves the box up, instead of ending it.
  void SetButtonAction(UINT id, std::function<void()> action) { m_actions[id] = std::move(action); }
  // The id of the button (or key) that ended the box.
  INT_PTR DoModal() override;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* message) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Button {
    UINT id;
    std::wstring text;
  };
  int Du(int units, bool vertical) const;
  void CreateFont();
  void CreateTextControl();
  void MeasureText();
  void CreateIconControl();
  void CreateButtons();
  void Layout();
  void ApplyCloseBoxRule();
  bool IsOwnButton(HWND window) const;
  // Ends the box with id, or runs the button's action.
  void Press(int id);

  std::wstring m_caption;
  std::wstring m_text;
  Font m_font;
  HWND m_textControl = nullptr;
  HWND m_iconControl = nullptr;
  std::vector<Button> m_buttons;
  std::vector<HWND> m_buttonWindows;
  std::map<UINT, std::function<void()>> m_actions;
  int m_defaultId = -1;
  int m_cancelId = -1;
  HICON m_icon = nullptr;
  int m_iconWidth = 0;
  int m_iconHeight = 0;
  int m_scaleX = 0;  // pixels of 1000 dialog units
  int m_scaleY = 0;
  int m_textWidth = 0;
  int m_textHeight = 0;
  int m_buttonWidth = 0;
  int m_buttonHeight = 0;

  // Layout in dialog units.
  static constexpr int kLeftMargin = 20, kRightMargin = 20, kTopMargin = 20, kBottomMargin = 10;
  static constexpr int kIconGap = 10, kTextToButtons = 16;
  static constexpr int kButtonPadX = 7, kButtonPadY = 4, kButtonGap = 10, kMinButtonWidth = 40;
};

}  // namespace ui
