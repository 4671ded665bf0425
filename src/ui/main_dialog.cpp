// The main dialog's window: the skinned front with its buttons, folder
// field, progress bar and status lines.
#include "ui/main_dialog.h"

#include <algorithm>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "settings/res_strings.h"
#include "ui/network_setting_dlg.h"
#include "ui/tcx_msg_box.h"

#include "resource.h"
#include "ui/resource_text.h"
#include "ui/window_icons.h"

namespace ui {

namespace {

// Where LayOutControls puts one control: its dialog id and its rectangle in client pixels, applied
// exactly as given.
struct Placement {
  int id;
  int x, y, width, height;
  bool imageOrEdit;  // shown and raised; the others keep their z-order
};

// Several rectangles overlap on purpose. The progress bar (360,103, 305×27) covers the directory
// field (360,100, 280×31), and ShowRunControls hides the field when it shows the bar. The details
// panel (366,136) sits over the free-space line (375,135), and SetProgressDetails hides that line
// when the panel appears.
const Placement kPlacements[] = {
    {IDC_SETTINGS, 670, 198, 20, 31, true},  {IDC_MINIMISE, 658, 238, 20, 31, true},
    {IDC_CLOSE, 646, 278, 16, 25, true},     {IDC_DIRECTORY, 360, 100, 280, 31, true},
    {IDC_BROWSE, 650, 105, 36, 32, true},    {IDC_PROGRESS, 360, 103, 305, 27, false},
    {IDC_STATUS, 366, 111, 294, 16, false},  {IDC_FREE_SPACE, 375, 135, 230, 50, false},
    {IDC_DETAILS, 366, 136, 299, 38, false}, {IDC_START, 692, 110, 239, 158, true},
};

// The status and free-space lines lie on the key colour: drawn without
// anti-aliasing, no glyph edge is blended with it (which would leave a
// green fringe once the key is cut out).
HFONT SharedLineFont(HWND dialogFontSource) {
  // A function-local static is built on the first call only and kept for the whole process, so
  // later callers' dialogFontSource is ignored and every status-like control shares one font. It
  // starts from the given control's font description so that the other fields follow the dialog.
  // If the control has no font, or the description cannot be read, it starts from a zeroed
  // description. A positive height of 12 asks for a 12-pixel cell height.
  static HFONT font = [dialogFontSource] {
    LOGFONTW description{};
    HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(dialogFontSource, WM_GETFONT, 0, 0));
    if (!dialogFont || !GetObjectW(dialogFont, sizeof(description), &description)) description = LOGFONTW{};
    description.lfHeight = 12;
    description.lfQuality = NONANTIALIASED_QUALITY;
    wcscpy(description.lfFaceName, L"宋体");
    return CreateFontIndirectW(&description);
  }();
  return font;
}

// Characters of 14 pixels: the dialog's own 9 points are 12.
const LONG kPanelFontHeight = -14;

// The callback message the shell posts for tray icon events; WindowProc hands its lParam, the
// mouse event, to OnTrayNotification.
const UINT kTrayMessage = WM_USER + 1;
// WindowProc's WM_TIMER handling ignores any timer whose id is not this one.
const UINT_PTR kTimerId = 0;

// Converts from the system ANSI code page in two passes: the first call measures the wide length,
// the second fills a string of exactly that size. Empty input returns early because a zero-length
// conversion reports failure. A failed measure gives size 0, so the result is empty.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
  return wide;
}

// Same two-pass scheme in the other direction; characters the ANSI code page lacks become its
// default character.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size =
      WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(size, '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &narrow[0], size, nullptr, nullptr);
  return narrow;
}

// A size stays whole when a box wraps its text: the space between a number
// and its unit ("110.3 MB") becomes a non-breaking one.
std::wstring WithUnitsKept(std::wstring text) {
  static const wchar_t* const kUnits[] = {L"B", L"KB", L"MB", L"GB", L"TB"};
  const auto letter = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); };
  // Starts at 1 so there is a character before the space, and stops while a character still
  // follows it.
  for (size_t at = 1; at + 1 < text.size(); ++at) {
    if (text[at] != L' ' || text[at - 1] < L'0' || text[at - 1] > L'9') continue;
    // Units are tried in order. For "3 MB", "B" fails against 'M', "KB" fails, "MB" matches. For
    // "5 Bytes", "B" matches but the following 'y' is a letter, so the space stays breakable.
    for (const wchar_t* unit : kUnits) {
      const size_t length = wcslen(unit);
      const size_t end = at + 1 + length;
      // compare clamps the length at the string's end, so a trailing "3 M" compares "M" against
      // "MB" and does not match.
      if (text.compare(at + 1, length, unit) != 0) continue;
      if (end < text.size() && letter(text[end])) continue;
      text[at] = L'\u00A0';
      break;
    }
  }
  return text;
}

