// Owners of GDI handles and menus: each frees what it holds when it goes.
#pragma once

#include <windows.h>

#include "platform/scoped_handle.h"

namespace ui {

// A GDI object (pen, brush, font, bitmap, region) owned by the holder.
template <typename Handle>
struct GdiObjectTraits {
  static Handle InvalidValue() { return nullptr; }
  static void Free(Handle handle) { DeleteObject(handle); }
};
template <typename Handle>
using GdiObject = platform::ScopedHandle<Handle, GdiObjectTraits<Handle>>;

using Bitmap = GdiObject<HBITMAP>;
using Brush = GdiObject<HBRUSH>;
using Font = GdiObject<HFONT>;

// A menu loaded from the resources, destroyed with its holder.
struct MenuTraits {
  static HMENU InvalidValue() { return nullptr; }
  static void Free(HMENU menu) { DestroyMenu(menu); }
};
using Menu = platform::ScopedHandle<HMENU, MenuTraits>;

// A memory device context, deleted with its holder; whatever was selected
// into it is selected out first.
class MemoryDc {
 public:
  explicit MemoryDc(HDC compatibleWith) : m_dc(CreateCompatibleDC(compatibleWith)) {}
  ~MemoryDc() {
    if (m_dc && m_original) SelectObject(m_dc, m_original);
    if (m_dc) DeleteDC(m_dc);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;

  HDC Get() const { return m_dc; }
  void Select(HGDIOBJ object) {
    HGDIOBJ previous = SelectObject(m_dc, object);
    if (!m_original) m_original = previous;
  }

 private:
  HDC m_dc;
  HGDIOBJ m_original = nullptr;
};

// A window's (or the screen's, for no window) device context, released with its holder.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : m_window(window), m_dc(GetDC(window)) {}
  ~WindowDc() {
    if (m_dc) ReleaseDC(m_window, m_dc);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC Get() const { return m_dc; }

 private:
  HWND m_window;
  HDC m_dc;
};

}  // namespace ui
