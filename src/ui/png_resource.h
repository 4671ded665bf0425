// GDI+ for the skinned windows: the library's lifetime and pictures from
// the program's resources.
#pragma once

#include <windows.h>

#include <memory>

namespace Gdiplus {
class Image;
}

namespace ui {

// GDI+ started for the lifetime of the object.
class GdiplusSession {
 public:
  GdiplusSession();
  ~GdiplusSession();
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  bool Started() const { return m_token != 0; }

 private:
  ULONG_PTR m_token = 0;
};

// A picture decoded from the resource `id` of type "PNG" of the running
// program, or null when the resource is missing or cannot be decoded.
std::unique_ptr<Gdiplus::Image> LoadPngResource(UINT id);

// Writes a bitmap to a PNG file; false on failure.
bool SaveBitmapAsPng(HBITMAP bitmap, const wchar_t* path);

}  // namespace ui