// The rich edit control breaks lines at "\r\n".
std::wstring WithWindowsLineEnds(const std::wstring& text) {
  std::wstring lines;
  for (wchar_t c : text) lines += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
  return lines;
}

// The engine's paths may mix separators, which the shell's lookup of a
// file's type does not take.
std::wstring WithBackslashes(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

HMENU LoadProgramMenu(UINT id) { return LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id)); }

// With zero width, zero height and no load flags, the bitmap keeps the size stored in the
// resource; the result is null if the resource is missing.
HBITMAP LoadProgramBitmap(UINT id) {
  return static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
}

}  // namespace

// Members are built in header order, so m_services already exists when the controller takes
// references to it and to this view. m_backgroundColour is the key colour that OnEraseBackground
// paints.
CDAZozavDlg::CDAZozavDlg(HWND parent, bool startFlag)
    : CStandardDlg(IDD_MAIN, parent),
      m_icon(LoadProgramIcon(IDI_APP, false)),
      m_trayMenu(LoadProgramMenu(IDR_TRAY_MENU)),
      m_settingsMenu(LoadProgramMenu(IDR_SETTINGS_MENU)),
      m_controller(*this, m_services, startFlag),
      m_backgroundColour(RGB(0, 255, 0)) {
  // The services get the view pointer only after every member is built.
  m_services.SetView(this);
}

CDAZozavDlg::~CDAZozavDlg() {
  // A tray icon left behind would outlive the window, so it is removed and the windows are shown
  // again.
  if (m_trayIconShown) RestoreFromTray();
}

// Must run inside OnInitDialog, after the dialog's child windows exist and before LayOutControls
// and LoadBitmaps, which work through these wrappers.
void CDAZozavDlg::BindControls() {
  HWND window = GetSafeHwnd();
  m_progress.SubclassDlgItem(IDC_PROGRESS, window);
  m_directoryEdit.SubclassDlgItem(IDC_DIRECTORY, window);
  m_startButton.SubclassDlgItem(IDC_START, window);
  m_browseButton.SubclassDlgItem(IDC_BROWSE, window);
  m_closeButton.SubclassDlgItem(IDC_CLOSE, window);
  m_minimiseButton.SubclassDlgItem(IDC_MINIMISE, window);
  m_settingsButton.SubclassDlgItem(IDC_SETTINGS, window);
}

void CDAZozavDlg::LayOutControls() {
  for (const Placement& place : kPlacements) {
    HWND control = GetDlgItem(place.id);
    if (!control) continue;
    // Image buttons and the edit are moved to the top and shown. The other controls get
    // SWP_NOZORDER, so HWND_TOP is ignored and their visibility is left as it is.
    const UINT flags = place.imageOrEdit ? SWP_SHOWWINDOW : SWP_NOZORDER;
    SetWindowPos(control, HWND_TOP, place.x, place.y, place.width, place.height, flags);
  }
  LOGFONTW edit{};
  edit.lfHeight = 16;
  edit.lfWeight = FW_DONTCARE;
  edit.lfCharSet = ANSI_CHARSET;
  edit.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  wcscpy(edit.lfFaceName, L"宋体");
  // m_editFont owns the font; WM_SETFONT does not hand ownership to the control, so the wrapper
  // must outlive it.
  m_editFont.Reset(CreateFontIndirectW(&edit));
  SendMessageW(m_directoryEdit.GetSafeHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(m_editFont.Get()), TRUE);
  // The progress bar stays hidden until ShowRunControls swaps it in for the directory field.
  ShowWindow(m_progress.GetSafeHwnd(), SW_HIDE);
  // IDC_HIDDEN_TEXT has no entry in kPlacements but still gets the shared non-anti-aliased font.
  HFONT lines = SharedLineFont(GetDlgItem(IDC_STATUS));
  for (int id : {IDC_STATUS, IDC_FREE_SPACE, IDC_HIDDEN_TEXT})
    SendMessageW(GetDlgItem(id), WM_SETFONT, reinterpret_cast<WPARAM>(lines), TRUE);
  // The panel is read, not glanced at: the dialog's size or larger.
  LOGFONTW panel{};
  // The panel copies the line font's description, including its non-anti-aliased quality, and
  // changes only the height. A negative height sets the character height rather than the cell
  // height.
  GetObjectW(lines, sizeof(panel), &panel);
  panel.lfHeight = kPanelFontHeight;
  m_panelFont.Reset(CreateFontIndirectW(&panel));
  SendMessageW(GetDlgItem(IDC_DETAILS), WM_SETFONT, reinterpret_cast<WPARAM>(m_panelFont.Get()), TRUE);
}

