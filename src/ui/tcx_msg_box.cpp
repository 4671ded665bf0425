// The message box that sizes itself to its text.
#include "ui/tcx_msg_box.h"

#include <richedit.h>

#include <algorithm>

#include "ui/dialog_template.h"
#include "ui/resource_text.h"
#include "ui/skin_geometry.h"

namespace ui {

namespace {

// The icon's child id. The text control's id of -1 has the same low word, so OnCommand drops the
// notifications of both controls.
const int kIconControlId = 0xFFFF;

// The rich edit control's library, loaded once for the process.
bool LoadRichEdit() {
  // The static local loads the library on the first call only, and later calls answer that first
  // result.
  static HMODULE library = LoadLibraryW(L"riched20.dll");
  return library != nullptr;
}

}  // namespace

CTcxMsgBox::CTcxMsgBox(HWND parent) : CDialogBase(0, parent) {}

void CTcxMsgBox::SetIcon(HICON icon) {
  m_icon = icon;
  // The size is cleared first, so a null icon or a failed query leaves it at zero.
  m_iconWidth = m_iconHeight = 0;
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return;
  // The icon's bitmaps are copies made for the caller.
  const Bitmap colourBitmap(info.hbmColor);
  const Bitmap maskBitmap(info.hbmMask);
  BITMAP colour{};
  if (colourBitmap && GetObjectW(colourBitmap.Get(), sizeof(colour), &colour)) {
    m_iconWidth = colour.bmWidth;
    m_iconHeight = colour.bmHeight;
  }
}

void CTcxMsgBox::AddButton(UINT id, bool isDefault, bool isCancel) {
  // The button's text is the string-table entry of the same id, empty when there is none.
  m_buttons.push_back({id, ResourceText(id)});
  // A later default or cancel button replaces an earlier one; the value stays -1 when none is
  // marked.
  if (isDefault) m_defaultId = static_cast<int>(id);
  if (isCancel) m_cancelId = static_cast<int>(id);
}

INT_PTR CTcxMsgBox::DoModal() {
  const DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  // An empty 185 × 92 dialog-unit box in an 8-point font. OnInitDialog creates every control and
  // resizes the box.
  SetMemoryTemplate(EmptyDialogTemplate(style, 185, 92, 8, L"MS Shell Dlg"));
  return CDialogBase::DoModal();
}

int CTcxMsgBox::Du(int units, bool vertical) const {
  // Example: with 1750 pixels per 1000 units, 20 units give 20 × 1750 / 1000 = 35 pixels.
  return DialogUnitsToPixels(units, vertical ? m_scaleY : m_scaleX);
}

void CTcxMsgBox::CreateFont() {
  LOGFONTW font{};
  font.lfHeight = 14;
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  // If this font cannot be created, CreateTextControl falls back to the dialog's font.
  wcscpy(font.lfFaceName, L"宋体");
  m_font.Reset(CreateFontIndirectW(&font));
}

void CTcxMsgBox::CreateTextControl() {
  LoadRichEdit();
  m_textControl = CreateWindowExW(0, RICHEDIT_CLASSW, L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 0, 0,
                                  0, GetSafeHwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(-1)),
                                  GetModuleHandleW(nullptr), nullptr);
  if (!m_textControl) return;
  // The background matches the dialog face, so the read-only text reads as a label.
  SendMessageW(m_textControl, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
  HFONT font = m_font ? m_font.Get() : reinterpret_cast<HFONT>(SendMessageW(GetSafeHwnd(), WM_GETFONT, 0, 0));
  SendMessageW(m_textControl, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SetWindowTextW(m_textControl, m_text.c_str());
  PARAFORMAT2 format{};
  format.cbSize = sizeof(format);
  format.dwMask = PFM_LINESPACING;
  // Rule 5 with 26 twentieths gives 26 / 20 = 1.3 lines.
  format.bLineSpacingRule = 5;  // dyLineSpacing in twentieths of a line: 1.3 lines
  format.dyLineSpacing = 26;
  // Selecting all text lets the paragraph format reach every paragraph; the selection then
  // collapses to the start.
  SendMessageW(m_textControl, EM_SETSEL, 0, -1);
  SendMessageW(m_textControl, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
  SendMessageW(m_textControl, EM_SETSEL, 0, 0);
  // The control then sends EN_REQUESTRESIZE, which WindowProc stores into m_textWidth and
  // m_textHeight.
  SendMessageW(m_textControl, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
}

void CTcxMsgBox::MeasureText() {
  if (!m_textControl) return;
  // Each probe sets the control to the probed width and 1 pixel of height, then reads back the
  // height that its request just stored.
  const PixelSize size = BisectTextWidth(GetSystemMetrics(SM_CXFULLSCREEN), [this](int width) {
    SetWindowPos(m_textControl, nullptr, 0, 0, width, 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Wrapping to the window's new width at once (Wine's control would
    // otherwise answer with the lines of an earlier width).
    SendMessageW(m_textControl, EM_SETTARGETDEVICE, 0, 0);
    // The notification is sent, not posted, so m_textHeight already holds the answer when the
    // lambda returns.
    SendMessageW(m_textControl, EM_REQUESTRESIZE, 0, 0);  // answers through EN_REQUESTRESIZE
    // Windows asks for the control's own width; Wine for the width of the
    // text alone, which still wraps at that width once its margins count.
    return PixelSize{width, m_textHeight};
  });
  // The narrowest probe that kept the height; it sets the text's size for Layout.
  m_textWidth = size.width;
  m_textHeight = size.height;
}

void CTcxMsgBox::CreateIconControl() {
  if (!m_icon) return;
  m_iconControl = CreateWindowExW(
      0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | WS_DISABLED | SS_ICON, 0, 0, m_iconWidth, m_iconHeight,
      GetSafeHwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIconControlId)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(m_iconControl, STM_SETICON, reinterpret_cast<WPARAM>(m_icon), 0);
}

void CTcxMsgBox::CreateButtons() {
  HWND window = GetSafeHwnd();
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  HDC dc = GetDC(window);
  HGDIOBJ previous = SelectObject(dc, font);
  // All buttons share one size. The width starts at kMinButtonWidth and grows to the widest text,
  // the height is the tallest text, and padding is added after the loop. Example at scale 1750: a
  // text 90 wide gives 90 + 2 × 12 = 114.
  m_buttonWidth = Du(kMinButtonWidth, false);
  m_buttonHeight = 0;
  for (const Button& button : m_buttons) {
    SIZE extent{};
    GetTextExtentPoint32W(dc, button.text.c_str(), static_cast<int>(button.text.size()), &extent);
    m_buttonWidth = std::max(m_buttonWidth, static_cast<int>(extent.cx));
    m_buttonHeight = std::max(m_buttonHeight, static_cast<int>(extent.cy));
    HWND created = CreateWindowExW(
        0, L"BUTTON", button.text.c_str(), BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(button.id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(created, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    m_buttonWindows.push_back(created);
  }
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
  m_buttonWidth += 2 * Du(kButtonPadX, false);
  m_buttonHeight += 2 * Du(kButtonPadY, true);
}

void CTcxMsgBox::Layout() {
  const int count = static_cast<int>(m_buttons.size());
  // Example at scale 1750: three buttons 114 wide with gaps of 17 give 3 × 114 + 2 × 17 = 376.
  const int rowWidth = count * m_buttonWidth + std::max(0, count - 1) * Du(kButtonGap, false);
  const int iconSpace = m_icon ? m_iconWidth + Du(kIconGap, false) : 0;
  const int contentWidth = m_textWidth + iconSpace;
  // The client is the margins plus whichever is wider, the icon-and-text block or the button row.
  const int clientWidth = Du(kLeftMargin, false) + std::max(contentWidth, rowWidth) + Du(kRightMargin, false);
  const int bodyHeight = std::max(m_textHeight, m_icon ? m_iconHeight : 0);
  const int clientHeight =
      Du(kTopMargin, true) + bodyHeight + Du(kTextToButtons, true) + m_buttonHeight + Du(kBottomMargin, true);

  HWND window = GetSafeHwnd();
  RECT frame = {0, 0, clientWidth, clientHeight};
  // Turns the client size into a window size for the current style, which ApplyCloseBoxRule has
  // already settled.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The window is centred on the work area.
  SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

  // As in the system's message boxes: the icon with the text beside it is
  // one block, centred over a wider row of buttons; a text shorter than the
  // icon stands at the icon's middle.
  const int left = Du(kLeftMargin, false), top = Du(kTopMargin, true);
  // The block is centred between the margins. When the button row is wider, the block shifts right
  // by half the difference.
  const int blockX = left + (clientWidth - left - Du(kRightMargin, false) - contentWidth) / 2;
  if (m_iconControl) SetWindowPos(m_iconControl, nullptr, blockX, top, m_iconWidth, m_iconHeight, SWP_NOZORDER);
  // A text shorter than the icon moves down by half the difference in height.
  const int textY = top + (m_icon ? std::max(0, m_iconHeight - m_textHeight) / 2 : 0);
  if (m_textControl)
    SetWindowPos(m_textControl, nullptr, blockX + iconSpace, textY, m_textWidth + 2, m_textHeight, SWP_NOZORDER);
  // The button row is centred on the whole client width.
  int x = (clientWidth - rowWidth) / 2;
  const int y = clientHeight - Du(kBottomMargin, true) - m_buttonHeight;
  for (HWND button : m_buttonWindows) {
    SetWindowPos(button, nullptr, x, y, m_buttonWidth, m_buttonHeight, SWP_NOZORDER);
    x += m_buttonWidth + Du(kButtonGap, false);
  }
}

void CTcxMsgBox::ApplyCloseBoxRule() {
  // With no cancel button, the system menu and close box are removed, since WM_CLOSE would then do
  // nothing.
  if (m_cancelId != -1) return;
  HWND window = GetSafeHwnd();
  SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_SYSMENU));
  // SWP_FRAMECHANGED makes the new style reach the frame.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CTcxMsgBox::OnInitDialog() {
  CDialogBase::OnInitDialog();
  HWND window = GetSafeHwnd();
  SetWindowTextW(window, m_caption.c_str());
  // Mapping 1000 × 1000 units once lets Du scale with three digits of precision in integer
  // arithmetic.
  RECT scale = {0, 0, 1000, 1000};
  MapDialogRect(window, &scale);
  m_scaleX = scale.right;
  m_scaleY = scale.bottom;
  // The order matters. MeasureText needs the text control, CreateButtons needs the scales, and
  // Layout needs every size and the final style.
  CreateFont();
  CreateTextControl();
  MeasureText();
  CreateIconControl();
  CreateButtons();
  ApplyCloseBoxRule();
  Layout();
  // Without a default button, TRUE lets the dialog manager choose the focus.
  if (m_defaultId == -1) return TRUE;
  HWND button = GetDlgItem(m_defaultId);
  if (button) SetFocus(button);
  SendMessageW(window, DM_SETDEFID, static_cast<WPARAM>(m_defaultId), 0);
  // FALSE keeps the focus that was set just above.
  return FALSE;
}

bool CTcxMsgBox::IsOwnButton(HWND window) const {
  return window && std::find(m_buttonWindows.begin(), m_buttonWindows.end(), window) != m_buttonWindows.end();
}

void CTcxMsgBox::Press(int id) {
  const auto action = m_actions.find(static_cast<UINT>(id));
  // An id with no action ends the box, and that id becomes DoModal's result.
  if (action == m_actions.end()) {
    EndDialog(id);
    return;
  }
  action->second();
}

BOOL CTcxMsgBox::OnCommand(WPARAM wParam, LPARAM lParam) {
  const WORD id = LOWORD(wParam);
  if (id == kIconControlId) return TRUE;  // notifications of the text and icon controls
  Press(id);
  return TRUE;
}

bool CTcxMsgBox::PreTranslateMessage(MSG* message) {
  if (message->message != WM_KEYDOWN) return false;
  switch (message->wParam) {
    case VK_RETURN: {
      HWND focus = GetFocus();
      // Enter presses the focused button if it is one of the box's own, otherwise the default.
      // With no default, Press(-1) ends the box with -1.
      if (IsOwnButton(focus)) {
        Press(GetDlgCtrlID(focus));
      } else {
        Press(m_defaultId);
      }
      return true;
    }
    case VK_ESCAPE:
    case VK_CANCEL:
      // Escape ends the box only when there is a cancel button; otherwise the key is swallowed.
      if (m_cancelId != -1) EndDialog(m_cancelId);
      return true;
    default:
      return false;
  }
}

LRESULT CTcxMsgBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->code == EN_REQUESTRESIZE) {
      // REQRESIZE begins with an NMHDR, so the same lParam is read as the larger structure.
      const auto* request = reinterpret_cast<const REQRESIZE*>(lParam);
      m_textWidth = request->rc.right - request->rc.left;
      m_textHeight = request->rc.bottom - request->rc.top;
      return 0;
    }
  }
  if (message == WM_CLOSE) {
    // The close box ends the box with the cancel id, or does nothing when there is none.
    if (m_cancelId != -1) EndDialog(m_cancelId);
    return 0;
  }
  return CDialogBase::WindowProc(message, wParam, lParam);
}

}  // namespace ui
