// Code pages on Windows: every conversion goes through UTF-16. The active
// code page is asked each time (GetACP is a plain read): it is UTF-8 where
// the manifest's setting is honoured, the system's code page elsewhere.
#include <windows.h>

#include "platform/codepage.h"

namespace platform {

namespace {

std::wstring ToWide(UINT codePage, const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

// A character the code page lacks makes the conversion fail rather than
// come out as '?' (a wrong file name, or no valid one at all).
std::string FromWide(UINT codePage, const std::wstring& text) {
  if (text.empty()) return std::string();
  DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0;
  BOOL lossy = FALSE;
  BOOL* lossyOut = codePage == CP_UTF8 ? nullptr : &lossy;
  int n =
      WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, lossyOut);
  if (n <= 0 || lossy) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::string Recode(UINT from, UINT to, const std::string& text) { return FromWide(to, ToWide(from, text)); }

}  // namespace

std::string Cp936ToUtf8(const std::string& text) { return Recode(936, CP_UTF8, text); }

std::string Utf8ToCp936(const std::string& text) { return Recode(CP_UTF8, 936, text); }

std::u16string Utf8ToUtf16(const std::string& text) {
  std::wstring wide = ToWide(CP_UTF8, text);
  return std::u16string(wide.begin(), wide.end());
}

std::string Utf16ToUtf8(const std::u16string& text) {
  return FromWide(CP_UTF8, std::wstring(text.begin(), text.end()));
}

unsigned ActiveCodePage() { return GetACP(); }

bool IsActiveCodePageLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

std::string Cp936ToActive(const std::string& text) { return Recode(936, GetACP(), text); }

std::string ActiveToCp936(const std::string& text) { return Recode(GetACP(), 936, text); }

std::string ActiveToUtf8(const std::string& text) { return Recode(GetACP(), CP_UTF8, text); }

std::string Utf16ToActive(const std::u16string& text) {
  return FromWide(GetACP(), std::wstring(text.begin(), text.end()));
}

std::u16string ActiveToUtf16(const std::string& text) {
  std::wstring wide = ToWide(GetACP(), text);
  return std::u16string(wide.begin(), wide.end());
}

std::string Utf8ToActive(const std::string& text) { return Recode(CP_UTF8, GetACP(), text); }

}  // namespace platform