void CDAZozavDlg::LoadBitmaps() {
  m_settingsButton.SetBitmaps(IDB_SETTINGS_WHITE, 0, IDB_SETTINGS_RED, 0);
  m_minimiseButton.SetBitmaps(IDB_MINIMISE_WHITE, 0, IDB_MINIMISE_RED, 0);
  m_closeButton.SetBitmaps(IDB_CLOSE_WHITE, 0, IDB_CLOSE_RED, 0);
  m_browseButton.SetBitmaps(IDB_FOLDER_CLOSED, 0, IDB_FOLDER_OPEN, 0);
  m_startButton.SetBitmaps(IDB_START_DOWNLOAD, 0, IDB_START_DOWNLOAD_BRIGHT, 0);
  // The progress control's raw handles are cleared before the owning wrappers are replaced and are
  // set from them afterwards. The control therefore never points at a bitmap a wrapper has let go.
  m_progress.m_fillBitmap = nullptr;
  m_progress.m_backgroundBitmap = nullptr;
  m_progressFill.Reset(LoadProgramBitmap(IDB_PROGRESS_FILL));
  m_progressBackground.Reset(LoadProgramBitmap(IDB_PROGRESS_BACK));
  m_progress.m_fillBitmap = m_progressFill.Get();
  m_progress.m_backgroundBitmap = m_progressBackground.Get();
}

// Order matters here: the base class first, then window icons and title, then binding, layout and
// images, and the controller last, so it finds every control wrapped, placed and skinned.
// Returning TRUE lets the system set the initial focus.
BOOL CDAZozavDlg::OnInitDialog() {
  CStandardDlg::OnInitDialog();
  HWND window = GetSafeHwnd();
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
  SetWindowTextW(window, ResourceText(IDS_TITLE, L"Tarvo下载器").c_str());
  BindControls();
  LayOutControls();
  LoadBitmaps();
  m_controller.OnInitDialog();
  return TRUE;
}

void CDAZozavDlg::OnDirectoryChanged() {
  // Holds at most 260 characters plus the terminator; longer text is cut before it reaches the
  // controller.
  wchar_t text[261] = {};
  GetWindowTextW(m_directoryEdit.GetSafeHwnd(), text, 261);
  m_controller.OnEditChange(Narrow(text));
}

// Pops up the first submenu at the cursor and does nothing if the menu resource did not load. The
// chosen entry comes back as WM_COMMAND with code 0 and no control handle, which OnCommand hands
// to OnMenuCommand.
void CDAZozavDlg::ShowSettingsMenu() {
  HMENU popup = m_settingsMenu ? GetSubMenu(m_settingsMenu.Get(), 0) : nullptr;
  if (!popup) return;
  POINT cursor;
  GetCursorPos(&cursor);
  TrackPopupMenu(popup, TPM_LEFTBUTTON, cursor.x, cursor.y, 0, GetSafeHwnd(), nullptr);
}

BOOL CDAZozavDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (code == BN_CLICKED) {
    switch (id) {
      case IDC_START:
        m_controller.OnStartButton();
        return TRUE;
      case IDC_BROWSE:
        m_controller.OnBrowse();
        return TRUE;
      case IDC_CLOSE:
        // The close button goes through WM_CLOSE, so it takes the same path as the system close:
        // the controller decides.
        SendMessageW(GetSafeHwnd(), WM_CLOSE, 0, 0);
        return TRUE;
      case IDC_MINIMISE:
        m_controller.OnMinimise();
        return TRUE;
      case IDC_SETTINGS:
        ShowSettingsMenu();
        return TRUE;
      default:
        break;
    }
  }
  if (id == IDC_DIRECTORY && code == EN_CHANGE) {
    OnDirectoryChanged();
    return TRUE;
  }
  // Menu picks carry notification code 0 and lParam 0. Ids that OnMenuCommand does not know fall
  // through to the base class.
  if (code == 0 && lParam == 0 && OnMenuCommand(id)) return TRUE;
  return CStandardDlg::OnCommand(wParam, lParam);
}

