// Folders, clocks, errors and code pages on Windows.
#include <windows.h>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/directories.h"
#include "platform/errors.h"

namespace platform {

std::string CurrentDirectory() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
  if (n == 0 || n > MAX_PATH) return std::string();
  std::string dir(buffer, n);
  // The root keeps its separator ("C:\"); everything else has none.
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  return dir;
}

bool SetCurrentDirectoryTo(const std::string& path) { return SetCurrentDirectoryA(path.c_str()) != 0; }

std::string TemporaryDirectory() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof buffer, buffer);
  if (n == 0 || n > MAX_PATH) return std::string();
  return std::string(buffer, n);
}

char NativeSeparator() { return '\\'; }

LocalTime GetLocalTimeNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

uint64_t TickCount64() { return GetTickCount64(); }

int64_t PerformanceCounter() {
  LARGE_INTEGER v;
  QueryPerformanceCounter(&v);
  return v.QuadPart;
}

int64_t PerformanceFrequency() {
  LARGE_INTEGER v;
  QueryPerformanceFrequency(&v);
  return v.QuadPart;
}

void SleepMs(unsigned milliseconds) { Sleep(milliseconds); }

int LastErrorCode() { return static_cast<int>(GetLastError()); }

void SetLastErrorCode(int code) { SetLastError(static_cast<DWORD>(code)); }

std::string SystemErrorMessage(int code) {
  char buffer[1024] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(code), 0x0400, buffer, sizeof buffer, nullptr);
  return std::string(buffer, n);
}

namespace {

std::wstring ToWide(UINT codePage, const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string FromWide(UINT codePage, const std::wstring& text) {
  if (text.empty()) return std::string();
  DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0;
  BOOL lossy = FALSE;
  BOOL* lossyOut = codePage == CP_UTF8 ? nullptr : &lossy;
  int n = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                              lossyOut);
  if (n <= 0 || lossy) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace

std::string Cp936ToUtf8(const std::string& text) { return FromWide(CP_UTF8, ToWide(936, text)); }

std::string Utf8ToCp936(const std::string& text) { return FromWide(936, ToWide(CP_UTF8, text)); }

std::u16string Utf8ToUtf16(const std::string& text) {
  std::wstring wide = ToWide(CP_UTF8, text);
  return std::u16string(wide.begin(), wide.end());
}

std::string Utf16ToUtf8(const std::u16string& text) {
  return FromWide(CP_UTF8, std::wstring(text.begin(), text.end()));
}

std::string ListNameToUtf8(const std::string& name) { return Cp936ToUtf8(name); }

unsigned SystemCodePage() { return GetACP(); }

std::string ActiveCodePageToUtf8(const std::string& text) { return FromWide(CP_UTF8, ToWide(CP_ACP, text)); }

bool IsActiveCodePageLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

}  // namespace platform
