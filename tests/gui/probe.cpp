// tarvo-probe: looks at and drives the windows of other programs the way a
// UI-automation tool does, for the GUI tests (run under the same Wine).
//
//   tarvo-probe COMMAND [ARGS...]     one command
//   tarvo-probe                       commands from standard input, one a
//                                     line; each answer ends with a "." line
//
// Commands (windows as 0x-hex handles, texts UTF-8):
//   windows TITLE           top-level windows with that title (all, for "*")
//   controls HWND           the window's child controls
//   text HWND ID            the text of control ID
//   settext HWND ID TEXT    sets the text of control ID (WM_SETTEXT), erasing under it
//   click HWND ID           presses the button (BM_CLICK)
//   command HWND ID         sends the dialog the command ID (a message box's answer)
//   key HWND enter|esc      a key press to the focused control of the window's thread
//   active HWND             the active window of the window's thread (where real keys go)
//   close HWND              posts WM_CLOSE
//   shot FILE [HWND]        saves the screen (or the window's rectangle) as PNG
//   sleep MS
// Answers: "ok", "error: ...", or one line per window or control.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/gdi_object.h"
#include "ui/png_resource.h"

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

void Write(const std::string& line) {
  std::string out = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

std::string Quote(const std::wstring& text) {
  std::string out = "\"";
  for (char c : Utf8(text)) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\r') continue;
    out += c;
  }
  return out + "\"";
}

std::string Hex(const void* value) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value)));
  return buffer;
}

std::string HexNumber(unsigned long long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "0x%llx", value);
  return buffer;
}

std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

HWND ParseWindow(const std::string& text) { return reinterpret_cast<HWND>(std::strtoull(text.c_str(), nullptr, 0)); }

std::wstring WindowText(HWND window) {
  wchar_t buffer[1024] = {};
  // WM_GETTEXT with a time limit: a hung window must not hang the probe.
  DWORD_PTR length = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000, &length);
  return buffer;
}

std::wstring ClassOf(HWND window) {
  wchar_t buffer[256] = {};
  GetClassNameW(window, buffer, 256);
  return buffer;
}

std::string Describe(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  std::string line = "hwnd=" + Hex(window) + " pid=" + std::to_string(pid) + " class=" + Quote(ClassOf(window)) +
                     " title=" + Quote(WindowText(window)) + " visible=" + (IsWindowVisible(window) ? "1" : "0") +
                     " enabled=" + (IsWindowEnabled(window) ? "1" : "0") + " rect=" + RectText(r) +
                     " style=" + HexNumber(static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE))) +
                     " exstyle=" + HexNumber(static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE))) +
                     " owner=" + Hex(GetWindow(window, GW_OWNER));
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  if (GetLayeredWindowAttributes(window, &key, &alpha, &flags)) {
    line += " layered=" + HexNumber(flags);
    if (flags & LWA_COLORKEY) {
      char colour[16];
      std::snprintf(colour, sizeof(colour), "%02x%02x%02x", GetRValue(key), GetGValue(key), GetBValue(key));
      line += std::string(" colorkey=") + colour;
    }
  } else {
    line += " layered=none";
  }
  return line;
}

struct TitleSearch {
  std::wstring title;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<TitleSearch*>(data);
  if (search->title == L"*" || WindowText(window) == search->title) search->found.push_back(window);
  return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
  return TRUE;
}

int Windows(const std::vector<std::string>& args) {
  TitleSearch search{Wide(args.at(1)), {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
  for (HWND window : search.found) Write(Describe(window));
  return 0;
}

int Controls(const std::vector<std::string>& args) {
  HWND parent = ParseWindow(args.at(1));
  if (!IsWindow(parent)) {
    Write("error: no such window");
    return 1;
  }
  std::vector<HWND> children;
  EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    if (GetParent(child) != parent) continue;
    Write("id=" + std::to_string(GetDlgCtrlID(child)) + " " + Describe(child));
  }
  return 0;
}

int Text(const std::vector<std::string>& args) {
  HWND control = GetDlgItem(ParseWindow(args.at(1)), std::atoi(args.at(2).c_str()));
  if (!control) {
    Write("error: no such control");
    return 1;
  }
  Write(Quote(WindowText(control)));
  return 0;
}

int SetText(const std::vector<std::string>& args) {
  HWND control = GetDlgItem(ParseWindow(args.at(1)), std::atoi(args.at(2).c_str()));
  if (!control) {
    Write("error: no such control");
    return 1;
  }
  const std::wstring text = Wide(args.at(3));
  DWORD_PTR result = 0;
  SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 2000, &result);
  // Lines drawn on the key colour have no background of their own: the
  // program erases the area under one whenever it changes its text, and so
  // does this, or the old text would stay under the new.
  const HWND parent = GetParent(control);
  RECT area;
  GetWindowRect(control, &area);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
  InvalidateRect(parent, &area, TRUE);
  Write("ok");
  return 0;
}