HBRUSH CDAZozavDlg::OnCtlColor(HDC dc, HWND control, UINT kind) {
  switch (kind) {
    // Static text is drawn transparently with a null brush, so the key colour painted by
    // OnEraseBackground shows through. The free-space line is light grey and every other static
    // line is white.
    case CTLCOLOR_STATIC:
      if (GetDlgCtrlID(control) == IDC_FREE_SPACE) {
        SetTextColor(dc, RGB(232, 232, 232));
        SetBkColor(dc, RGB(255, 255, 255));
      } else {
        SetTextColor(dc, RGB(255, 255, 255));
      }
      SetBkMode(dc, TRANSPARENT);
      return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case CTLCOLOR_EDIT:
      // White on black throughout: a white brush here would show a white
      // field with the typed text on black bands.
      SetTextColor(dc, RGB(255, 255, 255));
      SetBkColor(dc, RGB(0, 0, 0));
      return static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    default:
      return CStandardDlg::OnCtlColor(dc, control, kind);
  }
}

bool CDAZozavDlg::PreTranslateMessage(MSG* message) { return IsEnterOrEscape(*message); }

// Builds the window-sized fill in a memory DC and copies it in one BitBlt. The canvas takes the
// window's outer size, so the key colour covers everything. Returning TRUE tells the system the
// background is done.
BOOL CDAZozavDlg::OnEraseBackground(HDC dc) {
  RECT frame;
  GetWindowRect(GetSafeHwnd(), &frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  MemoryDc memory(dc);
  Bitmap canvas(CreateCompatibleBitmap(dc, width, height));
  memory.Select(canvas.Get());
  RECT all = {0, 0, width, height};
  Brush key(CreateSolidBrush(m_backgroundColour));
  FillRect(memory.Get(), &all, key.Get());
  BitBlt(dc, 0, 0, width, height, memory.Get(), 0, 0, SRCCOPY);
  return TRUE;
}

LRESULT CDAZozavDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return OnEraseBackground(reinterpret_cast<HDC>(wParam));
    case WM_QUERYDRAGICON:
      return reinterpret_cast<LRESULT>(m_icon);
    case WM_CLOSE:
      // WM_CLOSE never reaches the default handler, which would end the dialog; the controller
      // chooses between closing, hiding or asking.
      m_controller.OnClose();
      return 0;
    case WM_TIMER:
      if (wParam != kTimerId) return 0;
      m_controller.OnTimer();
      // Re-applied on each tick so that a taskbar button created after the last SetTaskbarProgress
      // still shows the state.
      ApplyTaskbarProgress();
      return 0;
    case kTrayMessage:
      OnTrayNotification(lParam);
      return 0;
    default:
      return CStandardDlg::WindowProc(message, wParam, lParam);
  }
}

// Both settings entries, from the settings menu and the tray menu, open the same network settings.
// Returns false for any other id so that OnCommand passes it on.
bool CDAZozavDlg::OnMenuCommand(int id) {
  switch (id) {
    case ID_OPEN_DIRECTORY:
      m_controller.OnOpenDirectory();
      return true;
    case ID_DOWNLOAD_SETTINGS:
    case ID_TRAY_SETTINGS:
      m_controller.OnNetworkSettings();
      return true;
    case ID_VERIFY_AND_REPAIR:
      m_controller.OnVerifyAndRepair();
      return true;
    case ID_TRAY_RESTORE:
      RestoreFromTray();
      return true;
    case ID_TRAY_EXIT:
      // The icon is removed and the windows are shown before the controller acts on the exit.
      RestoreFromTray();
      m_controller.OnTrayExit();
      return true;
    default:
      return false;
  }
}

void CDAZozavDlg::OnTrayNotification(LPARAM event) {
  // lParam carries the mouse message itself. A double-click restores the window and a right-button
  // press opens the tray menu.
  if (event == WM_LBUTTONDBLCLK) {
    OnMenuCommand(ID_TRAY_RESTORE);
  } else if (event == WM_RBUTTONDOWN) {
    HMENU popup = m_trayMenu ? GetSubMenu(m_trayMenu.Get(), 0) : nullptr;
    if (!popup) return;
    POINT cursor;
    GetCursorPos(&cursor);
    // Without foreground status the popup would not close when the user clicks elsewhere.
    SetForegroundWindow(GetSafeHwnd());
    TrackPopupMenu(popup, TPM_LEFTBUTTON, cursor.x, cursor.y, 0, GetSafeHwnd(), nullptr);
  }
}

