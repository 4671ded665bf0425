#include "ui/main_dialog.h"

#include <commctrl.h>

#include "resource.h"
#include "ui/resource_text.h"
#include "ui/window_icons.h"

namespace {

struct Placement {
  int id;
  int x, y, width, height;
  bool imageOrEdit;  // shown and raised; the others keep their z-order
};

const Placement kPlacements[] = {
    {IDC_SETTINGS, 670, 198, 20, 31, true},
    {IDC_MINIMISE, 658, 238, 20, 31, true},
    {IDC_CLOSE, 646, 278, 16, 25, true},
    {IDC_DIRECTORY, 360, 100, 280, 31, true},
    {IDC_BROWSE, 650, 105, 36, 32, true},
    {IDC_PROGRESS, 360, 103, 305, 27, false},
    {IDC_STATUS, 375, 111, 270, 20, false},
    {IDC_FREE_SPACE, 375, 135, 230, 50, false},
    {IDC_START, 692, 110, 239, 158, true},
};

// The status and free-space lines lie on the key colour: drawn without
// anti-aliasing, no glyph edge is blended with it (which would leave a
// green fringe once the key is cut out).
HFONT SharedLineFont(HWND dialogFontSource) {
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

HMENU LoadProgramMenu(UINT id) { return LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id)); }

HBITMAP LoadProgramBitmap(UINT id) {
  return static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
}

}  // namespace

CDAZozavDlg::CDAZozavDlg(HWND parent, bool startFlag)
    : CStandardDlg(IDD_MAIN, parent),
      m_icon(ui::LoadProgramIcon(IDI_APP, false)),
      m_trayMenu(LoadProgramMenu(IDR_TRAY_MENU)),
      m_settingsMenu(LoadProgramMenu(IDR_SETTINGS_MENU)),
      m_startFlag(startFlag),
      m_backgroundColour(RGB(0, 255, 0)) {}

CDAZozavDlg::~CDAZozavDlg() {
  if (m_trayMenu) DestroyMenu(m_trayMenu);
  if (m_settingsMenu) DestroyMenu(m_settingsMenu);
}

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
    const UINT flags = place.imageOrEdit ? SWP_SHOWWINDOW : SWP_NOZORDER;
    SetWindowPos(control, HWND_TOP, place.x, place.y, place.width, place.height, flags);
  }
  SetWindowTextW(m_directoryEdit.GetSafeHwnd(), m_targetDir.c_str());
  LOGFONTW edit{};
  edit.lfHeight = 16;
  edit.lfWeight = FW_DONTCARE;
  edit.lfCharSet = ANSI_CHARSET;
  edit.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  wcscpy(edit.lfFaceName, L"宋体");
  m_editFont.Reset(CreateFontIndirectW(&edit));
  SendMessageW(m_directoryEdit.GetSafeHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(m_editFont.Get()), TRUE);
  ShowWindow(m_progress.GetSafeHwnd(), SW_HIDE);
  HFONT lines = SharedLineFont(GetDlgItem(IDC_STATUS));
  for (int id : {IDC_STATUS, IDC_FREE_SPACE, IDC_HIDDEN_TEXT})
    SendMessageW(GetDlgItem(id), WM_SETFONT, reinterpret_cast<WPARAM>(lines), TRUE);
}

void CDAZozavDlg::LoadBitmaps() {
  m_settingsButton.SetBitmaps(IDB_SETTINGS_WHITE, 0, IDB_SETTINGS_RED, 0);
  m_minimiseButton.SetBitmaps(IDB_MINIMISE_WHITE, 0, IDB_MINIMISE_RED, 0);
  m_closeButton.SetBitmaps(IDB_CLOSE_WHITE, 0, IDB_CLOSE_RED, 0);
  m_browseButton.SetBitmaps(IDB_FOLDER_CLOSED, 0, IDB_FOLDER_OPEN, 0);
  m_startButton.SetBitmaps(IDB_START_DOWNLOAD, 0, IDB_START_DOWNLOAD_BRIGHT, 0);
  m_progress.m_fillBitmap = nullptr;
  m_progress.m_backgroundBitmap = nullptr;
  m_progressFill.Reset(LoadProgramBitmap(IDB_PROGRESS_FILL));
  m_progressBackground.Reset(LoadProgramBitmap(IDB_PROGRESS_BACK));
  m_progress.m_fillBitmap = m_progressFill.Get();
  m_progress.m_backgroundBitmap = m_progressBackground.Get();
}

BOOL CDAZozavDlg::OnInitDialog() {
  CStandardDlg::OnInitDialog();
  HWND window = GetSafeHwnd();
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
  SetWindowTextW(window, ui::ResourceText(IDS_TITLE, L"Tarvo下载器").c_str());
  BindControls();
  LayOutControls();
  LoadBitmaps();
  return TRUE;
}

void CDAZozavDlg::OnStartButton() {
  if (m_targetDir.empty()) {
    MessageBoxW(GetSafeHwnd(), ui::ResourceText(IDS_CHOOSE_PATH).c_str(),
                ui::ResourceText(IDS_PROMPT_CAPTION).c_str(), MB_OK);
    return;
  }
}

void CDAZozavDlg::OnDirectoryChanged() {
  wchar_t text[261] = {};
  GetWindowTextW(m_directoryEdit.GetSafeHwnd(), text, 261);
  m_targetDir = text;
}

void CDAZozavDlg::ShowSettingsMenu() {
  HMENU popup = m_settingsMenu ? GetSubMenu(m_settingsMenu, 0) : nullptr;
  if (!popup) return;
  POINT cursor;
  GetCursorPos(&cursor);
  TrackPopupMenu(popup, TPM_LEFTBUTTON, cursor.x, cursor.y, 0, GetSafeHwnd(), nullptr);
}

void CDAZozavDlg::Minimise() {
  ShowWindow(GetSafeHwnd(), SW_MINIMIZE);
  ShowWindow(GetParentWindow(), SW_MINIMIZE);
}

void CDAZozavDlg::OnClose() { ExitProcess(0); }

BOOL CDAZozavDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (code == BN_CLICKED) {
    switch (id) {
      case IDC_START:
        OnStartButton();
        return TRUE;
      case IDC_CLOSE:
        SendMessageW(GetSafeHwnd(), WM_CLOSE, 0, 0);
        return TRUE;
      case IDC_MINIMISE:
        Minimise();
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
  return CStandardDlg::OnCommand(wParam, lParam);
}

HBRUSH CDAZozavDlg::OnCtlColor(HDC dc, HWND control, UINT kind) {
  switch (kind) {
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

bool CDAZozavDlg::PreTranslateMessage(MSG* message) {
  return message->message == WM_KEYDOWN && (message->wParam == VK_RETURN || message->wParam == VK_ESCAPE);
}

BOOL CDAZozavDlg::OnEraseBackground(HDC dc) {
  RECT frame;
  GetWindowRect(GetSafeHwnd(), &frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  ui::MemoryDc memory(dc);
  ui::Bitmap canvas(CreateCompatibleBitmap(dc, width, height));
  memory.Select(canvas.Get());
  RECT all = {0, 0, width, height};
  ui::Brush key(CreateSolidBrush(m_backgroundColour));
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
      OnClose();
      return 0;
    default:
      return CStandardDlg::WindowProc(message, wParam, lParam);
  }
}