int Click(const std::vector<std::string>& args) {
  HWND control = GetDlgItem(ParseWindow(args.at(1)), std::atoi(args.at(2).c_str()));
  if (!control) {
    Write("error: no such control");
    return 1;
  }
  PostMessageW(control, BM_CLICK, 0, 0);
  Write("ok");
  return 0;
}

int Command(const std::vector<std::string>& args) {
  HWND dialog = ParseWindow(args.at(1));
  const int id = std::atoi(args.at(2).c_str());
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  Write("ok");
  return 0;
}

int Key(const std::vector<std::string>& args) {
  HWND window = ParseWindow(args.at(1));
  const WPARAM key = args.at(2) == "enter" ? VK_RETURN : args.at(2) == "esc" ? VK_ESCAPE : 0;
  if (!key) {
    Write("error: unknown key");
    return 1;
  }
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  HWND target = window;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus) target = info.hwndFocus;
  PostMessageW(target, WM_KEYDOWN, key, 1);
  PostMessageW(target, WM_KEYUP, key, 0xC0000001);
  Write("ok focus=" + Hex(target));
  return 0;
}

int Active(const std::vector<std::string>& args) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(ParseWindow(args.at(1)), nullptr), &info)) {
    Write("error: no such thread");
    return 1;
  }
  Write(Hex(info.hwndActive));
  return 0;
}

int Close(const std::vector<std::string>& args) {
  PostMessageW(ParseWindow(args.at(1)), WM_CLOSE, 0, 0);
  Write("ok");
  return 0;
}

int Shot(const std::vector<std::string>& args) {
  RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (args.size() > 2) GetWindowRect(ParseWindow(args.at(2)), &area);
  const int width = area.right - area.left, height = area.bottom - area.top;
  ui::WindowDc screen(nullptr);
  ui::Bitmap canvas(CreateCompatibleBitmap(screen.Get(), width, height));
  {
    ui::MemoryDc memory(screen.Get());  // lets go of the bitmap before it is saved
    memory.Select(canvas.Get());
    BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), area.left, area.top, SRCCOPY | CAPTUREBLT);
  }
  if (!ui::SaveBitmapAsPng(canvas.Get(), Wide(args.at(1)).c_str())) {
    Write("error: cannot write the picture");
    return 1;
  }
  Write("ok " + RectText(area));
  return 0;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return 0;
  const std::string& command = args[0];
  try {
    if (command == "windows") return Windows(args);
    if (command == "controls") return Controls(args);
    if (command == "text") return Text(args);
    if (command == "settext") return SetText(args);
    if (command == "click") return Click(args);
    if (command == "command") return Command(args);
    if (command == "key") return Key(args);
    if (command == "active") return Active(args);
    if (command == "close") return Close(args);
    if (command == "shot") return Shot(args);
    if (command == "sleep") {
      Sleep(static_cast<DWORD>(std::atoi(args.at(1).c_str())));
      Write("ok");
      return 0;
    }
  } catch (const std::out_of_range&) {
    Write("error: missing argument");
    return 2;
  }
  Write("error: unknown command " + command);
  return 2;
}

// Splits a line into words; double quotes group, backslash escapes.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t' || c == '\r') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

bool ReadLine(std::string* line) {
  line->clear();
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char c;
  DWORD read = 0;
  while (ReadFile(input, &c, 1, &read, nullptr) && read == 1) {
    if (c == '\n') return true;
    *line += c;
  }
  return !line->empty();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ui::GdiplusSession gdiplus;
  if (argc > 1) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Utf8(argv[i]));
    return Run(args);
  }
  std::string line;
  while (ReadLine(&line)) {
    Run(Split(line));
    Write(".");
  }
  return 0;
}