// The icon id 0, its tip and the one-time balloon.
void CDAZozavDlg::HideToTray() {
  // uID 0 with this window's handle identifies the single icon. An icon already present is
  // modified rather than added twice. The struct is zero-initialised and each wcsncpy copies one
  // character less than the buffer, so over-long text is cut but stays terminated.
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof(icon);
  icon.hWnd = GetSafeHwnd();
  icon.uID = 0;
  icon.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
  icon.uCallbackMessage = kTrayMessage;
  icon.hIcon = m_icon;
  wcsncpy(icon.szTip, ResourceText(IDS_TITLE, L"Tarvo下载器").c_str(), ARRAYSIZE(icon.szTip) - 1);
  // The balloon goes out with the first successful add only; m_balloonShown is set just after
  // Shell_NotifyIconW succeeds.
  if (!m_balloonShown) {
    icon.uFlags |= NIF_INFO;
    wcsncpy(icon.szInfo, L"双击图标或者右键恢复对话框", ARRAYSIZE(icon.szInfo) - 1);
    wcsncpy(icon.szInfoTitle, L"Tarvo下载器", ARRAYSIZE(icon.szInfoTitle) - 1);
    icon.dwInfoFlags = NIIF_INFO;
  }
  if (!Shell_NotifyIconW(m_trayIconShown ? NIM_MODIFY : NIM_ADD, &icon)) {
    Minimise();  // no notification area: an icon nobody can click would hide the window for good
    return;
  }
  m_trayIconShown = true;
  m_balloonShown = true;
  // The windows are hidden only once the icon exists. The parent window is hidden too, so both
  // halves of the pair vanish together.
  ShowWindow(GetSafeHwnd(), SW_HIDE);
  ShowWindow(GetParentWindow(), SW_HIDE);
}

void CDAZozavDlg::RestoreFromTray() {
  // SW_RESTORE brings a window back from minimised and SW_SHOW brings it back from hidden; both
  // are applied to both windows.
  ShowWindow(GetParentWindow(), SW_RESTORE);
  ShowWindow(GetSafeHwnd(), SW_RESTORE);
  ShowWindow(GetParentWindow(), SW_SHOW);
  ShowWindow(GetSafeHwnd(), SW_SHOW);
  SetForegroundWindow(GetSafeHwnd());
  // Also called from the destructor, EndProcess and the exit menu; the flag keeps the icon from
  // being deleted twice.
  if (!m_trayIconShown) return;
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof(icon);
  icon.hWnd = GetSafeHwnd();
  icon.uID = 0;
  Shell_NotifyIconW(NIM_DELETE, &icon);
  m_trayIconShown = false;
}

void CDAZozavDlg::Minimise() {
  ShowWindow(GetSafeHwnd(), SW_MINIMIZE);
  ShowWindow(GetParentWindow(), SW_MINIMIZE);
}

void CDAZozavDlg::ShowControl(int id, bool show) { ShowWindow(GetDlgItem(id), show ? SW_SHOW : SW_HIDE); }

// After the text changes, the control's screen rectangle is mapped into the dialog's client
// coordinates and invalidated on the dialog. With erase true, the key colour is repainted first,
// which clears the old string. For example, "Done" written over "Downloading 50%" leaves no tail
// behind.
void CDAZozavDlg::SetControlText(int id, const std::string& text, bool erase) {
  HWND control = GetDlgItem(id);
  if (!control) return;
  SetWindowTextW(control, Wide(text).c_str());
  RECT area;
  GetWindowRect(control, &area);
  MapWindowPoints(nullptr, GetSafeHwnd(), reinterpret_cast<POINT*>(&area), 2);
  InvalidateRect(GetSafeHwnd(), &area, erase);
}

void CDAZozavDlg::HideProgressBar() { ShowControl(IDC_PROGRESS, false); }

void CDAZozavDlg::ShowRunControls() {
  ShowControl(IDC_BROWSE, false);
  ShowControl(IDC_DIRECTORY, false);
  ShowControl(IDC_PROGRESS, true);
}

