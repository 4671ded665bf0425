// Wide texts of the string table for the windows.
#include "ui/resource_text.h"

namespace ui {

std::wstring ResourceText(UINT id, const wchar_t* fallback) {
  const wchar_t* text = nullptr;
  // With a zero buffer size the call hands out the resource's own read-only text.
  const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || !text) return fallback;
  return std::wstring(text, static_cast<size_t>(length));
}

}  // namespace ui