void CDAZozavDlg::HideFolder() { ShowControl(IDC_DIRECTORY, false); }

void CDAZozavDlg::EnableStartButton(bool enable) { EnableWindow(GetDlgItem(IDC_START), enable); }

void CDAZozavDlg::SetFolder(const std::string& dir) { SetControlText(IDC_DIRECTORY, dir, false); }

void CDAZozavDlg::RestoreFolder(const std::string& dir) {
  HWND edit = GetDlgItem(IDC_DIRECTORY);
  const std::wstring wide = Wide(dir);
  SetWindowTextW(edit, wide.c_str());
  // A caret placed with start equal to end at the text's length, then scrolled into view, keeps
  // the end of a long path visible.
  SendMessageW(edit, EM_SETSEL, wide.size(), wide.size());
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

void CDAZozavDlg::SetFreeSpaceLine(const std::string& line) { SetControlText(IDC_FREE_SPACE, line, true); }

// The lines are drawn without a background of their own: the old text goes
// only when the key colour is painted under the new one.
void CDAZozavDlg::SetStatusLine(const std::string& line) { SetControlText(IDC_STATUS, line, true); }

// The client width in pixels; the controller sets it against StatusTextWidth to decide how much
// text fits.
int CDAZozavDlg::StatusLineRoom() {
  RECT area{};
  GetClientRect(GetDlgItem(IDC_STATUS), &area);
  return area.right - area.left;
}

// Measured as the control draws it: in its font, on its device context.
int CDAZozavDlg::StatusTextWidth(const std::string& text) {
  HWND status = GetDlgItem(IDC_STATUS);
  // With no device context the width is 0. The previous font is selected back before the DC is
  // released.
  HDC dc = GetDC(status);
  if (!dc) return 0;
  HGDIOBJ before = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(status, WM_GETFONT, 0, 0)));
  const std::wstring wide = Wide(text);
  SIZE size{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, before);
  ReleaseDC(status, dc);
  return size.cx;
}

void CDAZozavDlg::SetStartFace(VodoZorezire::ShellState state) {
  // Each state has a normal and a bright image pair; a state not listed leaves the current face.
  switch (state) {
    case VodoZorezire::SHELL_STATE_IDLE:
      m_startButton.SetBitmaps(IDB_START_DOWNLOAD, 0, IDB_START_DOWNLOAD_BRIGHT, 0);
      break;
    case VodoZorezire::SHELL_STATE_PAUSED:
      m_startButton.SetBitmaps(IDB_RESUME, 0, IDB_RESUME_BRIGHT, 0);
      break;
    case VodoZorezire::SHELL_STATE_RUNNING:
      m_startButton.SetBitmaps(IDB_PAUSE, 0, IDB_PAUSE_BRIGHT, 0);
      break;
    case VodoZorezire::SHELL_STATE_DONE:
      m_startButton.SetBitmaps(IDB_START_GAME, 0, IDB_START_GAME_BRIGHT, 0);
      break;
  }
}

void CDAZozavDlg::SetUpdateFace() { m_startButton.SetBitmaps(IDB_UPDATE_GAME, 0, IDB_UPDATE_GAME_BRIGHT, 0); }

void CDAZozavDlg::SetProgressRange(int low, int high) {
  // PBM_SETRANGE32 takes full 32-bit bounds, which the older 16-bit range message cannot hold.
  SendMessageW(m_progress.GetSafeHwnd(), PBM_SETRANGE32, low, high);
}

void CDAZozavDlg::SetProgressPos(int position) { SendMessageW(m_progress.GetSafeHwnd(), PBM_SETPOS, position, 0); }

void CDAZozavDlg::SetProgressMoving(bool moving) { m_progress.SetMoving(moving); }

// The panel takes the free-space line's place once a run shows figures.
void CDAZozavDlg::SetProgressDetails(const std::string& text) {
  // Non-empty text hides the free-space line and shows the panel in its place. Empty text hides
  // the panel but does not bring the free-space line back.
  if (!text.empty()) ShowControl(IDC_FREE_SPACE, false);
  SetControlText(IDC_DETAILS, text, true);
  ShowControl(IDC_DETAILS, !text.empty());
}

CDAZozavDlg::TaskbarList::~TaskbarList() {
  // The interface is released before COM is uninitialised, and COM is uninitialised only if this
  // object's CoInitializeEx succeeded.
  if (list) list->Release();
  if (comStarted) CoUninitialize();
}

void CDAZozavDlg::SetTaskbarProgress(VodoZorezire::TaskbarState state, int position) {
  // Stored so that the timer can re-apply the same state later.
  m_taskbarState = state;
  m_taskbarPosition = position;
  ApplyTaskbarProgress();
}

void CDAZozavDlg::ApplyTaskbarProgress() {
  if (!m_taskbar.list) {
    // With no interface and nothing to show there is nothing to clear, so COM is not started. A
    // failed creation returns and is tried again on the next call, such as the next timer tick.
    if (m_taskbarState == VodoZorezire::TaskbarState::None) return;
    if (!m_taskbar.comStarted) m_taskbar.comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    void* made = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &made))) return;
    m_taskbar.list = static_cast<ITaskbarList3*>(made);
    // HrInit must succeed before the interface's other methods are used.
    m_taskbar.list->HrInit();
  }
  // The button belongs to the window at the top of the owner chain.
  HWND button = GetAncestor(GetSafeHwnd(), GA_ROOTOWNER);
  // A state not listed in the switch leaves the button with no progress.
  TBPFLAG flag = TBPF_NOPROGRESS;
  switch (m_taskbarState) {
    case VodoZorezire::TaskbarState::None:
      flag = TBPF_NOPROGRESS;
      break;
    case VodoZorezire::TaskbarState::Normal:
      flag = TBPF_NORMAL;
      break;
    case VodoZorezire::TaskbarState::Paused:
      flag = TBPF_PAUSED;
      break;
    case VodoZorezire::TaskbarState::Error:
      flag = TBPF_ERROR;
      break;
    case VodoZorezire::TaskbarState::Indeterminate:
      flag = TBPF_INDETERMINATE;
      break;
  }
  m_taskbar.list->SetProgressState(button, flag);
  // Neither "none" nor "indeterminate" shows a value. The position is read against 10000, so 2500
  // shows a quarter-full bar.
  if (flag != TBPF_NOPROGRESS && flag != TBPF_INDETERMINATE)
    m_taskbar.list->SetProgressValue(button, static_cast<ULONGLONG>(m_taskbarPosition), 10000);
}

// A balloon from the tray icon, which a hidden window still has.
void CDAZozavDlg::NotifyFromTray(const std::string& title, const std::string& text, bool error) {
  // With only NIF_INFO set, just the balloon changes; the icon and tip stay as HideToTray set
  // them.
  if (!m_trayIconShown) return;
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof(icon);
  icon.hWnd = GetSafeHwnd();
  icon.uID = 0;
  icon.uFlags = NIF_INFO;
  wcsncpy(icon.szInfo, Wide(text).c_str(), ARRAYSIZE(icon.szInfo) - 1);
  wcsncpy(icon.szInfoTitle, Wide(title).c_str(), ARRAYSIZE(icon.szInfoTitle) - 1);
  icon.dwInfoFlags = error ? NIIF_ERROR : NIIF_INFO;
  Shell_NotifyIconW(NIM_MODIFY, &icon);
}

void CDAZozavDlg::SetTimer(bool running) {
  // The global ::SetTimer avoids calling this member again. Setting the same id again replaces the
  // running timer instead of adding a second one.
  if (running)
    ::SetTimer(GetSafeHwnd(), kTimerId, 1000, nullptr);
  else
    KillTimer(GetSafeHwnd(), kTimerId);
}

bool CDAZozavDlg::Ask(const std::string& text, const std::string& caption, VodoZorezire::PromptKind kind,
                      bool ownerless) {
  // Only YesNo offers a negative answer. The other kinds show a single OK button, and Error,
  // Warning and Information add only an icon.
  UINT flags = MB_OK;
  switch (kind) {
    case VodoZorezire::PromptKind::Ok:
      flags = MB_OK;
      break;
    case VodoZorezire::PromptKind::Error:
      flags = MB_ICONERROR;
      break;
    case VodoZorezire::PromptKind::Warning:
      flags = MB_ICONWARNING;
      break;
    case VodoZorezire::PromptKind::Information:
      flags = MB_ICONINFORMATION;
      break;
    case VodoZorezire::PromptKind::YesNo:
      flags = MB_YESNO;
      break;
  }
  const int answer =
      MessageBoxW(ownerless ? nullptr : GetSafeHwnd(), WithUnitsKept(Wide(text)).c_str(), Wide(caption).c_str(), flags);
  // True for Yes or OK. A No, or a failed MessageBoxW returning 0, gives false.
  return answer == IDYES || answer == IDOK;
}

bool CDAZozavDlg::BrowseForFolder(const std::string& title, std::string* path) {
  // The new-style folder dialog needs COM on this thread. A success, including an
  // already-initialised thread, is paired with CoUninitialize below.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring wideTitle = Wide(title);
  BROWSEINFOW browse{};
  browse.lpszTitle = wideTitle.c_str();
  browse.ulFlags = BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  bool picked = false;
  if (chosen) {
    wchar_t folder[MAX_PATH] = {};
    // A pick with no file-system path, such as a virtual folder, fails here, so the method returns
    // false and leaves *path untouched.
    picked = SHGetPathFromIDListW(chosen, folder) != FALSE;
    if (picked) *path = Narrow(folder);
    CoTaskMemFree(chosen);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return picked;
}

void CDAZozavDlg::ShowReadOnlyNotice() {
  CTcxMsgBox box(GetSafeHwnd());
  box.SetCaption(ResourceText(IDS_PROMPT_CAPTION, L"提示"));
  box.SetText(L"该文件夹为只读，请重新选择！");
  box.SetIcon(LoadProgramIcon(IDI_READ_ONLY, false));
  box.AddButton(IDS_GOT_IT, false, false);
  box.DoModal();
}

void CDAZozavDlg::OpenFolder(const std::string& path) {
  // A null verb runs the item's default action, which opens a folder in the shell's file view. The
  // result is not checked.
  ShellExecuteW(nullptr, nullptr, Wide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The log opens in whatever the player's system opens such files with.
VodoZorezire::FailureAnswer CDAZozavDlg::ShowFailure(const std::string& text, const std::string& caption,
                                                     const std::string& logPath) {
  using VodoZorezire::strings::kCloseBox;
  using VodoZorezire::strings::kOpenLog;
  using VodoZorezire::strings::kRetry;
  // Units are kept whole before "\n" becomes "\r\n", so the box wraps and breaks lines as
  // intended.
  CTcxMsgBox box(GetSafeHwnd());
  box.SetCaption(Wide(caption));
  box.SetText(WithWindowsLineEnds(WithUnitsKept(Wide(text))));
  box.SetIcon(LoadIconW(nullptr, IDI_ERROR));
  box.AddButton(kRetry, true, false);
  box.AddButton(kOpenLog, false, false);
  box.AddButton(kCloseBox, false, true);
  // The lambda captures the path by value, so it stays valid for as long as the box can call it.
  const std::wstring log = WithBackslashes(Wide(logPath));
  box.SetButtonAction(
      kOpenLog, [this, log] { ShellExecuteW(GetSafeHwnd(), L"open", log.c_str(), nullptr, nullptr, SW_SHOWNORMAL); });
  // Only the retry button maps to Retry; any other result, including the close button, maps to
  // Close.
  return box.DoModal() == kRetry ? VodoZorezire::FailureAnswer::Retry : VodoZorezire::FailureAnswer::Close;
}

// The dialog object is made once and reused. The caller's setting is copied in on each call, so
// the box opens with current values.
bool CDAZozavDlg::EditNetworkSettings(VodoZorezire::NetworkSetting& setting) {
  if (!m_networkDialog) m_networkDialog.reset(new CNetworkSettingDlg(GetSafeHwnd()));
  m_networkDialog->m_setting = setting;
  // A window that already exists means the box is open, so it is brought forward and false is
  // returned without touching setting.
  if (HWND open = m_networkDialog->GetSafeHwnd()) {
    SetForegroundWindow(open);
    return false;
  }
  // Cancel leaves setting untouched; only OK copies the edited values back.
  if (m_networkDialog->DoModal() != IDOK) return false;
  setting = m_networkDialog->m_setting;
  return true;
}

void CDAZozavDlg::ShowNow() {
  // RDW_UPDATENOW paints pending invalid areas at once, children included, so changes appear
  // before control returns to the message loop.
  const UINT now = RDW_UPDATENOW | RDW_ALLCHILDREN;
  RedrawWindow(GetParentWindow(), nullptr, nullptr, now);
  RedrawWindow(GetSafeHwnd(), nullptr, nullptr, now);
}

void CDAZozavDlg::EndProcess(int code) {
  // ExitProcess runs no destructor of this object, so the tray icon is removed here first.
  if (m_trayIconShown) RestoreFromTray();
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace ui
